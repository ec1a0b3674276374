/*
 * Checks the queue's contract: closures run singly and in order on its own thread, sync() and
 * drain() may be called from inside a closure, and destruction still runs what was queued. The
 * queue is held through shared handles, so the last one released decides where destruction
 * happens. Closures capture test locals by reference, so those locals must outlive the work.
 */
#include "platform/SerialQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <vector>

namespace {

TEST(SerialQueue, runsClosuresInOrderOneAtATimeOnItsOwnThread) {
    auto queue = SerialQueue::make(QStringLiteral("test.fifo"));
    EXPECT_EQ(queue->label(), QStringLiteral("test.fifo"));
    std::vector<int> order;  // touched only on the queue
    std::atomic<int> inside = 0;
    std::atomic<bool> overlapped = false;
    std::atomic<bool> offThread = false;
    for (int i = 0; i < 200; ++i) {
        queue->async([&, i] {
            // fetch_add returns the count before adding, so anything but 0 means another closure
            // is still inside.
            overlapped = overlapped || inside.fetch_add(1) != 0;
            offThread = offThread || !queue->isCurrent();
            order.push_back(i);
            inside.fetch_sub(1);
        });
    }
    // Waits for all 200 closures, after which this thread can read order without a lock.
    queue->drain();
    ASSERT_EQ(order.size(), 200u);
    for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(order[i], i);
    }
    EXPECT_FALSE(overlapped);
    EXPECT_FALSE(offThread);
    EXPECT_FALSE(queue->isCurrent());
}

TEST(SerialQueue, syncWaitsAndRunsAtOnceWhenAlreadyOnTheQueue) {
    auto queue = SerialQueue::make(QStringLiteral("test.sync"));
    std::vector<int> order;
    queue->async([&] { order.push_back(1); });
    queue->sync([&] {
        order.push_back(2);
        queue->sync([&] { order.push_back(3); });  // would deadlock if it queued
        queue->drain();                            // likewise
    });
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(SerialQueue, destructionRunsWhatWasQueued) {
    // Declared outside the block because closures may still be adding to it while the queue is
    // being destroyed.
    std::atomic<int> ran = 0;
    {
        auto queue = SerialQueue::make(QStringLiteral("test.end"));
        for (int i = 0; i < 50; ++i) {
            queue->async([&] { ran.fetch_add(1); });
        }
    }
    EXPECT_EQ(ran, 50);
}

TEST(SerialQueue, theLastOwnerMayLetGoFromInsideAClosure) {
    std::promise<void> leftover;
    {
        auto queue = SerialQueue::make(QStringLiteral("test.self"));
        std::promise<void> gate;
        auto opened = gate.get_future().share();
        // Waiting on the gate keeps this closure from finishing before the test drops its own
        // handle, which makes keep the last one. The shared future is captured by value, so it
        // stays valid after the block ends.
        queue->async([keep = queue, opened]() mutable {
            opened.wait();
            keep.reset();  // the queue is destroyed on its own worker
        });
        queue->async([&leftover] { leftover.set_value(); });  // queued behind it
        queue.reset();
        // Must follow queue.reset(); opened earlier, the closure could let go first and
        // destruction would fall to the test thread.
        gate.set_value();
    }
    EXPECT_EQ(leftover.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    // Give a detached worker the chance to touch freed memory under the sanitizer.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

}  // namespace
