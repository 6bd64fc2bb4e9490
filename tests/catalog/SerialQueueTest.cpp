// The one-thread queue that owns the catalog's connection.
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/concurrency/SerialQueue.h"

using namespace orvane;

// Because sync runs after all hundred queued jobs, order can be read inside it without a lock. An
// exception thrown by the job reaches the caller of sync, and isCurrent is true only while running
// on the queue.
TEST(SerialQueue, RunsWorkInSubmissionOrderAndHandsBackResultsAndErrors) {
    SerialQueue queue("test.queue");
    std::vector<int> order;
    for (int i = 0; i < 100; ++i) queue.async([&order, i] { order.push_back(i); });
    EXPECT_EQ(queue.sync([&] { return order.size(); }), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
    EXPECT_THROW(queue.sync([]() -> int { throw std::runtime_error("refused"); }), std::runtime_error);
    EXPECT_FALSE(queue.isCurrent());
    EXPECT_TRUE(queue.sync([&] { return queue.isCurrent(); }));
}

// A nested sync on the queue's own thread would wait on itself, so it must throw logic_error
// instead.
TEST(SerialQueue, SyncFromItsOwnThreadFailsInsteadOfWaitingForever) {
    SerialQueue queue("test.queue");
    EXPECT_THROW(queue.sync([&] { queue.sync([] {}); }), std::logic_error);
}

// The first job sleeps so the other ten are still waiting when the queue goes out of scope. The
// count of 10 shows that the destructor ran them, and the atomic covers the increment made on the
// queue's thread.
TEST(SerialQueue, DestructionRunsWhatIsStillQueued) {
    std::atomic<int> ran{0};
    {
        SerialQueue queue("test.queue");
        queue.async([] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); });
        for (int i = 0; i < 10; ++i) queue.async([&] { ++ran; });
    }
    EXPECT_EQ(ran.load(), 10);
}
