#pragma once

#include <array>
#include <cstdint>

/// Gesture phase bits, numbered as the window system numbers them.
enum PinchPhase : std::uint64_t {
    kPinchPhaseBegan = 1,
    kPinchPhaseStationary = 2,
    kPinchPhaseChanged = 4,
    kPinchPhaseEnded = 8,
    kPinchPhaseCancelled = 16,
    kPinchPhaseMayBegin = 32,
};

/// Keeps a pinch with the float window it began over until it ends, wherever the pointer goes.
class OVFloatPinchRoute {
  public:
    /// The window a pinch step of `phase` goes to, given the float window under the pointer when
    /// it began (0: none); 0 when the step goes nowhere.
    long long windowForPhase(std::uint64_t phase, long long beginningOverWindow);
    /// Forgets the routed window when it is this one (it closed or hid).
    void forgetWindow(long long window);
    /// The window a pinch is routed to now; 0 when none.
    long long window() const { return _window; }

  private:
    long long _window = 0;
};

/// Where a pinch step came from: the application's own events, or the listener for gestures
/// meant for other applications.
enum class PinchSource : std::uint8_t { Application = 0, Tap = 1 };

/// The pinch steps applied lately, so that one step seen on two paths zooms once.
class RecentPinchSamples {
  public:
    /// True when the step was applied already from the other source; otherwise records it (a
    /// step without a timestamp is never taken for a repeat) and answers false.
    bool alreadyAppliedElseRecord(std::uint64_t timestamp, std::uint64_t phase,
                                  double magnification, PinchSource source);
    /// True when a step with these values came from `source` lately.
    bool contains(std::uint64_t timestamp, std::uint64_t phase, double magnification,
                  PinchSource source) const;

  private:
    struct Sample {
        std::uint64_t timestamp = 0;
        std::uint64_t phase = 0;
        double magnification = 0;
        PinchSource source = PinchSource::Application;
        bool used = false;
    };
    std::array<Sample, 16> _ring{};
    unsigned _next = 0;
};
