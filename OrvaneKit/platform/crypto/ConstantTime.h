#pragma once

#include <string_view>

namespace orvane::Crypto {

// True when both texts are equal, in a time that depends only on their length, so that a secret
// cannot be guessed byte by byte from how long a refusal takes.
bool constantTimeEqual(std::string_view a, std::string_view b) noexcept;

}  // namespace orvane::Crypto
