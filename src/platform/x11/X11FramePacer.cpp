#include "platform/x11/X11FramePacer.h"

X11FramePacer::Clock::duration X11FramePacer::wait(Clock::time_point now,
                                                   Clock::duration interval) const {
    if (!_slot) {
        return Clock::duration::zero();
    }
    const Clock::time_point earliest = *_slot - interval / 8;
    return now >= earliest ? Clock::duration::zero() : earliest - now;
}

void X11FramePacer::delivered(Clock::time_point now, Clock::duration interval) {
    if (!_slot || now > *_slot) {
        // Later than its slot: the cadence follows the source, so the next change of a source
        // at the same rate goes the moment it comes.
        _slot = now + interval;
    } else {
        _slot = *_slot + interval;  // early, within the allowance: keep the cadence
    }
}
