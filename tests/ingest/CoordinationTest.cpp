/*
 * The coordination pieces used during ingest are checked here. An AsyncSemaphore must queue
 * waiters in arrival order, and a Permit must give its permit back even when an exception unwinds.
 * A ConcurrentCollector must return results in registration order and count active tasks without
 * going below zero. A WorkerPool must run jobs in submission order on a thread whose niceness is
 * raised. Threads are synchronised by polling observable state with waitUntil rather than by fixed
 * sleeps, and the short sleeps only give a wrongly released thread the chance to show itself.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <set>
#include <thread>

#include "ingest/IngestPipeline.h"
#include "platform/concurrency/AsyncSemaphore.h"
#include "platform/concurrency/WorkerPool.h"

namespace orvane {
namespace {

using namespace std::chrono_literals;

// Polls every millisecond for at most 10 s. A failed final assertion only returns from this
// helper, so the calling test goes on and reports further failures.
void waitUntil(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!condition() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(condition());
}

TEST(AsyncSemaphore, ServesWaitersFirstInFirstOut) {
    AsyncSemaphore semaphore(3);
    // Three waits use all three permits without blocking.
    for (int i = 0; i < 3; ++i) semaphore.wait();  // A, B and C begin at once
    EXPECT_EQ(semaphore.permits(), 0);

    std::mutex mutex;
    std::vector<char> began;
    std::vector<std::thread> waiting;
    // Each thread is queued before the next one starts, so the queue order is D, E, F.
    for (const char name : {'D', 'E', 'F'}) {
        waiting.emplace_back([&, name] {
            semaphore.wait();
            std::lock_guard lock(mutex);
            began.push_back(name);
        });
        // Each joins the queue before the next arrives.
        waitUntil([&] { return semaphore.waiting() == waiting.size(); });
    }
    // Gives a thread that was wrongly admitted time to record itself before the check.
    std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(began.empty()) << "a fourth wait must suspend";

    // Each signal must wake exactly one waiter, the oldest, and hand it the permit directly, so
    // the count stays 0.
    for (std::size_t released = 1; released <= 3; ++released) {
        semaphore.signal();
        waitUntil([&] {
            std::lock_guard lock(mutex);
            return began.size() == released;
        });
        // The permit passed straight to the waiter.
        EXPECT_EQ(semaphore.permits(), 0);
    }
    for (auto& t : waiting) t.join();
    EXPECT_EQ(began, (std::vector<char>{'D', 'E', 'F'}));

    // With nobody queued, the signal raises the count instead.
    semaphore.signal();
    EXPECT_EQ(semaphore.permits(), 1) << "a signal without a waiter frees a permit";
}

TEST(AsyncSemaphore, PermitIsGivenBackOnEveryWayOut) {
    AsyncSemaphore semaphore(1);
    try {
        // The Permit takes a permit on construction and returns it in its destructor, which runs
        // while the exception unwinds.
        AsyncSemaphore::Permit permit(semaphore);
        EXPECT_EQ(semaphore.permits(), 0);
        throw std::runtime_error("analysis failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(semaphore.permits(), 1);
}

TEST(ConcurrentCollector, WaitAllKeepsRegistrationOrder) {
    IngestPipeline::ConcurrentCollector collector;
    // With no tasks registered, waitAll returns an empty list without blocking.
    EXPECT_TRUE(collector.waitAll().empty());

    std::promise<VideoClip> first, second;
    collector.addTask(first.get_future().share());
    collector.addTask(second.get_future().share());
    auto all = std::async(std::launch::async, [&] { return collector.waitAll(); });
    VideoClip later, earlier;
    later.fileName = "registered second";
    earlier.fileName = "registered first";
    second.set_value(later);  // the later task finishes first
    // waitAll is still blocked after 20 ms: the earlier-registered task has not finished.
    EXPECT_EQ(all.wait_for(20ms), std::future_status::timeout);
    first.set_value(earlier);
    const auto clips = all.get();
    ASSERT_EQ(clips.size(), 2u);
    EXPECT_EQ(clips[0].fileName, "registered first");
    EXPECT_EQ(clips[1].fileName, "registered second");
}

TEST(ConcurrentCollector, CountsRecordsAndActiveTasks) {
    IngestPipeline::ConcurrentCollector collector;
    std::set<std::int64_t> numbers;
    std::mutex mutex;
    std::vector<std::thread> finishing;
    for (int i = 0; i < 2; ++i)
        finishing.emplace_back([&] {
            // record returns a running number, so two concurrent calls must get 1 and 2 with no
            // duplicate.
            const auto n = collector.record(VideoClip{});
            std::lock_guard lock(mutex);
            numbers.insert(n);
        });
    for (auto& t : finishing) t.join();
    EXPECT_EQ(numbers, (std::set<std::int64_t>{1, 2}));
    EXPECT_EQ(collector.completedClips().size(), 2u);

    // began returns the new active count: 1, then 2.
    EXPECT_EQ(collector.began(), 1);
    EXPECT_EQ(collector.began(), 2);
    collector.ended();
    collector.ended();
    // A third ended at 0 leaves the count at 0, so the next began returns 1, not 0.
    collector.ended();  // already 0: stays there
    EXPECT_EQ(collector.activeCount(), 0);
    EXPECT_EQ(collector.began(), 1);
}

TEST(WorkerPool, RunsJobsInOrderBelowTheCallersPriority) {
    // On Linux the nice value is kept per thread, so priorities are read by kernel thread id.
    const auto self = static_cast<id_t>(::syscall(SYS_gettid));
    const int base = ::getpriority(PRIO_PROCESS, self);
    std::vector<int> order;
    // -100 cannot be a nice value, so a job that never ran fails the comparison.
    std::atomic<int> niceness = -100;
    {
        // A single worker runs jobs one at a time, so order needs no lock. The pool is left to
        // raise niceness by 10.
        WorkerPool pool(1, 10);
        for (int i = 0; i < 5; ++i) pool.submit([&, i] { order.push_back(i); });
        pool.submit([&] { niceness = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid))); });
    }
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    // Nice values top out at 19, so a base of 15 would give 19, not 25.
    EXPECT_EQ(niceness, std::min(base + 10, 19));
    EXPECT_EQ(::getpriority(PRIO_PROCESS, self), base) << "the caller keeps its priority";
}

}  // namespace
}  // namespace orvane
