/*
 * Runs delayed closures on one timer thread: after() files each under its due time and wakes
 * run(), which sleeps until the earliest is due. _lock guards the map and the stop flag.
 * Destruction waits for a closure already running and drops those still pending.
 */
#include "platform/RealClock.h"

RealClock::RealClock() : _timer([this] { run(); }) {}

RealClock::~RealClock() {
    {
        std::lock_guard guard(_lock);
        _stopping = true;
    }
    _wake.notify_all();
    _timer.join();
}

double RealClock::uptime() const {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

QDateTime RealClock::now() const {
    return QDateTime::currentDateTimeUtc();
}

void RealClock::after(double seconds, std::function<void()> work) {
    auto when = std::chrono::steady_clock::now() +
                std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                    std::chrono::duration<double>(seconds > 0 ? seconds : 0));
    {
        std::lock_guard guard(_lock);
        _due.emplace(when, std::move(work));
    }
    _wake.notify_all();
}

void RealClock::run() {
    std::unique_lock guard(_lock);
    while (!_stopping) {
        if (_due.empty()) {
            _wake.wait(guard);
            continue;
        }
        auto first = _due.begin();
        if (first->first > std::chrono::steady_clock::now()) {
            // An earlier entry or a stop can end this wait early, so the loop looks at everything
            // afresh.
            _wake.wait_until(guard, first->first);
            continue;
        }
        auto work = std::move(first->second);
        _due.erase(first);
        // Running unlocked lets the closure call after() itself without deadlock; a slow closure
        // delays those due after it.
        guard.unlock();
        work();
        guard.lock();
    }
}
