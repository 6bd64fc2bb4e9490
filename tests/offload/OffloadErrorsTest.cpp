#include <gtest/gtest.h>

#include "offload/OffloadErrors.h"
#include "offload/OffloadJob.h"

#include <cerrno>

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
