#include "platform/core/Decimal.h"

namespace orvane {

void appendDecimal(std::string& out, Wide value) {
    char buffer[48];
    char* end = buffer + sizeof buffer;
    char* p = end;
    const bool negative = value < 0;
    // Work on the negative side so that the smallest value needs no special case.
    Wide v = negative ? value : -value;
    do {
        *--p = static_cast<char>('0' - static_cast<int>(v % 10));
        v /= 10;
    } while (v != 0);
    if (negative) *--p = '-';
    out.append(p, end);
}

std::string decimal(Wide value) {
    std::string out;
    appendDecimal(out, value);
    return out;
}

}  // namespace orvane
