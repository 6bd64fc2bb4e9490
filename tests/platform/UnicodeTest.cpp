/*
 * Checks composed and decomposed normalization, an ordering that reads digit runs as numbers and
 * ignores case, and equality that ignores only case and accents.
 */
#include <gtest/gtest.h>

#include "platform/core/Folding.h"
#include "platform/core/Unicode.h"

namespace U = orvane::Unicode;

TEST(Unicode, ComposesAndDecomposes) {
    const std::string composed = "Caf\xC3\xA9";      // é as one scalar
    const std::string decomposed = "Cafe\xCC\x81";   // e + combining acute
    EXPECT_EQ(U::nfc(decomposed), composed);
    EXPECT_EQ(U::nfd(composed), decomposed);
    EXPECT_TRUE(U::canonicallyEqual(composed, decomposed));
    EXPECT_FALSE(U::canonicallyEqual(composed, "Cafe"));
    // Text that is not valid UTF-8 comes back from nfc unchanged instead of failing.
    EXPECT_EQ(U::nfc("bad \xFF bytes"), "bad \xFF bytes");
}

TEST(Unicode, StandardOrderReadsDigitRunsAsNumbersAndIgnoresCase) {
    EXPECT_LT(U::localizedStandardCompare("clip2", "clip10"), 0);
    EXPECT_GT(U::localizedStandardCompare("clip10", "clip2"), 0);
    EXPECT_EQ(U::localizedStandardCompare("CLIP1", "clip1"), 0);
    EXPECT_LT(U::localizedCaseInsensitiveCompare("clip10", "clip2"), 0);
    EXPECT_EQ(U::localizedCaseInsensitiveCompare("Card", "card"), 0);
}

TEST(Unicode, PrimaryStrengthIgnoresCaseAndAccentsOnly) {
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    };
    // An accented capital, a decomposed accent and a precomposed one all match "Zoe" or each
    // other. An extra or different letter does not, and two empty strings are equal.
    for (const Case c : {Case{"ZO\xC3\x8B", "Zoe", true}, Case{"Zoe\xCC\x88", "zo\xC3\xAB", true}, Case{"Zoe", "Zoey", false},
                         Case{"", "", true}, Case{"Zoe", "", false}, Case{"Ana", "Ann", false}})
        EXPECT_EQ(U::equalAtPrimaryStrength(c.a, c.b), c.equal) << c.a << " / " << c.b;
}
