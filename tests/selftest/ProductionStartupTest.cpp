/*
 * Tests ReviewStartup, a one-shot meeting point between a local review server's startup and the
 * suite waiting on it. The server reports with finish, passing a URL or an error, and a timer
 * fails a start that never reports. The first result wins: its finish returns true, and every
 * later finish returns false. wait returns the winning URL or rethrows the winning error, and the
 * timer is stopped once a result is in.
 */
#include "platform/core/Error.h"
#include "selftest/ProductionSuite.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <barrier>
#include <stdexcept>
#include <string>
#include <thread>

namespace orvane::selftest::production {
namespace {

// Returns the message of whatever wait throws, or "no error" when it returns normally.
std::string waitedMessage(ReviewStartup& startup) {
    try {
        startup.wait();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no error";
}

// The server's report, its start error and the timer may arrive together: exactly one resumes
// the suite, with its own result, and the timer is gone once the suite has it.
TEST(ReviewStartup, ThreeRacingCallersResumeOnce) {
    // Many rounds vary the thread interleaving, so a double resume is likely to surface.
    for (int round = 0; round < 200; ++round) {
        ReviewStartup startup;
        // An hour-long timer cannot fire within a round, so only the three callers race.
        startup.startTimer(std::chrono::hours(1));
        // The barrier releases all three threads together to maximise overlap.
        std::barrier start(3);
        std::array<bool, 3> resumed{};
        const std::array<Url, 2> urls{Url{"http://127.0.0.1:1/a/"}, Url{"http://127.0.0.1:2/b/"}};
        std::array<std::thread, 3> callers;
        for (std::size_t i = 0; i < callers.size(); ++i)
            callers[i] = std::thread([&, i] {
                start.arrive_and_wait();
                // Threads 0 and 1 report different URLs and thread 2 reports an error, so the
                // winner can be identified from the result.
                resumed[i] = i < 2 ? startup.finish(urls[i])
                                   : startup.finish(std::make_exception_ptr(Error::failure("Cannot listen.")));
            });
        for (auto& caller : callers) caller.join();
        // Adding the bools counts the winners; exactly one is allowed.
        ASSERT_EQ(resumed[0] + resumed[1] + resumed[2], 1) << "round " << round;
        if (resumed[2]) {
            EXPECT_EQ(waitedMessage(startup), "Cannot listen.");
        } else {
            EXPECT_EQ(startup.wait(), resumed[0] ? urls[0] : urls[1]);
        }
        EXPECT_FALSE(startup.timerRunning());
    }
}

TEST(ReviewStartup, TimerFailsAStartThatNeverReportsAndALateReportFindsNothing) {
    ReviewStartup startup;
    startup.startTimer(std::chrono::milliseconds(20));
    // The 20 ms timer expires first, and wait throws the timeout error.
    EXPECT_EQ(waitedMessage(startup), "Local review listener timed out.");
    // A report that arrives after the timeout is refused.
    EXPECT_FALSE(startup.finish(Url{"http://127.0.0.1:1/late/"}));
    EXPECT_FALSE(startup.timerRunning());
}

TEST(ReviewStartup, AnErrorThenAUrlResumesWithTheError) {
    ReviewStartup startup;
    startup.startTimer(std::chrono::hours(1));
    EXPECT_TRUE(startup.finish(std::make_exception_ptr(Error("Orvane.Test", 1, "Address in use."))));
    EXPECT_FALSE(startup.finish(Url{"http://127.0.0.1:1/a/"}));
    EXPECT_EQ(waitedMessage(startup), "Address in use.");
    EXPECT_FALSE(startup.timerRunning());
}

// Cancelling wakes the timer at once (joining it would otherwise take the hour) and it never fires.
TEST(ReviewStartup, ACancelledTimerNeverFires) {
    ReviewStartup startup;
    startup.startTimer(std::chrono::hours(1));
    EXPECT_TRUE(startup.timerRunning());
    startup.cancelTimer();
    EXPECT_FALSE(startup.timerRunning());
    // Cancelling only stops the timer; a later report still wins.
    EXPECT_TRUE(startup.finish(Url{"http://127.0.0.1:1/a/"}));
    EXPECT_EQ(startup.wait(), Url{"http://127.0.0.1:1/a/"});
}

}  // namespace
}  // namespace orvane::selftest::production
