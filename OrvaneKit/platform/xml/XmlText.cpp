/*
 * Escapes text for XML and judges it by the XML 1.0 character ranges in isXmlChar. ASCII is
 * handled byte by byte; the dropping, checking and showing functions decode anything from 0x80 up
 * with Utf8::next to judge the whole character.
 */
#include "platform/xml/XmlText.h"

#include "platform/core/Utf8.h"

namespace orvane::XmlText {

namespace {

// Leaves out the surrogate block U+D800 to U+DFFF, U+FFFE, U+FFFF and every control below U+0020
// except tab, line feed and carriage return.
bool isXmlChar(char32_t c) noexcept {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           c >= 0x10000;
}

}  // namespace

std::string escaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // Works on bytes, so the bytes of any multibyte sequence, valid or not, pass through unchanged
    // under default.
    for (const char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            // A raw carriage return would be read back as a line feed.
            case '\r': out += "&#13;"; break;
            default: out += c; break;
        }
    }
    return out;
}

void appendEscapedDroppingInvalid(std::string& out, std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // A lead or stray byte from 0x80 up starts a sequence that is copied as its original bytes
        // only when it decodes to an allowed character; otherwise nothing is written.
        if (byte >= 0x80) {
            const std::size_t start = i;
            const auto scalar = Utf8::next(text, i);
            if (scalar && isXmlChar(*scalar)) out.append(text.substr(start, i - start));
            continue;
        }
        ++i;
        switch (byte) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default:
                // Drops ASCII controls such as 0x01; tab, line feed and a raw carriage return are
                // kept.
                if (isXmlChar(byte)) out += static_cast<char>(byte);
        }
    }
}

std::string escapedDroppingInvalid(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    appendEscapedDroppingInvalid(out, text);
    return out;
}

bool canCarry(std::string_view text) noexcept {
    std::size_t offset = 0;
    while (offset < text.size()) {
        const auto scalar = Utf8::next(text, offset);
        if (!scalar || !isXmlChar(*scalar)) return false;
    }
    return true;
}

std::string shown(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t offset = 0;
    while (offset < text.size()) {
        const std::size_t start = offset;
        const auto scalar = Utf8::next(text, offset);
        // Requiring 0x20 and above turns tab, line feed and carriage return into a question mark
        // too, so the result stays on one line.
        if (scalar && isXmlChar(*scalar) && *scalar >= 0x20)
            out.append(text.substr(start, offset - start));
        else
            out += '?';
    }
    return out;
}

}  // namespace orvane::XmlText
