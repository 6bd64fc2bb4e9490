#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "platform/core/Base64.h"
#include "platform/core/Date.h"
#include "platform/core/Enum.h"
#include "platform/core/Json.h"
#include "platform/core/Record.h"
#include "platform/core/Url.h"
#include "platform/core/Uuid.h"

// The JSON form of every record, derived from its field list:
//  - one key per field, named as the field, written in declaration order;
//  - an absent optional leaves its key out (never null); reading takes a missing key or null as absent;
//  - every other key is required and must hold exactly its type; unknown keys are ignored;
//  - UUIDs upper-case, URLs as their text, dates as seconds since 2001, bytes as Base64,
//    enumerations as their stored text, integers as exact 64-bit values, doubles finite.
//
//     std::string text = Json::encode(shoot);
//     ShootSession back = Json::decode<ShootSession>(text);
namespace orvane::Json {

namespace detail {
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

// Looks keys up in declaration order first: an object this program wrote is read in one pass.
class ObjectReader {
public:
    explicit ObjectReader(const Value& object)
        : entries_(static_cast<const Value::object_t::Container&>(object.get_ref<const Value::object_t&>())) {}
    const Value* find(std::string_view key) noexcept {
        const std::size_t n = entries_.size();
        for (std::size_t k = 0; k < n; ++k) {
            const std::size_t i = next_ + k < n ? next_ + k : next_ + k - n;
            if (entries_[i].first == key) {
                next_ = i + 1;
                return &entries_[i].second;
            }
        }
        return nullptr;
    }

private:
    const Value::object_t::Container& entries_;
    std::size_t next_ = 0;
};
}  // namespace detail

struct Values {
    static Value write(bool v, const Path&) { return v; }
    static Value write(std::int64_t v, const Path&) { return v; }
    static Value write(double v, const Path& at) { return writeDouble(v, at); }
    static Value write(const std::string& v, const Path& at) { return writeString(v, at); }
    static Value write(const Uuid& v, const Path&) { return v.text(); }
    static Value write(const Url& v, const Path& at) { return writeString(v.text, at); }
    static Value write(const Date& v, const Path& at) { return writeDouble(v.secondsSince2001, at); }
    static Value write(const Bytes& v, const Path&) { return Base64::encode(v); }
    template <StoredEnum E>
    static Value write(E v, const Path&) {
        return std::string(rawValue(v));
    }
    template <class T>
    static Value write(const std::vector<T>& v, const Path& at) {
        Value array = Value::array();
        auto& items = array.get_ref<Value::array_t&>();
        items.reserve(v.size());
        for (std::size_t i = 0; i < v.size(); ++i) items.push_back(write(v[i], at.element(i)));
        return array;
    }
    template <Record R>
    static Value write(const R& r, const Path& at) {
        Value object = Value::object();
        // Keys are distinct by construction, so append without the map's linear duplicate search.
        auto& entries = static_cast<Value::object_t::Container&>(object.get_ref<Value::object_t&>());
        entries.reserve(std::tuple_size_v<decltype(R::fields())>);
        std::apply(
            [&](const auto&... f) {
                (
                    [&] {
                        const auto& value = r.*(f.member);
                        const Path p = at.field(R::recordName, f.name);
                        if constexpr (detail::IsOptional<std::remove_cvref_t<decltype(value)>>::value) {
                            if (value) entries.emplace_back(std::string(f.name), write(*value, p));
                        } else {
                            entries.emplace_back(std::string(f.name), write(value, p));
                        }
                    }(),
                    ...);
            },
            R::fields());
        return object;
    }

    static void read(const Value& v, bool& out, const Path& at) { out = readBool(v, at); }
    static void read(const Value& v, std::int64_t& out, const Path& at) { out = readInt(v, at); }
    static void read(const Value& v, double& out, const Path& at) { out = readDouble(v, at); }
    static void read(const Value& v, std::string& out, const Path& at) { out = readString(v, at); }
    static void read(const Value& v, Date& out, const Path& at) { out = Date{readDouble(v, at)}; }
    static void read(const Value& v, Uuid& out, const Path& at) {
        const auto parsed = Uuid::parse(readString(v, at));
        if (!parsed) fail(at, invalidValue, "expected a UUID");
        out = *parsed;
    }
    static void read(const Value& v, Url& out, const Path& at) {
        auto parsed = Url::parse(readString(v, at));
        if (!parsed) fail(at, invalidValue, "expected an absolute URL");
        out = std::move(*parsed);
    }
    static void read(const Value& v, Bytes& out, const Path& at) {
        auto parsed = Base64::decode(readString(v, at));
        if (!parsed) fail(at, invalidValue, "expected Base64 text");
        out = std::move(*parsed);
    }
    template <StoredEnum E>
    static void read(const Value& v, E& out, const Path& at) {
        const std::string& text = readString(v, at);
        const auto parsed = enumFromRawValue<E>(text);
        if (!parsed) fail(at, invalidValue, "unknown value " + Json::quoted(text));
        out = *parsed;
    }
    template <class T>
    static void read(const Value& v, std::vector<T>& out, const Path& at) {
        if (!v.is_array()) fail(at, invalidValue, "expected an array");
        const auto& items = v.get_ref<const Value::array_t&>();
        out.clear();
        out.resize(items.size());
        for (std::size_t i = 0; i < items.size(); ++i) read(items[i], out[i], at.element(i));
    }
    template <Record R>
    static void read(const Value& v, R& out, const Path& at) {
        if (!v.is_object()) fail(at, invalidValue, "expected an object");
        detail::ObjectReader object(v);
        std::apply(
            [&](const auto&... f) {
                (
                    [&] {
                        auto& value = out.*(f.member);
                        const Path p = at.field(R::recordName, f.name);
                        const Value* found = object.find(f.name);
                        if constexpr (detail::IsOptional<std::remove_cvref_t<decltype(value)>>::value) {
                            if (found == nullptr || found->is_null()) {
                                value.reset();
                            } else {
                                read(*found, value.emplace(), p);
                            }
                        } else {
                            if (found == nullptr) fail(p, missingKey, "required key is missing");
                            if (found->is_null()) fail(p, missingKey, "required value is null");
                            read(*found, value, p);
                        }
                    }(),
                    ...);
            },
            R::fields());
    }
};

template <Record R>
Value toValue(const R& record) {
    const Path root{nullptr, R::recordName, {}, 0};
    return Values::write(record, root);
}

template <Record R>
R fromValue(const Value& value) {
    const Path root{nullptr, R::recordName, {}, 0};
    R record{};
    Values::read(value, record, root);
    return record;
}

// Compact UTF-8 JSON text of a record.
template <Record R>
std::string encode(const R& record) {
    return dump(toValue(record));
}

// A record from JSON text; any fault anywhere fails the whole read with orvane::Error.
template <Record R>
R decode(std::string_view text) {
    return fromValue<R>(parse(text, R::recordName));
}

}  // namespace orvane::Json
