#pragma once

#include <cstdint>

/// Pixel format code of 32-bit BGRA ('BGRA').
constexpr std::uint32_t kPixelFormatBGRA = 1111970369;

/// How a stream or still capture delivers pixels.
struct StreamConfiguration {
    int width = 0;   ///< pixels
    int height = 0;  ///< pixels
    bool colorSpaceSRGB = true;
    int queueDepth = 4;
    std::uint32_t pixelFormat = kPixelFormatBGRA;
    bool showsCursor = false;
    bool scalesToFit = true;
    /// Minimum interval between frames as value / timescale seconds; timescale 0 means no limit.
    std::int64_t minimumFrameIntervalValue = 0;
    std::int32_t minimumFrameIntervalTimescale = 0;
    bool ignoreShadowsSingleWindow = false;

    /// Minimum frame interval in seconds; 0 when unlimited.
    double minimumFrameInterval() const {
        return minimumFrameIntervalTimescale > 0
                   ? double(minimumFrameIntervalValue) / double(minimumFrameIntervalTimescale)
                   : 0.0;
    }
    bool operator==(const StreamConfiguration&) const = default;
};
