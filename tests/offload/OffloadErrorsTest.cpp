#include <gtest/gtest.h>

#include "offload/OffloadErrors.h"
#include "offload/OffloadJob.h"

#include <cerrno>
#include <string>
#include <vector>

using orvane::OffloadJob;

TEST(OffloadErrors, FailureKeepsTheSentenceExactly) {
    for (const std::string& text : {std::string(), std::string("Unknown source card."),
                                   std::string("trailing  \n"), std::string("Caf\xC3\xA9 \"A001 .mov\"")}) {
        SCOPED_TRACE(text);
        const orvane::Error error = orvane::Error::failure(text);
        EXPECT_EQ(error.domain(), "Orvane.Offload");
        EXPECT_EQ(error.code(), 8);
        EXPECT_EQ(error.message(), text);
        EXPECT_STREQ(error.what(), text.c_str());
        EXPECT_FALSE(error.path());
        EXPECT_FALSE(error.errnum());
    }
}

TEST(OffloadErrors, SameTextMakesEqualErrors) {
    const auto a = orvane::Error::failure("This offload is already running.");
    const auto b = orvane::Error::failure("This offload is already running.");
    EXPECT_EQ(a.domain(), b.domain());
    EXPECT_EQ(a.code(), b.code());
    EXPECT_EQ(a.message(), b.message());
}

TEST(OffloadErrors, PosixErrorsWithAndWithoutASentence) {
    const auto withText = orvane::OffloadErrors::posix(ENOSPC, "Write failed for A/B.MOV.");
    EXPECT_EQ(withText.domain(), "Orvane.POSIX");
    EXPECT_EQ(withText.code(), ENOSPC);
    EXPECT_EQ(withText.message(), "Write failed for A/B.MOV.");

    const auto bare = orvane::OffloadErrors::posixAt(EEXIST, "/roll/A.MOV");
    EXPECT_EQ(bare.code(), EEXIST);
    EXPECT_EQ(bare.message(), "File exists");  // the standard text of the code
    EXPECT_EQ(bare.path(), "/roll/A.MOV");

    const auto file = orvane::OffloadErrors::fileReadUnknown("/card");
    EXPECT_NE(file.domain(), "Orvane.Offload");
    EXPECT_EQ(file.code(), 256);
    EXPECT_EQ(file.path(), "/card");
}

// The cancellation is told apart by its type, whatever text an ordinary error carries.
TEST(OffloadErrors, CancellationIsItsOwnKind) {
    auto classify = [](auto thrower) {
        try {
            thrower();
        } catch (const orvane::Cancelled&) {
            return 1;
        } catch (const orvane::Error&) {
            return 2;
        }
        return 0;
    };
    EXPECT_EQ(classify([] { throw orvane::Cancelled(); }), 1);
    EXPECT_EQ(classify([] { throw orvane::Error::failure("Offload cancelled."); }), 2);
}

// A mount left without its FUSE driver (ENOTCONN) or its device (ENODEV, ENXIO) is named with the
// step that brings it back, in the drive's sentence the run's judgements recognise; a drive gone
// (ENOENT, ESTALE) and a drive that stops answering (EIO) keep their words, and a destination judged
// before a run with any other failure keeps the system's.
TEST(OffloadErrors, AMountLeftBehindIsNamedWithTheStepThatBringsTheDriveBack) {
    namespace Errors = orvane::OffloadErrors;
    struct Case {
        int errnum;
        std::string reason;     // the drive's
        std::string judged;     // a destination's before a run
    };
    const std::string driver = "the drive\u2019s mount is left without its driver, so the drive no longer answers "
                               "(unmount it, then connect the drive again)";
    const std::string device = "the drive\u2019s mount is left without its device, so the drive no longer answers "
                               "(unmount it, then connect the drive again)";
    const std::string gone = "the destination went away (disconnected or unmounted)";
    const std::vector<Case> cases = {
        {ENOTCONN, driver, driver},
        {ENODEV, device, device},
        {ENXIO, device, device},
        {ENOENT, gone, "No such file or directory"},
        {ESTALE, gone, "Stale file handle"},
        {EIO, "the drive stopped answering (input/output error); check that it is still connected", "Input/output error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.errnum);
        EXPECT_EQ(Errors::driveReason(c.errnum), c.reason);
        const bool leftBehind = c.errnum == ENOTCONN || c.errnum == ENODEV || c.errnum == ENXIO;
        EXPECT_EQ(Errors::saysMountLeftBehind(c.errnum), leftBehind);
        const orvane::Error failed = Errors::driveFailure("Write", c.errnum, "A/B.MOV", "Primary SSD", "/media/T7/Shows");
        EXPECT_TRUE(Errors::isDriveSentence(failed));
        EXPECT_EQ(Errors::saysDestinationWentAway(failed), c.errnum != EIO);
        const orvane::Error judged = Errors::unreadableDestination("backup", c.errnum, "/media/T7/Shows");
        EXPECT_EQ(judged.message(), "The backup destination at /media/T7/Shows cannot be read: " + c.judged + ".");
        EXPECT_EQ(judged.errnum(), c.errnum);
        EXPECT_EQ(judged.path(), "/media/T7/Shows");
    }
    const orvane::Error card = Errors::cardLeftBehind(ENXIO, "/media/CARD");
    EXPECT_EQ(card.message(), "Could not read camera card at /media/CARD. The card\u2019s mount is left without its "
                              "device, so the card no longer answers (unmount it, then connect the card again).");
    EXPECT_EQ(card.errnum(), ENXIO);
    EXPECT_EQ(card.path(), "/media/CARD");
}
