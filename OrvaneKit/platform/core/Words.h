#pragma once

#include <string>
#include <string_view>
#include <vector>

// The ways a text is cut into words, each in one place so that every reader of a rule agrees.
namespace orvane::Words {

// Pieces between runs of white space, as written (a transcript's words, a line's words to click).
std::vector<std::string> spaced(std::string_view text);

// Runs of letters, marks and digits, as written; everything else separates (catalog search terms).
std::vector<std::string> lettersAndDigits(std::string_view text);

// Runs of letters and digits with case and accents folded away, grapheme by grapheme; ill-formed
// bytes only ever separate words (shot search, script lines, take passages).
std::vector<std::string> folded(std::string_view text);

}  // namespace orvane::Words
