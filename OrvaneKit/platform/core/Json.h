#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace orvane::Json {

// Objects keep their keys in the order written, so stored forms come out in one canonical order.
using Value = nlohmann::ordered_json;

inline constexpr std::string_view errorDomain = "Orvane.JSON";

enum ErrorCode : int {
    invalidJSON = 1,       // the bytes are not JSON
    missingKey = 2,        // a required key is absent or null
    invalidValue = 3,      // wrong JSON type, or a text or number the field cannot hold
    notRepresentable = 4,  // writing: a value without a JSON form
};

// Where a value sits in a document, kept on the caller's stack as it descends; used only for messages.
struct Path {
    const Path* parent = nullptr;
    std::string_view record;  // the record whose field `key` is; empty for a list element
    std::string_view key;
    std::size_t index = 0;

    Path field(std::string_view owner, std::string_view name) const noexcept { return Path{this, owner, name, 0}; }
    Path element(std::size_t i) const noexcept { return Path{this, {}, {}, i}; }
};

// "VideoClip.fps", or for a nested value "TimelineSample.luma (at ShootSession.clips[3].samples[0].luma)".
std::string describe(const Path& at);

// Throws orvane::Error (domain "Orvane.JSON") whose message names the record and key: "VideoClip.fps: <what>".
[[noreturn]] void fail(const Path& at, ErrorCode code, std::string_view what);

// Deeper nesting than any stored form needs is refused before parsing, so hostile text cannot exhaust
// the stack.
inline constexpr std::size_t maxDepth = 256;

// Parses JSON text; bad text (or nesting deeper than maxDepth) fails naming `record`.
Value parse(std::string_view text, std::string_view record);
// Compact UTF-8 text, no indentation.
std::string dump(const Value& value);

// Strict readers: the JSON type must match exactly; integers never pass through a double.
bool readBool(const Value& v, const Path& at);
std::int64_t readInt(const Value& v, const Path& at);
double readDouble(const Value& v, const Path& at);
const std::string& readString(const Value& v, const Path& at);

// A text for a message: in JSON quotes, shortened when long, never invalid UTF-8.
std::string quoted(std::string_view text);

// Writers that refuse what JSON cannot hold.
Value writeDouble(double v, const Path& at);
Value writeString(const std::string& v, const Path& at);

}  // namespace orvane::Json
