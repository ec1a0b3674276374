/*
 * Declares a clock whose callers and timer thread share a map of closures ordered by due time.
 */
#pragma once

#include "platform/Clock.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

/// The machine's clock, with one timer thread for delayed closures.
class RealClock final : public Clock {
  public:
    RealClock();
    ~RealClock() override;

    double uptime() const override;
    QDateTime now() const override;
    void after(double seconds, std::function<void()> work) override;

  private:
    using TimePoint = std::chrono::steady_clock::time_point;
    void run();

    std::mutex _lock;
    std::condition_variable _wake;
    std::multimap<TimePoint, std::function<void()>> _due;
    bool _stopping = false;
    // Declared last, so the lock, condition, map and flag exist before the thread starts using
    // them.
    std::thread _timer;
};
