#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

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

// The stored text of a case, for code where a member named rawValue hides the free function.
template <StoredEnum E>
constexpr std::string_view storedText(E e) noexcept {
    return rawValue(e);
}

// A stored enumeration whose field may hold a text this build does not know (written by another
// version): the text is kept as read and written back unchanged, so reading it loses nothing. A
// default value holds the empty text and no case.
template <StoredEnum E>
class OpenEnum {
public:
    OpenEnum() = default;
    OpenEnum(E e) : known_(e) {}  // NOLINT(google-explicit-constructor): a case is a value of the field

    static OpenEnum fromRawValue(std::string_view text) {
        OpenEnum v;
        v.known_ = enumFromRawValue<E>(text);
        if (!v.known_) v.unknown_.assign(text);
        return v;
    }

    // The case, or nothing for a text this build does not know.
    std::optional<E> known() const noexcept { return known_; }
    std::string_view rawValue() const noexcept { return known_ ? storedText(*known_) : unknown_; }

    friend bool operator==(const OpenEnum& a, const OpenEnum& b) noexcept { return a.rawValue() == b.rawValue(); }
    friend bool operator==(const OpenEnum& a, E b) noexcept { return a.known_ == b; }

private:
    std::optional<E> known_;
    std::string unknown_;
};

}  // namespace orvane
