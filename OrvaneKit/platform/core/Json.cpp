/*
 * Parses JSON text into a Value by driving a Reader token by token, and writes a Value back
 * through a Writer. It also offers typed readers and writers for record fields. Parsing keeps a
 * stack of the containers still open and places each value at the root, at the end of the
 * innermost array or under the last key read. Parse errors name the record, while field checks go
 * through fail with a Path. Writing refuses what JSON cannot hold: ill-formed UTF-8 and binary
 * data.
 */
#include "platform/core/Json.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

#include "platform/core/Error.h"
#include "platform/core/Utf8.h"

namespace orvane::Json {

namespace {

Value numberValue(std::string_view text, bool integerText, std::string_view record) {
    const char* const end = text.data() + text.size();
    // An integer too large for its type fails from_chars and falls through to double:
    // 18446744073709551616 becomes about 1.8e19.
    if (integerText) {
        // Like every stored reader before: whole numbers are unsigned unless negative.
        if (text.front() == '-') {
            std::int64_t v = 0;
            const auto r = std::from_chars(text.data(), end, v);
            if (r.ec == std::errc() && r.ptr == end) return v;
        } else {
            std::uint64_t v = 0;
            const auto r = std::from_chars(text.data(), end, v);
            if (r.ec == std::errc() && r.ptr == end) return v;
        }
    }
    double d = 0;
    const auto r = std::from_chars(text.data(), end, d);
    // Out of range with a '-' at or after the exponent is an underflow such as "1e-400", read as
    // zero with the number's sign. Any other case, such as "1e400", is an error that names the
    // record.
    if (r.ec == std::errc::result_out_of_range) {
        const auto e = text.find_first_of("eE");
        if (e != std::string_view::npos && text.find('-', e) != std::string_view::npos)
            return text.front() == '-' ? -0.0 : 0.0;
        throw Error(std::string(errorDomain), invalidJSON,
                    std::string(record) + ": not valid JSON (number too large: " + std::string(text) + ")");
    }
    return d;
}

// Indented output puts each member and element on its own line.
void newline(Writer& w, int indent, int depth) {
    // An indent of zero or less writes everything on one line.
    if (indent <= 0) return;
    w.raw('\n');
    // An indent of 2 at depth 3 gives six spaces.
    w.raw(std::string(static_cast<std::size_t>(indent * depth), ' '));
}

void dumpTo(Writer& w, const Value& v, int indent, int depth) {
    switch (v.type()) {
    case Value::value_t::null:
    // Discarded values are written as null.
    case Value::value_t::discarded:
        w.null();
        break;
    case Value::value_t::boolean:
        w.boolean(v.get<bool>());
        break;
    case Value::value_t::number_integer:
        w.integer(v.get<std::int64_t>());
        break;
    case Value::value_t::number_unsigned:
        w.unsignedInteger(v.get<std::uint64_t>());
        break;
    case Value::value_t::number_float: {
        const double d = v.get<double>();
        // JSON has no NaN or infinity, so such numbers become null here; writeDouble refuses them
        // instead.
        if (std::isfinite(d))
            w.number(d);
        else
            w.null();
        break;
    }
    case Value::value_t::string: {
        const auto& s = v.get_ref<const std::string&>();
        if (!Utf8::isValid(s))
            throw Error(std::string(errorDomain), notRepresentable, "JSON cannot be written: a text is not valid UTF-8");
        w.string(s);
        break;
    }
    case Value::value_t::array: {
        w.raw('[');
        bool first = true;
        for (const auto& item : v) {
            if (!first) w.raw(',');
            first = false;
            newline(w, indent, depth + 1);
            dumpTo(w, item, indent, depth + 1);
        }
        // An empty container closes on the same line, as "[]".
        if (!v.empty()) newline(w, indent, depth);
        w.raw(']');
        break;
    }
    case Value::value_t::object: {
        w.raw('{');
        bool first = true;
        for (const auto& [key, item] : v.items()) {
            if (!first) w.raw(',');
            first = false;
            if (!Utf8::isValid(key))
                throw Error(std::string(errorDomain), notRepresentable, "JSON cannot be written: a key is not valid UTF-8");
            newline(w, indent, depth + 1);
            w.string(key);
            w.raw(indent > 0 ? std::string_view(": ") : std::string_view(":"));
            dumpTo(w, item, indent, depth + 1);
        }
        if (!v.empty()) newline(w, indent, depth);
        w.raw('}');
        break;
    }
    case Value::value_t::binary:
        throw Error(std::string(errorDomain), notRepresentable, "JSON cannot be written: binary data has no JSON form");
    }
}

}  // namespace

Value parse(std::string_view text, std::string_view record) {
    Reader r(text, record);
    Value root;
    // Each pointer targets a container on the current path. Only the innermost one gains children,
    // and none of its earlier children is still open, so growing it moves nothing that is still
    // pointed to.
    std::vector<Value*> open;
    // The last key read, used by the next value placed into an object.
    std::string key;
    const auto place = [&](Value&& v) -> Value& {
        if (open.empty()) {
            root = std::move(v);
            return root;
        }
        Value& parent = *open.back();
        if (parent.is_array()) {
            auto& items = parent.get_ref<Value::array_t&>();
            items.push_back(std::move(v));
            return items.back();
        }
        // A repeated key keeps its first place and its last value.
        Value& slot = parent[key];
        slot = std::move(v);
        return slot;
    };
    // Runs until the root container closes; a scalar root leaves open empty after its one token,
    // which ends the loop.
    do {
        switch (const Token t = r.next()) {
        case Token::beginObject:
            open.push_back(&place(Value::object()));
            break;
        case Token::beginArray:
            open.push_back(&place(Value::array()));
            break;
        case Token::endObject:
        case Token::endArray:
            open.pop_back();
            break;
        case Token::key:
            key.assign(r.text());
            break;
        case Token::string:
            place(std::string(r.text()));
            break;
        case Token::number:
            place(numberValue(r.text(), r.integerText(), record));
            break;
        case Token::trueValue:
        case Token::falseValue:
            place(t == Token::trueValue);
            break;
        case Token::null:
            place(nullptr);
            break;
        }
    } while (!open.empty());
    r.finish();
    return root;
}

std::string dump(const Value& value, int indent) {
    std::string out;
    {
        // The inner scope ends the Writer before out is returned.
        Writer w(out);
        dumpTo(w, value, indent, 0);
    }
    return out;
}

bool readBool(const Value& v, const Path& at) {
    if (!v.is_boolean()) fail(at, invalidValue, "expected true or false");
    return v.get<bool>();
}

std::int64_t readInt(const Value& v, const Path& at) {
    // Unsigned values above 9223372036854775807 do not fit.
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            fail(at, invalidValue, "number out of the 64-bit integer range");
        return static_cast<std::int64_t>(u);
    }
    if (v.is_number_integer()) return v.get<std::int64_t>();
    if (v.is_number_float()) {
        const double d = v.get<double>();
        // A float must be finite and whole: 3.0 gives 3, while 2.5 and NaN fail.
        if (!std::isfinite(d) || d != std::trunc(d)) fail(at, invalidValue, "expected a whole number");
        // Beyond 2^53 the text no longer says which integer it meant; such a number is not exact.
        constexpr double exactLimit = 9007199254740992.0;
        // 1e300 is whole but lies beyond 2^53, so it fails.
        if (std::fabs(d) > exactLimit) fail(at, invalidValue, "number out of the 64-bit integer range");
        return static_cast<std::int64_t>(d);
    }
    fail(at, invalidValue, "expected a whole number");
}

double readDouble(const Value& v, const Path& at) {
    if (!v.is_number()) fail(at, invalidValue, "expected a number");
    // Integers are read as double too, and may be rounded above 2^53.
    const double d = v.get<double>();
    if (!std::isfinite(d)) fail(at, invalidValue, "number out of range");
    return d;
}

const std::string& readString(const Value& v, const Path& at) {
    if (!v.is_string()) fail(at, invalidValue, "expected a string");
    // The reference points into v and is valid only as long as v is.
    return v.get_ref<const std::string&>();
}

Value writeDouble(double v, const Path& at) {
    // Refused here, with the field's path, instead of being written as null by dump.
    if (!std::isfinite(v)) fail(at, notRepresentable, "a number that is not finite cannot be written");
    return v;
}

Value writeString(const std::string& v, const Path& at) {
    // Checked here so that the error names the field instead of giving dump's general message.
    if (!Utf8::isValid(v)) fail(at, notRepresentable, "text that is not valid UTF-8 cannot be written");
    return v;
}

}  // namespace orvane::Json
