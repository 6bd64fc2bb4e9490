#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace orvane {

// One inclusive range of bytes of a file.
struct ByteRange {
    std::uint64_t start = 0;
    std::uint64_t end = 0;

    friend bool operator==(const ByteRange&, const ByteRange&) = default;

    // A Range header value ("bytes=0-", "bytes=-500", "bytes=2-12", the unit in any case) against
    // a file of `size` bytes (at least 1); nothing when it is refused: another unit, a list, an empty or zero
    // suffix, a start at or past the end, an end before the start, or a number that is not one.
    static std::optional<ByteRange> parse(std::string_view header, std::uint64_t size) noexcept;
};

}  // namespace orvane
