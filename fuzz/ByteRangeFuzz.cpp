// Range header values: a range that is given back always lies inside the file.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "delivery/ByteRange.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 8) return 0;
    std::uint64_t fileSize = 0;
    std::memcpy(&fileSize, data, 8);
    const std::string_view header(reinterpret_cast<const char*>(data + 8), size - 8);
    const auto range = orvane::ByteRange::parse(header, fileSize);
    if (range && (fileSize == 0 || range->start > range->end || range->end >= fileSize)) __builtin_trap();
    return 0;
}
