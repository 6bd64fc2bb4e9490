#pragma once

#include <optional>
#include <string_view>
#include <type_traits>

namespace orvane {

// An enumeration whose cases leave memory only as stored texts. Each one specialises `EnumCases` with
// `static constexpr std::array<E, N> all` (the fixed case order) and declares `std::string_view rawValue(E)`
// beside itself.
template <class E>
struct EnumCases;

template <class E>
concept StoredEnum = std::is_enum_v<E> && requires(E e) {
    EnumCases<E>::all;
    { rawValue(e) } -> std::convertible_to<std::string_view>;
};

// The case whose stored text is exactly `text` (whole text, case-sensitive, no trimming), or nothing.
template <StoredEnum E>
std::optional<E> enumFromRawValue(std::string_view text) noexcept {
    for (const E e : EnumCases<E>::all)
        if (rawValue(e) == text) return e;
    return std::nullopt;
}

// Every case in the fixed order.
template <StoredEnum E>
constexpr const auto& allCases() noexcept {
    return EnumCases<E>::all;
}

}  // namespace orvane
