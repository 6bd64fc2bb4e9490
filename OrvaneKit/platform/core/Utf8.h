#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::Utf8 {

// Decodes the scalar that starts at `offset` and moves `offset` past it. Nothing for an
// ill-formed sequence (bad lead or continuation byte, truncated, overlong, surrogate, beyond
// U+10FFFF); `offset` then moves past the one offending byte.
std::optional<char32_t> next(std::string_view text, std::size_t& offset) noexcept;

bool isValid(std::string_view text) noexcept;

// The text with every ill-formed byte replaced by U+FFFD.
std::string repaired(std::string_view text);

// Appends the UTF-8 form of a scalar.
void append(std::string& out, char32_t scalar);

// Calls `visit(scalar)` for each scalar in order. False as soon as the text is ill-formed or
// `visit` answers false; true when every scalar was visited.
template <class Visit>
bool forEachScalar(std::string_view text, Visit&& visit) {
    std::size_t offset = 0;
    while (offset < text.size()) {
        const auto scalar = next(text, offset);
        if (!scalar || !visit(*scalar)) return false;
    }
    return true;
}

}  // namespace orvane::Utf8
