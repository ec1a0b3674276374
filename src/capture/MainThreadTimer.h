#pragma once

#include <functional>
#include <memory>

class Clock;

/// Runs `work` once on the main thread, `seconds` from now on `clock`.
void RunMainAfter(Clock& clock, double seconds, std::function<void()> work);

/// Calls a closure on the main thread every interval of a clock until invalidated or destroyed.
class RepeatingTimer {
  public:
    /// Starts firing `work` every `interval` seconds of `clock`, first after one interval.
    RepeatingTimer(Clock& clock, double interval, std::function<void()> work);
    /// Invalidates the timer.
    ~RepeatingTimer();

    RepeatingTimer(const RepeatingTimer&) = delete;
    RepeatingTimer& operator=(const RepeatingTimer&) = delete;

    /// Stops firing; a firing already queued to the main thread does nothing.
    void invalidate();
    /// The interval in seconds.
    double interval() const;

  private:
    struct State;
    std::shared_ptr<State> _state;
};
