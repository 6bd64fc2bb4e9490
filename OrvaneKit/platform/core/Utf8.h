#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace orvane::Utf8 {

// Calls `visit(codePoint)` for each Unicode scalar of `text` in order. Returns false as soon as the
// text is not well-formed UTF-8 (bad or overlong sequence, surrogate, beyond U+10FFFF) or `visit`
// returns false; true when every scalar was visited.
template <class Visit>
bool forEachScalar(std::string_view text, Visit&& visit) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::uint32_t cp;
        std::size_t length;
        if (lead < 0x80) {
            cp = lead, length = 1;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            cp = lead & 0x1F, length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            cp = lead & 0x0F, length = 3;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            cp = lead & 0x07, length = 4;
        } else {
            return false;
        }
        if (i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (next & 0x3F);
        }
        const bool overlong = (length == 3 && cp < 0x800) || (length == 4 && cp < 0x10000);
        if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        if (!visit(static_cast<char32_t>(cp))) return false;
        i += length;
    }
    return true;
}

inline bool isValid(std::string_view text) {
    return forEachScalar(text, [](char32_t) { return true; });
}

}  // namespace orvane::Utf8
