/*
 * Checks that Unicode::lowercased folds capitals from any script and passes through bytes that are
 * not valid UTF-8, while Ascii::lowercased changes only A to Z.
 */
#include <gtest/gtest.h>

#include "platform/core/Lowercase.h"

using orvane::Unicode::lowercased;

TEST(Lowercase, FoldsEveryScriptAndKeepsBadBytes) {
    const std::pair<std::string, std::string> cases[] = {
        {"A001_2", "a001_2"},
        {"\u00C4RZTE", "\u00E4rzte"},          // ÄRZTE
        {"\u0391\u0392\u0393", "\u03B1\u03B2\u03B3"},  // Greek capitals
        {"I", "i"},                             // no Turkish dotless i outside Turkish
        {std::string("CARD\xFF"), std::string("CARD\xFF")},
    };
    for (const auto& [input, expected] : cases) {
        SCOPED_TRACE(input);
        EXPECT_EQ(lowercased(input), expected);
    }
}

TEST(Lowercase, AsciiFoldsOnlyAsciiLetters) {
    EXPECT_EQ(orvane::Ascii::lowercased("0123ABCDEFxyz.MOV"), "0123abcdefxyz.mov");
    // The ASCII fold leaves the non-ASCII capital and the stray byte exactly as given.
    EXPECT_EQ(orvane::Ascii::lowercased("\u00C4RZTE\xFF"), "\u00C4rzte\xFF");
}
