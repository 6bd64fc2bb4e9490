#pragma once

#include <string>

namespace orvane {

// A number as the user's locale writes it (decimal separator, digit grouping), with between
// `minFraction` and `maxFraction` fraction digits; for display texts only, never for files.
std::string localizedDecimal(double value, int minFraction, int maxFraction);

}  // namespace orvane
