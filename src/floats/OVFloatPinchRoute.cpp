/*
 * Keeps each pinch tied to the float it began over, and separately spots a step that arrives from
 * both sources. The route and the sample ring share no state.
 */
#include "floats/OVFloatPinchRoute.h"

long long OVFloatPinchRoute::windowForPhase(std::uint64_t phase, long long beginningOverWindow) {
    if (phase & kPinchPhaseMayBegin) {
        _window = 0;
    }
    // Read before the route is cleared below, so the Ended step still reaches the window the pinch
    // began over.
    long long candidate = _window;
    if (phase & kPinchPhaseBegan) {
        _window = beginningOverWindow;
        candidate = beginningOverWindow;
    }
    if (phase & (kPinchPhaseEnded | kPinchPhaseCancelled)) {
        _window = 0;
    }
    const bool moves = phase & (kPinchPhaseBegan | kPinchPhaseChanged | kPinchPhaseEnded);
    if (!moves || (phase & kPinchPhaseCancelled)) {
        return 0;
    }
    return candidate;
}

void OVFloatPinchRoute::forgetWindow(long long window) {
    if (_window == window) {
        _window = 0;
    }
}

bool RecentPinchSamples::contains(std::uint64_t timestamp, std::uint64_t phase,
                                  double magnification, PinchSource source) const {
    for (const Sample& s : _ring) {
        if (s.used && s.timestamp == timestamp && s.phase == phase &&
            s.magnification == magnification && s.source == source) {
            return true;
        }
    }
    return false;
}

bool RecentPinchSamples::alreadyAppliedElseRecord(std::uint64_t timestamp, std::uint64_t phase,
                                                  double magnification, PinchSource source) {
    // Only the other source is compared, so identical steps from one source all count.
    const PinchSource other =
        source == PinchSource::Application ? PinchSource::Tap : PinchSource::Application;
    if (timestamp != 0 && contains(timestamp, phase, magnification, other)) {
        return true;
    }
    // The ring holds 16 steps; the 17th overwrites the first. Wrapping of the counter is harmless,
    // as 16 divides its range.
    _ring[_next % _ring.size()] = Sample{timestamp, phase, magnification, source, true};
    ++_next;
    return false;
}
