#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace orvane::Unicode {

// The number of user-perceived characters (extended grapheme clusters) of UTF-8 text.
std::size_t graphemeCount(std::string_view text);

}  // namespace orvane::Unicode

namespace orvane::Unicode {

// The byte offset just past the first `count` user-perceived characters of UTF-8 text (the
// whole length when it holds fewer).
std::size_t graphemeOffset(std::string_view text, std::size_t count);

// The user-perceived characters of well-formed UTF-8 text, in order, as pieces of it.
std::vector<std::string_view> graphemes(std::string_view text);

}  // namespace orvane::Unicode
