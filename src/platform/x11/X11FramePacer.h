#pragma once

#include <chrono>
#include <optional>

/// Paces a stream's frames to at most one per interval. A frame may go up to an eighth of an
/// interval before its slot, so a source that changes at the stream's own rate loses no frame to
/// timing jitter; a frame later than its slot moves the cadence to itself, so such a source's
/// changes go the moment they come. Frames are never closer than seven eighths of an interval.
class X11FramePacer {
  public:
    using Clock = std::chrono::steady_clock;

    /// How long a frame that is ready at `now` must wait; zero when it may go now.
    Clock::duration wait(Clock::time_point now, Clock::duration interval) const;
    /// Notes that a frame went at `now`.
    void delivered(Clock::time_point now, Clock::duration interval);
    /// Forgets the cadence (after a restart or a new configuration).
    void reset() { _slot.reset(); }

  private:
    std::optional<Clock::time_point> _slot;  ///< when the next frame is due; none: at once
};
