#pragma once

#include "platform/PlatformTypes.h"

/// Frame status of a delivered sample, numbered as the capture service does.
enum class FrameStatus : int {
    Complete = 0,
    Idle = 1,
    Blank = 2,
    Suspended = 3,
    Started = 4,
    Stopped = 5,
};

/// A captured picture. `surface` wraps the pixels without a copy (it may point into shared memory
/// that returns to its pool when the last holder lets go); a null surface is a buffer without one.
struct PixelBuffer {
    QImage surface;  ///< Format_ARGB32_Premultiplied (BGRA in memory)

    int width() const { return surface.width(); }
    int height() const { return surface.height(); }
};

/// Kind of a stream output.
enum class StreamOutputType { Screen, Audio };

/// One sample delivered by a stream: an image buffer and its first attachment's status.
struct SampleBuffer {
    std::shared_ptr<const PixelBuffer> imageBuffer;  ///< none: the sample has no image
    std::optional<FrameStatus> status;               ///< none: the sample has no attachments
    double presentationTime = 0;                     ///< seconds of the platform clock
    /// True when the stream showed this frame in its presentation window itself: the sample
    /// carries no image, only that a frame was shown and when its change arrived.
    bool presented = false;
    /// For a presented frame: when the request that shows it went to the window system, in
    /// seconds of the platform clock.
    double shownTime = 0;
};
