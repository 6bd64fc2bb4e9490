/*
 * Parses one HTTP Range header value against a file size into an inclusive ByteRange. number reads
 * each bound as plain decimal digits.
 */
#include "delivery/ByteRange.h"

#include "platform/core/AsciiText.h"

#include <algorithm>
#include <charconv>

namespace orvane {

namespace {

// Unsigned decimal digits only; nothing for a sign, a space, an empty text or an overflow.
std::optional<std::uint64_t> number(std::string_view text) noexcept {
    // from_chars would accept a leading minus, so the first character must be a digit.
    if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

std::optional<ByteRange> ByteRange::parse(std::string_view header, std::uint64_t size) noexcept {
    constexpr std::string_view unit = "bytes=";
    // Range units compare without case (RFC 9110 §14.1).
    if (size == 0 || !Ascii::equalIgnoringCase(header.substr(0, unit.size()), unit)) return std::nullopt;
    header.remove_prefix(unit.size());
    const std::size_t dash = header.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    const std::string_view first = header.substr(0, dash);
    const std::string_view second = header.substr(dash + 1);
    if (first.empty() && second.empty()) return std::nullopt;
    if (first.empty()) {
        const auto suffix = number(second);
        if (!suffix || *suffix == 0) return std::nullopt;
        // Suffix form: with size 1000, "bytes=-500" gives 500–999, and "-2000" is clamped to the
        // whole file, 0–999.
        return ByteRange{size - std::min(*suffix, size), size - 1};
    }
    const auto start = number(first);
    if (!start || *start >= size) return std::nullopt;
    // An open end runs to the last byte: "bytes=100-" with size 1000 gives 100–999.
    if (second.empty()) return ByteRange{*start, size - 1};
    const auto end = number(second);
    if (!end || *end < *start) return std::nullopt;
    // An end past the file is clamped: "bytes=0-5000" with size 1000 gives 0–999. A list such as
    // "0-1,5-9" is refused because "1,5-9" is not a number.
    return ByteRange{*start, std::min(*end, size - 1)};
}

}  // namespace orvane
