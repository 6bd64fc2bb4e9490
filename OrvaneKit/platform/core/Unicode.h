#pragma once

#include <string>
#include <string_view>

namespace orvane::Unicode {

// Canonical composition and decomposition of UTF-8 text. Invalid UTF-8 is passed through unchanged.
std::string nfc(std::string_view text);
std::string nfd(std::string_view text);

// True when the two texts are canonically equivalent (equal after composition).
bool canonicallyEqual(std::string_view a, std::string_view b);

// True for a letter, mark or number in the Unicode sense (general categories L, M and N).
bool isLetterMarkOrNumber(char32_t scalar) noexcept;

// The order a person expects in a file list: digit runs by value, case ignored ("clip2" < "clip10").
// Negative, zero or positive like strcmp; zero only when the texts collate alike.
int localizedStandardCompare(std::string_view a, std::string_view b);

// Case-insensitive order in the user's language, digits as characters.
int localizedCaseInsensitiveCompare(std::string_view a, std::string_view b);

}  // namespace orvane::Unicode
