// Frame pacing of X11 streams, on a clock the test moves.

#include "platform/x11/X11FramePacer.h"

#include <gtest/gtest.h>

namespace {

using Clock = X11FramePacer::Clock;
using std::chrono::microseconds;
using std::chrono::milliseconds;

constexpr Clock::duration kInterval = microseconds(33333);

// Delivers changes arriving at `arrivals` through a pacer: a change waits for its slot, and a
// newer change arriving meanwhile replaces it. Returns the delivery times.
std::vector<Clock::time_point> Deliver(const std::vector<Clock::time_point>& arrivals) {
    X11FramePacer pacer;
    std::vector<Clock::time_point> delivered;
    for (std::size_t i = 0; i < arrivals.size(); ++i) {
        // The pacer is asked at the moment of arrival and answers how much longer to hold the
        // change, so the sum is the slot.
        const Clock::time_point at = arrivals[i] + pacer.wait(arrivals[i], kInterval);
        // A change landing exactly on the slot also replaces the waiting one. The last change has
        // no successor, so it is delivered whatever its wait.
        if (i + 1 < arrivals.size() && arrivals[i + 1] <= at) {
            continue;  // merged into the next change
        }
        // Reported for frames that go out, not for merged changes, which must not move the
        // cadence.
        pacer.delivered(at, kInterval);
        delivered.push_back(at);
    }
    return delivered;
}

TEST(X11FramePacer, aSourceAtTheStreamRateLosesNoFrameToJitter) {
    std::vector<Clock::time_point> arrivals;
    const Clock::time_point start{};
    for (int k = 0; k < 300; ++k) {
        // With the 3 ms added below, the offsets run 6, 0, 3 ms, so gaps between arrivals are
        // about 27.3, 36.3 and 36.3 ms.
        const auto jitter = milliseconds(k % 3 == 0 ? 3 : (k % 3 == 1 ? -3 : 0));
        arrivals.push_back(start + k * kInterval + jitter + milliseconds(3));
    }
    const auto delivered = Deliver(arrivals);
    ASSERT_EQ(delivered.size(), arrivals.size());
    int waited = 0;
    for (std::size_t i = 0; i < arrivals.size(); ++i) {
        EXPECT_LE(delivered[i] - arrivals[i], kInterval / 8) << i;
        waited += delivered[i] != arrivals[i];
    }
    EXPECT_LT(waited, 150) << "most changes go the moment they come";
}

TEST(X11FramePacer, aFasterSourceIsHeldToTheRate) {
    std::vector<Clock::time_point> arrivals;
    for (int k = 0; k < 600; ++k) {  // ten seconds at 60 changes a second
        arrivals.push_back(Clock::time_point{} + k * microseconds(16667));
    }
    const auto delivered = Deliver(arrivals);
    // The changes span just under ten seconds, room for 300 intervals; the frame at time zero
    // makes 301.
    EXPECT_LE(delivered.size(), 301u);
    EXPECT_GE(delivered.size(), 290u);
    for (std::size_t i = 1; i < delivered.size(); ++i) {
        EXPECT_GE(delivered[i] - delivered[i - 1], kInterval - kInterval / 8) << i;
    }
}

TEST(X11FramePacer, theFirstFrameAndOneAfterAPauseGoAtOnce) {
    X11FramePacer pacer;
    const Clock::time_point t0{};
    EXPECT_EQ(pacer.wait(t0, kInterval), Clock::duration::zero());
    pacer.delivered(t0, kInterval);
    EXPECT_GT(pacer.wait(t0 + kInterval / 2, kInterval), Clock::duration::zero());
    EXPECT_EQ(pacer.wait(t0 + kInterval * 7 / 8, kInterval), Clock::duration::zero());
    // Idle time earns no credit: after five empty intervals one frame goes at once, and the next
    // waits again.
    const Clock::time_point later = t0 + 5 * kInterval;
    EXPECT_EQ(pacer.wait(later, kInterval), Clock::duration::zero());
    pacer.delivered(later, kInterval);
    EXPECT_GT(pacer.wait(later + milliseconds(1), kInterval), Clock::duration::zero())
        << "a new cadence from the frame after the pause";
}

}  // namespace
