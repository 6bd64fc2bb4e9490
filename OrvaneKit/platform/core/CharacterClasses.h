#pragma once

#include <string>
#include <string_view>

// Character classes in the Unicode sense, for text that is compared rather than shown.
namespace orvane::Unicode {

// General category P (connector, dash, open, close, quotes, other).
bool isPunctuation(char32_t scalar) noexcept;
// The White_Space property: spaces, tab, line and paragraph breaks.
bool isWhitespaceOrNewline(char32_t scalar) noexcept;
// Space separators (category Zs) and the tab, not line breaks.
bool isHorizontalWhitespace(char32_t scalar) noexcept;
// General categories L and N: a letter or a number of any script.
bool isLetterOrNumber(char32_t scalar) noexcept;
// The Alphabetic property or any numeric type: what a word is made of.
bool isAlphabeticOrNumeric(char32_t scalar) noexcept;
// True when the character has a numeric value (digits of every script, fractions, Roman numerals).
bool hasNumericValue(char32_t scalar) noexcept;

// Full Unicode upper-casing without regard to the user's language ("straße" -> "STRASSE").
std::string uppercased(std::string_view text);

// The text without leading and trailing white space (line breaks included).
std::string trimmedWhitespace(std::string_view text);
// The text without leading and trailing punctuation and white space.
std::string trimmedPunctuationAndWhitespace(std::string_view text);

}  // namespace orvane::Unicode
