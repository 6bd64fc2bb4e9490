/*
 * Tests parallelFor(count, workers, body): each index runs exactly once whatever the worker count,
 * index 0 runs on the calling thread, a count of 0 never calls the body, and an exception stops
 * the indices not yet started and is rethrown only after every running body has returned.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/concurrency/ParallelFor.h"

using orvane::parallelFor;

TEST(ParallelFor, EveryIndexOnceAndTheFirstOnTheCaller) {
    // 0 and 1 cover the cases with no or one extra thread, and 16 covers more workers than fit the
    // work comfortably.
    for (const std::size_t workers : {0u, 1u, 3u, 16u}) {
        SCOPED_TRACE(workers);
        std::vector<std::atomic<int>> runs(50);
        std::thread::id firstOn;
        parallelFor(runs.size(), workers, [&](std::size_t i) {
            if (i == 0) firstOn = std::this_thread::get_id();
            ++runs[i];
        });
        for (const auto& r : runs) EXPECT_EQ(r.load(), 1);
        EXPECT_EQ(firstOn, std::this_thread::get_id());
    }
    bool called = false;
    parallelFor(0, 4, [&](std::size_t) { called = true; });
    EXPECT_FALSE(called);
}

TEST(ParallelFor, AFailureStopsTheRestAndIsRethrownOnceAllHaveReturned) {
    std::atomic<int> running{0};
    std::atomic<std::size_t> started{0};
    const std::size_t count = 10000;
    EXPECT_THROW(parallelFor(count, 4,
                             [&](std::size_t i) {
                                 ++running;
                                 ++started;
                                 std::this_thread::sleep_for(std::chrono::microseconds(200));
                                 --running;
                                 if (i == 2) throw std::runtime_error("failed");
                             }),
                 std::runtime_error);
    // Zero running proves the rethrow waited for bodies in flight; fewer started than 10000 proves
    // the rest were skipped after index 2 threw, since each body sleeps 200 microseconds.
    EXPECT_EQ(running.load(), 0);
    EXPECT_LT(started.load(), count);
}
