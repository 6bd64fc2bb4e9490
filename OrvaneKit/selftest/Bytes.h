#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace orvane::selftest {

// A text's bytes, for the checks that feed a known text to a reader or a hash.
inline std::vector<std::uint8_t> bytesOf(std::string_view text) { return {text.begin(), text.end()}; }

}  // namespace orvane::selftest
