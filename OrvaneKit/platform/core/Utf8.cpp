/*
 * Decodes, validates, repairs and encodes UTF-8 one scalar at a time. next is the single decoder:
 * isValid walks it until it refuses a byte, and repaired copies the bytes of each accepted
 * sequence unchanged while writing U+FFFD for each refused byte, so both share one notion of
 * well-formedness. append is the encoder that repaired uses for the replacement character.
 */
#include "platform/core/Utf8.h"

namespace orvane::Utf8 {

std::optional<char32_t> next(std::string_view text, std::size_t& offset) noexcept {
    const auto lead = static_cast<unsigned char>(text[offset]);
    char32_t scalar;
    std::size_t length;
    if (lead < 0x80) {
        scalar = lead, length = 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        scalar = lead & 0x1F, length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        scalar = lead & 0x0F, length = 3;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        scalar = lead & 0x07, length = 4;
    } else {
        ++offset;
        return std::nullopt;
    }
    // A sequence cut off by the end of the text fails as one bad byte, so decoding resumes at the
    // very next byte.
    if (offset + length > text.size()) {
        ++offset;
        return std::nullopt;
    }
    for (std::size_t k = 1; k < length; ++k) {
        const auto byte = static_cast<unsigned char>(text[offset + k]);
        if ((byte & 0xC0) != 0x80) {
            ++offset;
            return std::nullopt;
        }
        scalar = (scalar << 6) | (byte & 0x3F);
    }
    // Example: E0 80 80 decodes to 0, below 0x800, so it is refused; F4 90 80 80 decodes to
    // 0x110000 and fails the upper-bound test.
    const bool overlong = (length == 3 && scalar < 0x800) || (length == 4 && scalar < 0x10000);
    if (overlong || scalar > 0x10FFFF || (scalar >= 0xD800 && scalar <= 0xDFFF)) {
        ++offset;
        return std::nullopt;
    }
    offset += length;
    return scalar;
}

bool isValid(std::string_view text) noexcept {
    std::size_t offset = 0;
    while (offset < text.size())
        if (!next(text, offset)) return false;
    return true;
}

// Picks the shortest form by range: U+FFFD lies in 0x800..0xFFFF and becomes EF BF BD.
void append(std::string& out, char32_t scalar) {
    if (scalar < 0x80) {
        out += static_cast<char>(scalar);
    } else if (scalar < 0x800) {
        out += static_cast<char>(0xC0 | (scalar >> 6));
        out += static_cast<char>(0x80 | (scalar & 0x3F));
    } else if (scalar < 0x10000) {
        out += static_cast<char>(0xE0 | (scalar >> 12));
        out += static_cast<char>(0x80 | ((scalar >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (scalar & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (scalar >> 18));
        out += static_cast<char>(0x80 | ((scalar >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((scalar >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (scalar & 0x3F));
    }
}

// Because next moves one byte on failure, each ill-formed byte gets its own U+FFFD: a trailing E2
// 82 becomes two replacement characters.
std::string repaired(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t offset = 0;
    while (offset < text.size()) {
        const std::size_t start = offset;
        if (next(text, offset))
            out.append(text.substr(start, offset - start));
        else
            append(out, U'\uFFFD');
    }
    return out;
}

}  // namespace orvane::Utf8
