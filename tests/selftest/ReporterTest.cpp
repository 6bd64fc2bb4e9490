/*
 * Tests Reporter. check prints a PASS or FAIL line, with the detail shown only on failure, and the
 * adapter's CheckFunction counts the same way. groupFailure counts one failure and appends the
 * error's message when it has one, and close prints the totals. onMainLoop runs work on the
 * dispatcher's thread and rethrows that work's exception in the caller.
 */
#include "platform/concurrency/ManualUiDispatcher.h"
#include "platform/core/Error.h"
#include "selftest/SelfTestReporter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace orvane::selftest {
namespace {

// Captures any thrown value as an exception_ptr, including a non-exception such as an int.
std::exception_ptr thrown(auto error) {
    try {
        throw error;
    } catch (...) {
        return std::current_exception();
    }
}

TEST(Reporter, WritesEveryLineAndCountsEveryKindOfCheck) {
    std::ostringstream out;
    Reporter reporter(out);
    reporter.header();
    // The detail is dropped because the check passed.
    reporter.check("Passes", true, "never shown");
    reporter.check("Fails with detail", false, "got 11");
    reporter.check("Fails without detail", false);
    const CheckFunction suite = reporter.adapter();
    suite("Suite passes", true);
    suite("Suite fails", false);
    reporter.groupFailure("Pipeline execution threw no errors", thrown(Error("Orvane.Demo", 3, "No voice.")));
    // An Error with an empty message gets a bare line with no dash.
    reporter.groupFailure("Operator workflow checks completed", thrown(Error("Orvane.Offload", 8, "")));
    // A thrown int is still counted as a failure but carries no message.
    reporter.groupFailure("Offload regression fixtures completed", thrown(42));
    EXPECT_EQ(reporter.passed(), 2);
    // Two passes, then three plain or suite failures plus three group failures, for six.
    EXPECT_EQ(reporter.failed(), 6);
    EXPECT_FALSE(reporter.allPassed());
    reporter.close();

    EXPECT_EQ(out.str(),
              "=== Orvane Headless Self-Test ===\n"
              "[PASS] Passes\n"
              "[FAIL] Fails with detail \xE2\x80\x94 got 11\n"
              "[FAIL] Fails without detail\n"
              "[PASS] Suite passes\n"
              "[FAIL] Suite fails\n"
              "[FAIL] Pipeline execution threw no errors \xE2\x80\x94 No voice.\n"
              "[FAIL] Operator workflow checks completed\n"
              "[FAIL] Offload regression fixtures completed\n"
              "=== Self-Test Complete: 2 passed, 6 failed ===\n");
}

TEST(Reporter, ARunWithoutFailuresClosesWithZeroFailed) {
    std::ostringstream out;
    Reporter reporter(out);
    // Without a header, close prints only the totals; with nothing counted, allPassed is true.
    reporter.close();
    EXPECT_TRUE(reporter.allPassed());
    EXPECT_EQ(out.str(), "=== Self-Test Complete: 0 passed, 0 failed ===\n");
}

TEST(Reporter, MainLoopWorkRunsThereAndItsErrorComesBack) {
    ManualUiDispatcher mainLoop;
    std::ostringstream out;
    Reporter reporter(out, &mainLoop);
    std::atomic<bool> finished = false;
    std::thread::id ranOn;
    std::string error;
    std::thread worker([&] {
        // The worker's calls finish only while the main thread pumps the dispatcher, and an
        // exception from the work comes back to the worker.
        reporter.onMainLoop([&] { ranOn = std::this_thread::get_id(); });
        try {
            reporter.onMainLoop([] { throw std::runtime_error("refused"); });
        } catch (const std::runtime_error& e) {
            error = e.what();
        }
        finished = true;
    });
    while (!finished) mainLoop.runPendingWithin(std::chrono::milliseconds(10));
    worker.join();
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    EXPECT_EQ(error, "refused");
}

}  // namespace
}  // namespace orvane::selftest
