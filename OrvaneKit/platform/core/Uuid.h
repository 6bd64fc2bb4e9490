#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {

// A 128-bit identifier, written as upper-case hyphenated text.
struct Uuid {
    std::array<std::uint8_t, 16> bytes{};

    // A random (version 4) identifier from the kernel's CSPRNG.
    static Uuid random();
    // Accepts the canonical 8-4-4-4-12 hexadecimal form in either case; nothing otherwise.
    static std::optional<Uuid> parse(std::string_view text) noexcept;

    std::string text() const;

    friend bool operator==(const Uuid&, const Uuid&) = default;
    friend auto operator<=>(const Uuid&, const Uuid&) = default;
};

}  // namespace orvane

template <>
struct std::hash<orvane::Uuid> {
    std::size_t operator()(const orvane::Uuid& u) const noexcept {
        std::size_t h = 1469598103934665603ull;
        for (auto b : u.bytes) h = (h ^ b) * 1099511628211ull;
        return h;
    }
};
