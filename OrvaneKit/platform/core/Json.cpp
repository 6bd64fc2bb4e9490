#include "platform/core/Json.h"

#include <cmath>
#include <limits>
#include <vector>

#include "platform/core/Error.h"
#include "platform/core/Utf8.h"

namespace orvane::Json {

namespace {

std::string fullPath(const Path& at) {
    std::vector<const Path*> chain;
    for (const Path* p = &at; p != nullptr; p = p->parent) chain.push_back(p);
    std::string out;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const Path& p = **it;
        if (it == chain.rbegin()) {
            out += p.record;
            if (!p.key.empty()) out += "." + std::string(p.key);
        } else if (p.key.empty()) {
            out += "[" + std::to_string(p.index) + "]";
        } else {
            out += "." + std::string(p.key);
        }
    }
    return out;
}

// The deepest nesting of arrays and objects in `text`, stopping early once it passes `limit`.
std::size_t nestingDepth(std::string_view text, std::size_t limit) {
    std::size_t depth = 0;
    std::size_t deepest = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > deepest && (deepest = depth) > limit) break;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return deepest;
}

}  // namespace

std::string describe(const Path& at) {
    std::string full = fullPath(at);
    // Name the innermost record that holds a key, then whatever indices follow it.
    const Path* owner = nullptr;
    std::vector<const Path*> tail;
    for (const Path* p = &at; p != nullptr; p = p->parent) {
        if (!p->key.empty()) {
            owner = p;
            break;
        }
        tail.push_back(p);
    }
    if (owner == nullptr) return full;
    std::string shortForm = std::string(owner->record) + "." + std::string(owner->key);
    for (auto it = tail.rbegin(); it != tail.rend(); ++it) shortForm += "[" + std::to_string((*it)->index) + "]";
    if (shortForm == full) return full;
    return shortForm + " (at " + full + ")";
}

void fail(const Path& at, ErrorCode code, std::string_view what) {
    std::string message = describe(at);
    // Put the reason right after the short name, before the location in brackets.
    const auto bracket = message.find(" (at ");
    if (bracket == std::string::npos)
        message += ": " + std::string(what);
    else
        message.insert(bracket, ": " + std::string(what));
    throw Error(std::string(errorDomain), code, message);
}

Value parse(std::string_view text, std::string_view record) {
    if (nestingDepth(text, maxDepth) > maxDepth)
        throw Error(std::string(errorDomain), invalidJSON,
                    std::string(record) + ": not valid JSON (nested deeper than " + std::to_string(maxDepth) +
                        " levels)");
    try {
        return Value::parse(text.begin(), text.end());
    } catch (const nlohmann::json::exception& e) {
        throw Error(std::string(errorDomain), invalidJSON, std::string(record) + ": not valid JSON (" + e.what() + ")");
    }
}

std::string dump(const Value& value) {
    try {
        return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
    } catch (const nlohmann::json::exception& e) {
        throw Error(std::string(errorDomain), notRepresentable, std::string("JSON cannot be written: ") + e.what());
    }
}

bool readBool(const Value& v, const Path& at) {
    if (!v.is_boolean()) fail(at, invalidValue, "expected true or false");
    return v.get<bool>();
}

std::int64_t readInt(const Value& v, const Path& at) {
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            fail(at, invalidValue, "number out of the 64-bit integer range");
        return static_cast<std::int64_t>(u);
    }
    if (v.is_number_integer()) return v.get<std::int64_t>();
    if (v.is_number_float()) {
        const double d = v.get<double>();
        if (!std::isfinite(d) || d != std::trunc(d)) fail(at, invalidValue, "expected a whole number");
        // Beyond 2^53 the text no longer says which integer it meant; such a number is not exact.
        constexpr double exactLimit = 9007199254740992.0;
        if (std::fabs(d) > exactLimit) fail(at, invalidValue, "number out of the 64-bit integer range");
        return static_cast<std::int64_t>(d);
    }
    fail(at, invalidValue, "expected a whole number");
}

double readDouble(const Value& v, const Path& at) {
    if (!v.is_number()) fail(at, invalidValue, "expected a number");
    const double d = v.get<double>();
    if (!std::isfinite(d)) fail(at, invalidValue, "number out of range");
    return d;
}

const std::string& readString(const Value& v, const Path& at) {
    if (!v.is_string()) fail(at, invalidValue, "expected a string");
    return v.get_ref<const std::string&>();
}

std::string quoted(std::string_view text) {
    constexpr std::size_t limit = 80;
    std::string shown(text.substr(0, limit));
    std::string out = Value(shown).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    if (text.size() > limit) out += "…";
    return out;
}

Value writeDouble(double v, const Path& at) {
    if (!std::isfinite(v)) fail(at, notRepresentable, "a number that is not finite cannot be written");
    return v;
}

Value writeString(const std::string& v, const Path& at) {
    if (!Utf8::isValid(v)) fail(at, notRepresentable, "text that is not valid UTF-8 cannot be written");
    return v;
}

}  // namespace orvane::Json
