#pragma once

#include <string>
#include <string_view>

// Text written into XML by hand.
namespace orvane::XmlText {

// Replaces "&", "<", ">" and the double quote, in that order, by their entity references, and a
// carriage return by its character reference, which a parser keeps as it is.
std::string escaped(std::string_view text);

// The same four entity references, but every character XML 1.0 forbids, and every byte that is not
// UTF-8, is dropped (one of them would make the whole document unreadable), and a carriage return
// stays as it is. Apostrophes stay.
std::string escapedDroppingInvalid(std::string_view text);
void appendEscapedDroppingInvalid(std::string& out, std::string_view text);

// True when the text is valid UTF-8 made only of characters XML 1.0 allows
// (tab, line feed, carriage return, U+0020 to U+D7FF, U+E000 to U+FFFD, U+10000 and above).
bool canCarry(std::string_view text) noexcept;

// The text for a sentence: every byte or character XML cannot carry shown as "?".
std::string shown(std::string_view text);

}  // namespace orvane::XmlText
