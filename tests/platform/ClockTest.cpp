/*
 * Drives two clocks through the same after() and uptime() calls. The ManualClock moves only when a
 * test calls advance(), so its tests check exact times and read results straight afterwards. The
 * RealClock fires closures on another thread, so its test shares data under a mutex and waits on a
 * future before checking.
 */
#include "platform/ManualClock.h"
#include "platform/RealClock.h"

#include <gtest/gtest.h>

#include <QTimeZone>
#include <future>

namespace {

TEST(ManualClock, runsDueClosuresInTimeOrderIncludingOnesTheySchedule) {
    ManualClock clock(100.0);
    std::vector<std::string> ran;
    clock.after(2.0, [&] { ran.push_back("b@" + std::to_string(int(clock.uptime()))); });
    clock.after(1.0, [&] {
        ran.push_back("a@" + std::to_string(int(clock.uptime())));
        clock.after(0.5, [&] { ran.push_back("a2"); });  // due inside the same span
        clock.after(5.0, [&] { ran.push_back("late"); });
    });
    // It still waits for advance() rather than running inside after(), hence three pending below.
    clock.after(-3.0, [&] { ran.push_back("now"); });  // negative counts as zero
    EXPECT_EQ(clock.pending(), 3u);
    clock.advance(2.0);
    EXPECT_EQ(ran, (std::vector<std::string>{"now", "a@101", "a2", "b@102"}));
    EXPECT_EQ(clock.uptime(), 102.0);
    EXPECT_EQ(clock.pending(), 1u);
    // "late" was scheduled at 101 and is due at 106, so stopping at 105.9 must leave it waiting.
    clock.advance(3.9);
    EXPECT_EQ(ran.size(), 4u);
    clock.advance(0.1);
    EXPECT_EQ(ran.back(), "late");
}

TEST(ManualClock, wallDateMovesWithUptime) {
    QDateTime start(QDate(2026, 1, 1), QTime(12, 0), QTimeZone::utc());
    ManualClock clock(10.0, start);
    clock.advance(90.5);
    EXPECT_EQ(clock.now(), start.addMSecs(90500));
}

TEST(RealClock, firesDelayedClosuresOnItsTimerThreadInOrder) {
    RealClock clock;
    double start = clock.uptime();
    std::mutex lock;
    std::vector<int> order;
    std::promise<std::thread::id> last;
    // Registered before the zero-delay closure, so the expected order follows due time, not
    // registration.
    clock.after(0.05, [&] {
        std::lock_guard guard(lock);
        order.push_back(2);
        last.set_value(std::this_thread::get_id());
    });
    clock.after(0.0, [&] {
        std::lock_guard guard(lock);
        order.push_back(1);
    });
    auto fired = last.get_future();
    ASSERT_EQ(fired.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_NE(fired.get(), std::this_thread::get_id());
    EXPECT_GE(clock.uptime() - start, 0.05);
    // The promise is fulfilled while the closure still holds the mutex, so locking here waits for
    // it to finish with order.
    std::lock_guard guard(lock);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST(RealClock, destructionDropsClosuresNotYetDue) {
    std::atomic<bool> ran = false;
    {
        RealClock clock;
        // Destruction must drop this closure without waiting out the hour; ran is declared outside
        // the block so it can be read afterwards.
        clock.after(3600, [&] { ran = true; });
    }
    EXPECT_FALSE(ran);
}

}  // namespace
