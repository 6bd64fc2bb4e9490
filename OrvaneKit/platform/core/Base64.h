#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

// A byte string as records hold it (a LUT file, a JPEG, a face print).
using Bytes = std::vector<std::uint8_t>;

namespace Base64 {

// Standard alphabet with "=" padding, no line breaks.
std::string encode(const Bytes& bytes);

// Accepts exactly what `encode` writes (padding required, no white space); nothing otherwise.
std::optional<Bytes> decode(std::string_view text);

}  // namespace Base64
}  // namespace orvane
