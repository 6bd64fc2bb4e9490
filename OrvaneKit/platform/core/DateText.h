#pragma once

#include <string>

#include "platform/core/Date.h"

namespace orvane::DateText {

// A date in the user's locale and time zone with the medium date style and the short time
// style ("12 Dec 2026, 21:53").
std::string mediumDateShortTime(Date date);

}  // namespace orvane::DateText
