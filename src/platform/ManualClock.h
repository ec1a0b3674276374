#pragma once

#include "platform/Clock.h"

#include <QTimeZone>

#include <map>
#include <mutex>

/// A clock that moves only when told: `advance` runs every closure that falls due, in time order,
/// on the calling thread.
class ManualClock final : public Clock {
  public:
    explicit ManualClock(double startUptime = 1000.0,
                         QDateTime startDate = QDateTime(QDate(2026, 1, 1), QTime(12, 0),
                                                         QTimeZone::utc()));

    double uptime() const override;
    QDateTime now() const override;
    void after(double seconds, std::function<void()> work) override;

    /// Moves time forward, running due closures (also ones they schedule within the span).
    void advance(double seconds);
    /// Number of closures still waiting.
    std::size_t pending() const;

  private:
    mutable std::mutex _lock;
    double _uptime;
    QDateTime _start;
    double _startUptime;
    std::multimap<double, std::function<void()>> _due;
};
