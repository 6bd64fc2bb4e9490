/*
 * Tests OffloadActivity, which takes a sleep hold from a SleepInhibitor on begin and gives it back
 * once, on finish or on destruction. A fake inhibitor records each reason and each ended token.
 * The LogindInhibitor cases check the failure when no bus is reachable, and that a held token is
 * an open descriptor.
 */
#include <gtest/gtest.h>

#include "offload/OffloadActivity.h"
#include "platform/dbus/LogindInhibitor.h"

#include <fcntl.h>

#include <vector>

using namespace orvane;

namespace {

// Hands out 41, 42 and so on, in order of begin calls. With refuse set, begin throws before
// recording anything, so nothing is ever ended.
struct FakeInhibitor : SleepInhibitor {
    std::vector<std::string> reasons;
    std::vector<Token> ended;
    bool refuse = false;
    Token begin(const std::string& reason) override {
        if (refuse) throw Error("org.freedesktop.DBus", 2, "The system message bus is not available (No such file or directory).");
        reasons.push_back(reason);
        return 40 + static_cast<Token>(reasons.size());
    }
    void end(Token token) noexcept override { ended.push_back(token); }
};

}  // namespace

TEST(OffloadActivity, HoldsFromBeginUntilFinishAndEndsOnce) {
    auto inhibitor = std::make_shared<FakeInhibitor>();
    {
        OffloadActivity activity(inhibitor);
        EXPECT_FALSE(activity.token());
        activity.finish();  // never begun: harmless
        EXPECT_TRUE(inhibitor->ended.empty());

        // begin returns an empty optional on success and the error otherwise.
        EXPECT_FALSE(activity.begin());
        EXPECT_EQ(inhibitor->reasons, std::vector<std::string>{"Orvane is copying or verifying media"});
        EXPECT_EQ(activity.token(), 41);
        activity.finish();
        // The second finish ends nothing, so ended holds 41 only once.
        activity.finish();
    }  // destruction after finish ends nothing more
    EXPECT_EQ(inhibitor->ended, std::vector<SleepInhibitor::Token>{41});

    {
        OffloadActivity dropped(inhibitor);
        // Left without a finish, the second hold (42) is ended by the destructor.
        EXPECT_FALSE(dropped.begin());
    }
    EXPECT_EQ(inhibitor->ended, (std::vector<SleepInhibitor::Token>{41, 42}));
}

TEST(OffloadActivity, SaysSoWhenNoHoldCanBeTaken) {
    auto inhibitor = std::make_shared<FakeInhibitor>();
    inhibitor->refuse = true;
    OffloadActivity activity(inhibitor);
    const auto failure = activity.begin();
    ASSERT_TRUE(failure);
    EXPECT_NE(failure->message().find("not available"), std::string::npos);
    EXPECT_FALSE(activity.token());
    activity.finish();
    EXPECT_TRUE(inhibitor->ended.empty());
}

TEST(OffloadActivity, LogindWithoutABusIsAnErrorNotAHold) {
    auto inhibitor = std::make_shared<LogindInhibitor>("unix:path=/nonexistent/orvane/bus");
    OffloadActivity activity(inhibitor);
    const auto failure = activity.begin();
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->domain(), "org.freedesktop.DBus");
    EXPECT_FALSE(activity.token());
}

TEST(OffloadActivity, RealLogindHoldIsADescriptorClosedOnFinish) {
    OffloadActivity activity(std::make_shared<LogindInhibitor>());
    // A machine without a reachable logind skips rather than fails.
    if (const auto failure = activity.begin()) GTEST_SKIP() << "no logind on a system bus: " << failure->message();
    ASSERT_TRUE(activity.token());
    const int fd = static_cast<int>(*activity.token());
    // F_GETFD succeeds only on an open descriptor, so the token names one.
    EXPECT_GE(::fcntl(fd, F_GETFD), 0);
    activity.finish();
    EXPECT_FALSE(activity.token());
}
