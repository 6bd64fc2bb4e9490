#pragma once

#include <string>
#include <string_view>

#include "platform/core/CharacterClasses.h"  // trimmedWhitespace

namespace orvane::Unicode {

// The text with case folded and diacritics removed, without regard to the user's language
// ("Zoë" and "ZOE" fold alike). Invalid UTF-8 is passed through unchanged.
std::string foldedCaseAndDiacritics(std::string_view text);

// The text with each character's case folded on its own (simple case folding: "É" becomes "é",
// "ß" stays), without regard to the user's language, as drives that ignore case compare names.
// Invalid UTF-8 is passed through unchanged.
std::string foldedCase(std::string_view text);

// True when the two texts are equal once case and diacritics are ignored.
bool equalIgnoringCaseAndDiacritics(std::string_view a, std::string_view b);

// True when the root locale's collator at primary strength sees no difference: case and accents
// aside ("ZOË" and "Zoe"). False when ICU cannot build the collator.
bool equalAtPrimaryStrength(std::string_view a, std::string_view b);

}  // namespace orvane::Unicode
