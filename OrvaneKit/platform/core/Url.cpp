/*
 * Builds, checks and reads URL text. parse accepts a scheme followed only by URL characters and
 * well-formed escapes. fileURL turns a path into an absolute, percent-escaped file URL, and path
 * turns a local file URL back into its decoded path.
 */
#include "platform/core/Url.h"
#include "platform/core/AsciiText.h"

#include <filesystem>

namespace orvane {

namespace {

bool isAlpha(char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) noexcept { return c >= '0' && c <= '9'; }

// Unreserved characters, sub-delimiters, ':', '@' and '/'; '?', '#', '[' and ']' are left out so a
// path is never read as a query or fragment.
bool keptInPath(char c) noexcept {
    if (isAlpha(c) || isDigit(c)) return true;
    switch (c) {
        case '-': case '.': case '_': case '~': case '!': case '$': case '&': case '\'': case '(': case ')':
        case '*': case '+': case ',': case ';': case '=': case ':': case '@': case '/':
            return true;
        default:
            return false;
    }
}

// Characters a URL may hold outside escapes (RFC 3986 unreserved and reserved).
bool urlCharacter(char c) noexcept {
    if (keptInPath(c)) return true;
    switch (c) {
        case '?': case '#': case '[': case ']':
            return true;
        default:
            return false;
    }
}

}  // namespace

namespace UrlText {

std::string encodePath(std::string_view path) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(path.size());
    for (const char c : path) {
        if (keptInPath(c)) {
            out += c;
        } else {
            // Each byte of a multi-byte UTF-8 character is escaped on its own: "é" (0xC3 0xA9)
            // becomes "%C3%A9".
            const auto b = static_cast<unsigned char>(c);
            out += '%';
            out += hex[b >> 4];
            out += hex[b & 15];
        }
    }
    return out;
}

std::optional<std::string> decodePercent(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // A '%' needs two characters after it; "%4" or a trailing '%' makes the whole text
        // undecodable.
        if (i + 2 >= text.size()) return std::nullopt;
        const int hi = Ascii::hexValue(text[i + 1]);
        const int lo = Ascii::hexValue(text[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        // The decoded byte is not checked, so "%2F" yields '/' and "%00" a zero byte, which
        // Url::path rejects.
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return out;
}

}  // namespace UrlText

Url Url::fileURL(std::string_view path) {
    std::filesystem::path p{std::string(path)};
    if (!p.is_absolute()) {
        std::error_code ec;
        p = std::filesystem::absolute(p, ec);
    }
    return Url{"file://" + UrlText::encodePath(p.string())};
}

std::optional<Url> Url::parse(std::string_view text) {
    const auto colon = text.find(':');
    // The scheme must be non-empty and start with a letter, so "://x" and "1a:b" are rejected.
    if (colon == std::string_view::npos || colon == 0 || !isAlpha(text[0])) return std::nullopt;
    for (std::size_t i = 1; i < colon; ++i) {
        const char c = text[i];
        if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
    }
    for (std::size_t i = colon + 1; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%') {
            if (i + 2 >= text.size() || Ascii::hexValue(text[i + 1]) < 0 || Ascii::hexValue(text[i + 2]) < 0) return std::nullopt;
            i += 2;
        } else if (!urlCharacter(c)) {
            return std::nullopt;
        }
    }
    return Url{std::string(text)};
}

bool Url::isFileURL() const noexcept {
    return text.size() >= 5 && (text[0] == 'f' || text[0] == 'F') && (text[1] == 'i' || text[1] == 'I') &&
           (text[2] == 'l' || text[2] == 'L') && (text[3] == 'e' || text[3] == 'E') && text[4] == ':';
}

std::optional<std::string> Url::path() const {
    if (!isFileURL()) return std::nullopt;
    // After "file:", an optional "//host" part is removed; only an empty host or "localhost" names
    // this machine.
    std::string_view rest = std::string_view(text).substr(5);
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        const auto slash = rest.find('/');
        const std::string_view host = rest.substr(0, slash);
        if (!host.empty() && host != "localhost") return std::nullopt;
        rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
    }
    // The query and fragment are cut off before decoding, so an escaped "%23" stays part of the
    // name.
    rest = rest.substr(0, rest.find_first_of("?#"));
    auto decoded = UrlText::decodePercent(rest);
    if (!decoded || decoded->find('\0') != std::string::npos) return std::nullopt;
    if (decoded->empty()) return std::string("/");
    while (decoded->size() > 1 && decoded->back() == '/') decoded->pop_back();
    return decoded;
}

}  // namespace orvane
