#pragma once

#include <QImage>
#include <QRect>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

/// Byte order of a 32-bit raw video pixel as it lies in memory.
enum class RawVideoFormat {
    BGRx,  ///< blue, green, red, unused
    BGRA,  ///< blue, green, red, straight alpha
    RGBx,  ///< red, green, blue, unused
    RGBA,  ///< red, green, blue, straight alpha
};

/// One picture in memory another process wrote: where it lies and how it is laid out.
struct VideoFrameView {
    const std::uint8_t* memory = nullptr;  ///< start of the readable region
    std::size_t memorySize = 0;            ///< bytes readable from `memory`
    std::size_t offset = 0;                ///< of the first row's first pixel, from `memory`
    std::int64_t stride = 0;               ///< bytes from one row to the next
    QSize size;                            ///< pixels of the whole picture
    RawVideoFormat format = RawVideoFormat::BGRx;
    QRect crop;  ///< the part to show; empty: the whole picture
};

/// Scales `source` (its crop) to fill `destination` (Format_ARGB32_Premultiplied, any size) in
/// one pass: an area average where it shrinks, bilinear where it grows. Returns why it refused
/// (a layout that does not fit the memory, a crop outside the picture), or nothing.
std::optional<QString> ScaleVideoFrame(const VideoFrameView& source, QImage& destination);

/// Scales the frames of one stream as ScaleVideoFrame does, keeping the filter's taps and row
/// buffers from frame to frame while the sizes and the crop stay the same. Used by one thread.
class VideoFrameScaler {
  public:
    VideoFrameScaler();
    ~VideoFrameScaler();
    VideoFrameScaler(const VideoFrameScaler&) = delete;
    VideoFrameScaler& operator=(const VideoFrameScaler&) = delete;

    /// Scales `source` to fill `destination`; why it refused, or nothing (see ScaleVideoFrame).
    std::optional<QString> scale(const VideoFrameView& source, QImage& destination);

  private:
    struct Kept;
    std::unique_ptr<Kept> _kept;
};
