#pragma once

#include <string>
#include <string_view>

namespace orvane::Unicode {

// Full Unicode lower-casing without regard to the user's language ("ÄRZTE" -> "ärzte").
// Invalid UTF-8 is passed through unchanged.
std::string lowercased(std::string_view text);

}  // namespace orvane::Unicode

namespace orvane::Ascii {

// Only A-Z become a-z; every other byte, UTF-8 included, stays. For digests, extensions and
// names whose case is defined on ASCII alone.
std::string lowercased(std::string_view text);

}  // namespace orvane::Ascii
