/*
 * Checks three ways of splitting text into words. folded lowercases and strips accents, spaced
 * splits at white space only, and lettersAndDigits splits where folded does but keeps each word as
 * written.
 */
#include "platform/core/Words.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using WordList = std::vector<std::string>;
using orvane::Words::folded;
using orvane::Words::lettersAndDigits;
using orvane::Words::spaced;

TEST(Words, FoldedSplitsAtEverythingButLettersAndNumbersWithCaseAndAccentsFolded) {
    const struct {
        const char* text;
        WordList expected;
    } cases[] = {
        {"Café, RÉSUMÉ!", {"cafe", "resume"}},
        {"don't", {"don", "t"}},
        {"  ", {}},
        {"", {}},
        {"?!… — ¿¡ ...", {}},
        {"Take 2B", {"take", "2b"}},
        {"take-2, take_3", {"take", "2", "take", "3"}},
        {"Ñandú—Zoë", {"nandu", "zoe"}},
        {"ΕΛΛΆΔΑ ελλάδα", {"ελλαδα", "ελλαδα"}},
        {"東京 Tokyo ١٢٣", {"東京", "tokyo", "١٢٣"}},
        {"hi👋there\nagain\tnow", {"hi", "there", "again", "now"}},
        {"e\xCC\x81t\xC3\xA9 \xEF\xAC\x81n", {"ete", "fin"}},  // a combining accent, a precomposed one, the fi ligature
    };
    // Apostrophes, hyphens, underscores and emoji split words. Greek is lowered with its accent
    // dropped, Han characters and Arabic-Indic digits count as word characters, and the fi
    // ligature becomes two letters.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(folded(c.text), c.expected);
    }
}

TEST(Words, SpacedAndLettersAndDigitsKeepTheTextAsWritten) {
    const struct {
        const char* text;
        WordList spaced;
        WordList lettersAndDigits;
    } cases[] = {
        {"We go,\tnow.\n", {"We", "go,", "now."}, {"We", "go", "now"}},
        {"", {}, {}},
        {" \u00A0\u2003 ", {}, {}},  // no-break and em spaces are white space too
        {"Café-RÉSUMÉ", {"Café-RÉSUMÉ"}, {"Café", "RÉSUMÉ"}},
        {"e\xCC\x81t\xC3\xA9", {"e\xCC\x81t\xC3\xA9"}, {"e\xCC\x81t\xC3\xA9"}},  // a combining mark stays in its word
        {"ab\xFF" "cd ef", {"ab\xFF" "cd", "ef"}, {"ab", "cd", "ef"}},         // an ill-formed byte
    };
    // Unicode spaces split in both. An ill-formed byte stays inside a spaced word but ends a
    // lettersAndDigits word, while a combining accent stays with its letter in both.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(spaced(c.text), c.spaced);
        EXPECT_EQ(lettersAndDigits(c.text), c.lettersAndDigits);
    }
}

}  // namespace
