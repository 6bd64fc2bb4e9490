#pragma once

#include <array>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/core/Base64.h"
#include "platform/core/Date.h"
#include "platform/core/Enum.h"
#include "platform/core/Error.h"
#include "platform/core/Json.h"
#include "platform/core/JsonCodec.h"
#include "platform/core/JsonText.h"
#include "platform/core/Record.h"
#include "platform/core/Url.h"
#include "platform/core/Utf8.h"
#include "platform/core/Uuid.h"

// The JSON form of every record, derived from its field list:
//  - one key per field, named as the field, written in declaration order;
//  - an absent optional leaves its key out (never null); reading takes a missing key or null as absent;
//  - every other key is required and must hold exactly its type; unknown keys are ignored;
//  - UUIDs upper-case, URLs as their text, file paths as their file URL, dates as seconds since 2001, bytes as Base64,
//    enumerations as their stored text, integers as exact 64-bit values, doubles finite.
// Records are read from tokens and written to text directly; no tree is built on the way.
//
//     std::string text = Json::encode(shoot);
//     ShootSession back = Json::decode<ShootSession>(text);
namespace orvane::Json {

namespace detail {
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

inline void checkText(std::string_view text, const Path& at) {
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) {
            if (!Utf8::isValid(text)) fail(at, notRepresentable, "text that is not valid UTF-8 cannot be written");
            return;
        }
}

template <Record R>
constexpr std::size_t fieldCount = std::tuple_size_v<decltype(R::fields())>;

template <Record R>
constexpr auto fieldNames() {
    return std::apply([](const auto&... f) { return std::array<std::string_view, sizeof...(f)>{f.name...}; },
                      R::fields());
}
}  // namespace detail

struct Values {
    // Writing
    static void write(Writer& w, bool v, const Path&) { w.boolean(v); }
    static void write(Writer& w, std::int64_t v, const Path&) { w.integer(v); }
    static void write(Writer& w, double v, const Path& at) {
        if (!std::isfinite(v)) fail(at, notRepresentable, "a number that is not finite cannot be written");
        w.number(v);
    }
    static void write(Writer& w, const std::string& v, const Path& at) {
        detail::checkText(v, at);
        w.string(v);
    }
    static void write(Writer& w, const Uuid& v, const Path&) { w.string(v.text()); }
    static void write(Writer& w, const Url& v, const Path& at) { write(w, v.text, at); }
    static void write(Writer& w, const std::filesystem::path& v, const Path& at) {
        write(w, Url::fileURL(v.string()), at);
    }
    static void write(Writer& w, const Date& v, const Path& at) { write(w, v.secondsSince2001, at); }
    static void write(Writer& w, const Bytes& v, const Path&) { w.string(Base64::encode(v)); }
    template <StoredEnum E>
    static void write(Writer& w, E v, const Path&) {
        w.string(rawValue(v));
    }
    template <StoredEnum E>
    static void write(Writer& w, const OpenEnum<E>& v, const Path& at) {
        const std::string_view text = v.rawValue();
        detail::checkText(text, at);
        w.string(text);
    }
    template <class T>
    static void write(Writer& w, const std::vector<T>& v, const Path& at) {
        w.raw('[');
        for (std::size_t i = 0; i < v.size(); ++i) {
            if (i != 0) w.raw(',');
            write(w, v[i], at.element(i));
        }
        w.raw(']');
    }
    template <Record R>
    static void write(Writer& w, const R& r, const Path& at) {
        w.raw('{');
        bool first = true;
        std::apply(
            [&](const auto&... f) {
                (
                    [&] {
                        const auto& value = f.of(r);
                        if constexpr (detail::IsOptional<std::remove_cvref_t<decltype(value)>>::value) {
                            if (!value) return;
                            if (!first) w.raw(',');
                            w.plainKey(f.name);
                            write(w, *value, at.field(R::recordName, f.name));
                        } else {
                            if (!first) w.raw(',');
                            w.plainKey(f.name);
                            write(w, value, at.field(R::recordName, f.name));
                        }
                        first = false;
                    }(),
                    ...);
            },
            R::fields());
        w.raw('}');
    }

    // Reading: `t` is the value's first token.
    static void read(Reader&, Token t, bool& out, const Path& at) {
        if (t == Token::trueValue)
            out = true;
        else if (t == Token::falseValue)
            out = false;
        else
            fail(at, invalidValue, "expected true or false");
    }
    static void read(Reader& r, Token t, std::int64_t& out, const Path& at) {
        if (t != Token::number) fail(at, invalidValue, "expected a whole number");
        out = intFromText(r.text(), r.integerText(), at);
    }
    static void read(Reader& r, Token t, double& out, const Path& at) {
        if (t != Token::number) fail(at, invalidValue, "expected a number");
        out = doubleFromText(r.text(), at);
    }
    static std::string_view text(Reader& r, Token t, const Path& at) {
        if (t != Token::string) fail(at, invalidValue, "expected a string");
        return r.text();
    }
    static void read(Reader& r, Token t, std::string& out, const Path& at) { out.assign(text(r, t, at)); }
    static void read(Reader& r, Token t, Date& out, const Path& at) {
        double seconds = 0;
        read(r, t, seconds, at);
        out = Date{seconds};
    }
    static void read(Reader& r, Token t, Uuid& out, const Path& at) {
        const auto parsed = Uuid::parse(text(r, t, at));
        if (!parsed) fail(at, invalidValue, "expected a UUID");
        out = *parsed;
    }
    static void read(Reader& r, Token t, Url& out, const Path& at) {
        auto parsed = Url::parse(text(r, t, at));
        if (!parsed) fail(at, invalidValue, "expected an absolute URL");
        out = std::move(*parsed);
    }
    static void read(Reader& r, Token t, std::filesystem::path& out, const Path& at) {
        Url url;
        read(r, t, url, at);
        auto path = url.path();
        // A relative path ("file:a") would name a different file from each working folder.
        if (!path || !path->starts_with('/')) throw Error::invalidFileName(url.text);
        out = std::move(*path);
    }
    static void read(Reader& r, Token t, Bytes& out, const Path& at) {
        auto parsed = Base64::decode(text(r, t, at));
        if (!parsed) fail(at, invalidValue, "expected Base64 text");
        out = std::move(*parsed);
    }
    template <StoredEnum E>
    static void read(Reader& r, Token t, E& out, const Path& at) {
        const std::string_view stored = text(r, t, at);
        const auto parsed = enumFromRawValue<E>(stored);
        if (!parsed) fail(at, invalidValue, "unknown value " + Json::quoted(stored));
        out = *parsed;
    }
    template <StoredEnum E>
    static void read(Reader& r, Token t, OpenEnum<E>& out, const Path& at) {
        out = OpenEnum<E>::fromRawValue(text(r, t, at));
    }
    template <class T>
    static void read(Reader& r, Token t, std::vector<T>& out, const Path& at) {
        if (t != Token::beginArray) fail(at, invalidValue, "expected an array");
        out.clear();
        for (std::size_t i = 0; (t = r.next()) != Token::endArray; ++i) {
            out.emplace_back();
            read(r, t, out.back(), at.element(i));
        }
    }
    template <Record R>
    static void read(Reader& r, Token t, R& out, const Path& at) {
        if (t != Token::beginObject) fail(at, invalidValue, "expected an object");
        constexpr std::size_t n = detail::fieldCount<R>;
        static constexpr auto names = detail::fieldNames<R>();
        static constexpr auto readers = fieldReaders<R>(std::make_index_sequence<n>{});
        std::array<bool, n> seen{};
        std::size_t expected = 0;
        while ((t = r.next()) != Token::endObject) {
            // Keys are looked up in declaration order first: an object this program wrote is read in one pass.
            const std::string_view key = r.text();
            std::size_t found = n;
            for (std::size_t k = 0; k < n; ++k) {
                const std::size_t i = expected + k < n ? expected + k : expected + k - n;
                if (names[i] == key) {
                    found = i;
                    break;
                }
            }
            const Token value = r.next();
            if (found == n) {
                r.skip(value);
                continue;
            }
            expected = found + 1;
            seen[found] = true;
            readers[found](r, value, out, at);
        }
        finishRecord(out, seen, at, std::make_index_sequence<n>{});
    }

    // Through the generic tree, for callers that keep records inside a larger Json::Value.
    template <class T>
    static Value write(const T& v, const Path& at) {
        std::string text;
        {
            Writer w(text);
            write(w, v, at);
        }
        return parse(text, at.record);
    }
    template <class T>
    static void read(const Value& v, T& out, const Path& at) {
        const std::string text = dump(v);
        Reader r(text, at.record);
        read(r, r.next(), out, at);
        r.finish();
    }

private:
    template <Record R, std::size_t I>
    static void readField(Reader& r, Token t, R& out, const Path& at) {
        constexpr auto f = std::get<I>(R::fields());
        auto& value = f.of(out);
        const Path p = at.field(R::recordName, f.name);
        if constexpr (detail::IsOptional<std::remove_cvref_t<decltype(value)>>::value) {
            if (t == Token::null)
                value.reset();
            else
                read(r, t, value.emplace(), p);
        } else {
            if (t == Token::null) fail(p, missingKey, "required value is null");
            read(r, t, value, p);
        }
    }
    template <Record R, std::size_t... I>
    static constexpr auto fieldReaders(std::index_sequence<I...>) {
        return std::array<void (*)(Reader&, Token, R&, const Path&), sizeof...(I)>{&readField<R, I>...};
    }
    template <Record R, std::size_t N, std::size_t... I>
    static void finishRecord(R& out, const std::array<bool, N>& seen, const Path& at, std::index_sequence<I...>) {
        (
            [&] {
                if (seen[I]) return;
                constexpr auto f = std::get<I>(R::fields());
                auto& value = f.of(out);
                if constexpr (detail::IsOptional<std::remove_cvref_t<decltype(value)>>::value)
                    value.reset();
                else
                    fail(at.field(R::recordName, f.name), missingKey, "required key is missing");
            }(),
            ...);
    }
};

// Compact UTF-8 JSON text of a record (`encode`), and a record from JSON text (`decode`; any fault
// anywhere fails the whole read with orvane::Error). Declared in JsonCodec.h.
template <Record R>
std::string encode(const R& record) {
    // The last document of this kind tells how much to reserve, so a big one is not regrown on
    // every save.
    static std::atomic<std::size_t> lastSize{0};
    std::string text;
    {
        Writer w(text, lastSize.load(std::memory_order_relaxed) + 64);
        Values::write(w, record, Path{nullptr, R::recordName, {}, 0});
    }
    lastSize.store(text.size(), std::memory_order_relaxed);
    return text;
}

template <Record R>
R decode(std::string_view text) {
    Reader r(text, R::recordName);
    R record{};
    try {
        Values::read(r, r.next(), record, Path{nullptr, R::recordName, {}, 0});
    } catch (const Error& e) {
        // Text that is not JSON at all is reported as such, even where a field failed first.
        if (e.code() != invalidJSON) validate(text, R::recordName);
        throw;
    }
    r.finish();
    return record;
}

template <Record R>
Value toValue(const R& record) {
    return parse(encode(record), R::recordName);
}

template <Record R>
R fromValue(const Value& value) {
    return decode<R>(dump(value));
}

}  // namespace orvane::Json
