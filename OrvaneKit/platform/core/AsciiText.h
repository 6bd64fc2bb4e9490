#pragma once

#include <string>
#include <string_view>

// Letter case of texts compared without regard to case where only ASCII letters matter: digests,
// file extensions, reserved names. Every other byte, UTF-8 included, passes unchanged.
namespace orvane::Ascii {

constexpr char lowered(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr char uppered(char c) noexcept { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The value of a hexadecimal digit in either case, or -1.
constexpr int hexValue(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

inline std::string lowercased(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = lowered(c);
    return out;
}

inline std::string uppercased(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = uppered(c);
    return out;
}

constexpr bool equalIgnoringCase(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lowered(a[i]) != lowered(b[i])) return false;
    return true;
}

}  // namespace orvane::Ascii
