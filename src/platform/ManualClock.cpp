/*
 * Keeps a simulated uptime and a time-ordered map of waiting closures, both guarded by one mutex;
 * time moves only through advance, which also runs the closures.
 */
#include "platform/ManualClock.h"

#include <QTimeZone>

ManualClock::ManualClock(double startUptime, QDateTime startDate)
    : _uptime(startUptime), _start(std::move(startDate)), _startUptime(startUptime) {}

double ManualClock::uptime() const {
    std::lock_guard guard(_lock);
    return _uptime;
}

QDateTime ManualClock::now() const {
    std::lock_guard guard(_lock);
    return _start.addMSecs(qint64((_uptime - _startUptime) * 1000.0));
}

void ManualClock::after(double seconds, std::function<void()> work) {
    std::lock_guard guard(_lock);
    // A negative delay counts as zero. Closures due at the same time keep the order they were
    // added in.
    _due.emplace(_uptime + (seconds > 0 ? seconds : 0), std::move(work));
}

void ManualClock::advance(double seconds) {
    double target;
    {
        std::lock_guard guard(_lock);
        target = _uptime + seconds;
    }
    for (;;) {
        std::function<void()> work;
        {
            std::lock_guard guard(_lock);
            auto first = _due.begin();
            if (first == _due.end() || first->first > target) {
                _uptime = target;
                return;
            }
            // Time steps to the closure's due moment first, so delays it requests count from
            // there: in advance(10) from 1000, a closure at 1003 asking for 4 more seconds runs at
            // 1007.
            _uptime = first->first;
            work = std::move(first->second);
            _due.erase(first);
        }
        // Runs unlocked, since the closure may call after or now, which take the same
        // non-recursive mutex.
        work();
    }
}

std::size_t ManualClock::pending() const {
    std::lock_guard guard(_lock);
    return _due.size();
}
