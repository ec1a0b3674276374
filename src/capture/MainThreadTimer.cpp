#include "capture/MainThreadTimer.h"

#include "core/RunMain.h"
#include "platform/Clock.h"

#include <atomic>

void RunMainAfter(Clock& clock, double seconds, std::function<void()> work) {
    clock.after(seconds, [work = std::move(work)]() mutable { RunMain(std::move(work)); });
}

struct RepeatingTimer::State : std::enable_shared_from_this<State> {
    Clock* clock = nullptr;
    double interval = 1;
    std::function<void()> work;  // touched on the main thread only
    std::atomic<bool> valid{true};
    double due = 0;  // when the coming tick is meant to fire

    // Each tick is meant for one interval after the last was meant for, not after it ran: the
    // way to the main thread takes a little time at every tick, and counted from when it ran a
    // 30 Hz timer would tick 29 times a second. One that fell a whole interval behind starts
    // afresh rather than catching up in a burst.
    void schedule() {
        const double now = clock->uptime();
        due = due + interval > now ? due + interval : now + interval;
        std::weak_ptr<State> weak = weak_from_this();
        clock->after(due - now, [weak] {
            RunMain([weak] {
                auto state = weak.lock();
                if (!state || !state->valid) {
                    return;
                }
                state->schedule();  // before the work, which may invalidate the timer
                auto work = state->work;
                work();
            });
        });
    }
};

RepeatingTimer::RepeatingTimer(Clock& clock, double interval, std::function<void()> work)
    : _state(std::make_shared<State>()) {
    _state->clock = &clock;
    _state->interval = interval;
    _state->work = std::move(work);
    _state->due = clock.uptime();
    _state->schedule();
}

RepeatingTimer::~RepeatingTimer() {
    invalidate();
}

void RepeatingTimer::invalidate() {
    _state->valid = false;
}

double RepeatingTimer::interval() const {
    return _state->interval;
}
