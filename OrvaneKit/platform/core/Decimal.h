#pragma once

#include <string>

namespace orvane {

// Products of counts, such as frames by frame durations, are taken in 128 bits so that none overflows.
__extension__ typedef __int128 Wide;

// Decimal text of a wide integer.
std::string decimal(Wide value);
void appendDecimal(std::string& out, Wide value);

}  // namespace orvane
