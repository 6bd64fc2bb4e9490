#pragma once

#include <string>

namespace orvane {

// The name of a locale ("en-US", "de_DE") in the user's locale, "English (United States)"; the
// identifier itself when ICU knows no name for it.
std::string localeDisplayName(const std::string& identifier);

}  // namespace orvane
