#pragma once

#include <bit>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "platform/core/Date.h"
#include "platform/core/Enum.h"
#include "platform/core/Url.h"
#include "platform/core/Uuid.h"

namespace orvane {

// One field of a record: the key it is stored under and where it lives in the struct.
template <class Owner, class T>
struct Field {
    std::string_view name;
    T Owner::*member;

    constexpr const T& of(const Owner& owner) const noexcept { return owner.*member; }
    constexpr T& of(Owner& owner) const noexcept { return owner.*member; }
};

// A field kept in a member record of its owner but stored under the owner's own key, so that
// grouping fields in code never changes the stored form.
template <class Owner, class Group, class T>
struct GroupedField {
    std::string_view name;
    Group Owner::*group;
    T Group::*member;

    constexpr const T& of(const Owner& owner) const noexcept { return (owner.*group).*member; }
    constexpr T& of(Owner& owner) const noexcept { return (owner.*group).*member; }
};

template <class Owner, class T>
constexpr Field<Owner, T> field(std::string_view name, T Owner::*member) noexcept {
    return {name, member};
}

template <class Owner, class Group, class T>
constexpr GroupedField<Owner, Group, T> field(std::string_view name, Group Owner::*group, T Group::*member) noexcept {
    return {name, group, member};
}

// A plain value record lists its fields once, in declaration order:
//     static constexpr std::string_view recordName = "TakeGroup";
//     static constexpr auto fields() { return std::tuple{field("id", &TakeGroup::id), ...}; }
// Equality, hashing and the JSON form all walk that list.
template <class T>
concept Record = requires {
    { T::recordName } -> std::convertible_to<std::string_view>;
    T::fields();
};

class Hasher {
public:
    void mix(std::uint64_t v) noexcept {
        state_ = (std::rotl(state_ ^ v, 29) + 0x9E3779B97F4A7C15ull) * 0xBF58476D1CE4E5B9ull;
    }
    void mixBytes(std::string_view bytes) noexcept;
    std::size_t value() const noexcept { return static_cast<std::size_t>(state_ ^ (state_ >> 31)); }

private:
    std::uint64_t state_ = 0x243F6A8885A308D3ull;
};

template <Record R>
bool sameFields(const R& a, const R& b);
template <Record R>
void hashFields(Hasher& h, const R& r);

// How every record compares and hashes a field value. Doubles compare numerically (0 equals -0), except
// that two NaN are the same value, so that a record always equals its own copy (undo and change detection
// rely on it). Texts compare by canonical equivalence; optionals by presence, then value; lists by count,
// then elements in order.
struct FieldValue {
    static bool same(double a, double b) noexcept { return a == b || (std::isnan(a) && std::isnan(b)); }
    static bool same(const std::string& a, const std::string& b);
    static bool same(const Date& a, const Date& b) noexcept { return same(a.secondsSince2001, b.secondsSince2001); }
    static bool same(const Url& a, const Url& b) noexcept { return a == b; }
    static bool same(const std::filesystem::path& a, const std::filesystem::path& b) noexcept {
        return a.native() == b.native();
    }
    static bool same(const Uuid& a, const Uuid& b) noexcept { return a == b; }
    template <class T>
        requires(std::is_integral_v<T> || std::is_enum_v<T>)
    static bool same(T a, T b) noexcept {
        return a == b;
    }
    template <StoredEnum E>
    static bool same(const OpenEnum<E>& a, const OpenEnum<E>& b) noexcept {
        return a == b;
    }
    template <Record R>
    static bool same(const R& a, const R& b) {
        return sameFields(a, b);
    }
    template <class T>
    static bool same(const std::optional<T>& a, const std::optional<T>& b) {
        if (a.has_value() != b.has_value()) return false;
        return !a || same(*a, *b);
    }
    template <class T>
    static bool same(const std::vector<T>& a, const std::vector<T>& b) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (!same(a[i], b[i])) return false;
        return true;
    }

    static void hash(Hasher& h, double v) noexcept {
        if (std::isnan(v)) v = std::numeric_limits<double>::quiet_NaN();
        if (v == 0) v = 0;  // -0 hashes as 0
        h.mix(std::bit_cast<std::uint64_t>(v));
    }
    static void hash(Hasher& h, const std::string& v);
    static void hash(Hasher& h, const Date& v) noexcept { hash(h, v.secondsSince2001); }
    static void hash(Hasher& h, const Url& v) noexcept { h.mixBytes(v.text); }
    static void hash(Hasher& h, const std::filesystem::path& v) noexcept { h.mixBytes(v.native()); }
    static void hash(Hasher& h, const Uuid& v) noexcept {
        h.mixBytes(std::string_view(reinterpret_cast<const char*>(v.bytes.data()), v.bytes.size()));
    }
    template <class T>
        requires(std::is_integral_v<T> || std::is_enum_v<T>)
    static void hash(Hasher& h, T v) noexcept {
        if constexpr (std::is_enum_v<T>)
            h.mix(static_cast<std::uint64_t>(static_cast<std::underlying_type_t<T>>(v)));
        else
            h.mix(static_cast<std::uint64_t>(v));
    }
    template <StoredEnum E>
    static void hash(Hasher& h, const OpenEnum<E>& v) noexcept {
        h.mixBytes(v.rawValue());
    }
    template <Record R>
    static void hash(Hasher& h, const R& r) {
        hashFields(h, r);
    }
    template <class T>
    static void hash(Hasher& h, const std::optional<T>& v) {
        h.mix(v ? 1 : 0);
        if (v) hash(h, *v);
    }
    template <class T>
    static void hash(Hasher& h, const std::vector<T>& v) {
        h.mix(v.size());
        for (const auto& e : v) hash(h, e);
    }
};

template <Record R>
bool sameFields(const R& a, const R& b) {
    return std::apply([&](const auto&... f) { return (FieldValue::same(f.of(a), f.of(b)) && ...); },
                      R::fields());
}

template <Record R>
void hashFields(Hasher& h, const R& r) {
    std::apply([&](const auto&... f) { (FieldValue::hash(h, f.of(r)), ...); }, R::fields());
}

template <Record R>
std::size_t hashOf(const R& r) {
    Hasher h;
    hashFields(h, r);
    return h.value();
}

}  // namespace orvane

// Every record hashes consistently with its equality.
template <orvane::Record R>
struct std::hash<R> {
    std::size_t operator()(const R& r) const { return orvane::hashOf(r); }
};
