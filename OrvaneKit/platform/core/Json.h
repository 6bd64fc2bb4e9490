#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/core/JsonText.h"

// A generic JSON tree for the few places that hold free-form JSON (settings values, folder
// references, tests that spoil a document). It is read and written by the house's one reader and
// writer (JsonText.h); the tree type is only a container.
namespace orvane::Json {

// Objects keep their keys in the order written, so stored forms come out in one canonical order.
using Value = nlohmann::ordered_json;

// Parses JSON text; bad text (or nesting deeper than maxDepth) fails naming `record`.
Value parse(std::string_view text, std::string_view record);
// UTF-8 text: compact, or with each member on its own line indented by `indent` spaces per level.
std::string dump(const Value& value, int indent = 0);

// Strict readers: the JSON type must match exactly; integers never pass through a double.
bool readBool(const Value& v, const Path& at);
std::int64_t readInt(const Value& v, const Path& at);
double readDouble(const Value& v, const Path& at);
const std::string& readString(const Value& v, const Path& at);

// Writers that refuse what JSON cannot hold.
Value writeDouble(double v, const Path& at);
Value writeString(const std::string& v, const Path& at);

}  // namespace orvane::Json
