#pragma once

#include <cstddef>
#include <string_view>

namespace orvane::app {

// A confirmation message of this many user-perceived characters or more does not fit the alert's
// own text and is shown in a scrolling, read-only text view of 490 x 210 points instead.
inline constexpr std::size_t scrollingConfirmationLength = 651;

bool confirmationScrolls(std::string_view message);

}  // namespace orvane::app
