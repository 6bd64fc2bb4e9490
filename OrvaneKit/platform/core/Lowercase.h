#pragma once

#include <string>
#include <string_view>

#include "platform/core/AsciiText.h"  // Ascii::lowercased

namespace orvane::Unicode {

// Full Unicode lower-casing without regard to the user's language ("ÄRZTE" -> "ärzte").
// Invalid UTF-8 is passed through unchanged.
std::string lowercased(std::string_view text);

}  // namespace orvane::Unicode
