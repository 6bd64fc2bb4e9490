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

// A name that is not UTF-8 is shown in its printable form alone, never in its bytes (the sentence
// is shown and put on record as JSON, which carries UTF-8 alone); a valid name keeps its words.
TEST(OffloadErrors, ASentenceNamesAFileInTextThatIsUtf8) {
    namespace Errors = orvane::OffloadErrors;
    const std::string raw = "/media/CARD/DCIM/\xFF\xFE.MOV";
    const std::string shown = "/media/CARD/DCIM/??.MOV";
    const std::string refusal = ". Its name contains control characters or text that is not valid UTF-8.";
    struct Case {
        const char* name;
        orvane::Error error;
        std::string sentence;
    };
    const Case cases[] = {
        {"its printable form already in the sentence",
         orvane::Error(Errors::offloadDomain, Errors::Code::incompleteInventory, "Cannot inventory " + shown + refusal, raw),
         "Cannot inventory " + shown + refusal},
        {"no path in the sentence", Errors::posixAt(EIO, raw), shown + ": Input/output error."},
        {"its bytes in the sentence, no path known", Errors::posix(EEXIST, "Cannot copy " + raw + "."),
         "Cannot copy " + shown + "."},
        {"its bytes in the sentence, the path known",
         orvane::Error(Errors::posixDomain, EEXIST, "Cannot copy " + raw + ".", raw, EEXIST), "Cannot copy " + shown + "."},
        {"a valid name", Errors::posixAt(EIO, "/media/CARD/Caf\xC3\xA9.MOV"), "/media/CARD/Caf\xC3\xA9.MOV: Input/output error."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const orvane::Error named = Errors::naming(c.error);
        EXPECT_EQ(named.message(), c.sentence);
        EXPECT_EQ(named.domain(), c.error.domain());
        EXPECT_EQ(named.code(), c.error.code());
        EXPECT_EQ(named.errnum(), c.error.errnum());
    }
}

// A refusal is counted by what it refuses: the same one met at another second, or after another
// generation of the roll's history, has the same key; another name, error or domain does not.
TEST(OffloadErrors, ARefusalIsKeyedByWhatItRefusesNotWhenItRan) {
    namespace Errors = orvane::OffloadErrors;
    const auto history = [](const std::string& file) {
        return "The ASC MHL history file \u201C" + file + "\u201D of the card \u201CR_2024_01\u201D cannot be made "
               "on Primary SSD at /media/T7: its file system does not allow this name (a name longer than the drive "
               "holds).";
    };
    const auto refused = [](const std::string& sentence, int errnum = ENAMETOOLONG) {
        return orvane::Error(Errors::posixDomain, errnum, sentence, std::string("/media/T7"), errnum);
    };
    const orvane::Error first = refused(history("ascmhl/0001_R_2024_01_2026-12-16_142530Z.mhl"));
    struct Case {
        const char* name;
        orvane::Error error;
        bool same;
    };
    const Case cases[] = {
        {"the next second", refused(history("ascmhl/0001_R_2024_01_2026-12-16_142531Z.mhl")), true},
        {"another day and generation", refused(history("ascmhl/0012_R_2024_01_2027-01-02_000000Z.mhl")), true},
        {"another roll", refused(history("ascmhl/0001_R_2024_02_2026-12-16_142530Z.mhl")), false},
        {"another error", refused(history("ascmhl/0001_R_2024_01_2026-12-16_142530Z.mhl"), EINVAL), false},
        {"another domain",
         orvane::Error(Errors::offloadDomain, ENAMETOOLONG, history("ascmhl/0001_R_2024_01_2026-12-16_142530Z.mhl")),
         false},
        {"a name like a stamp outside the history", refused(history("0001_R_2024_01_2026-12-16_142531Z.mhl")), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Errors::refusalKey(c.error) == Errors::refusalKey(first), c.same) << Errors::refusalKey(c.error);
    }
    // Two stamps in one sentence are each set aside, and a sentence without one keeps its words.
    EXPECT_EQ(Errors::withoutRunStamps("\u201Cascmhl/0001_A_2026-12-16_142530Z.mhl\u201D and \u201Cascmhl/0002_A_"
                                       "2026-12-16_142531Z.mhl\u201D"),
              "\u201Cascmhl/<generation>_A_<date>_<time>Z.mhl\u201D and \u201Cascmhl/<generation>_A_<date>_<time>Z.mhl\u201D");
    EXPECT_EQ(Errors::withoutRunStamps("Source contents changed for SOUND.WAV."), "Source contents changed for SOUND.WAV.");
}
