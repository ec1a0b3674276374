#pragma once

#include <QDateTime>
#include <functional>

/// Time for everything that waits: uptime, wall time and delayed closures. Tests swap in a
/// clock they advance by hand, so timers, back-offs and generations need no sleeping.
class Clock {
  public:
    virtual ~Clock() = default;
    /// Monotonic seconds since an arbitrary start (the media clock).
    virtual double uptime() const = 0;
    /// The current wall-clock date.
    virtual QDateTime now() const = 0;
    /// Runs `work` once, `seconds` from now, on the clock's own timer thread (a real clock) or
    /// inside `advance` (a manual clock). Callers hop to the main thread or a queue themselves.
    virtual void after(double seconds, std::function<void()> work) = 0;
};
