#pragma once

#include <cstdint>
#include <span>
#include <string>

// The C4 ID of SMPTE ST 2114: "c4" and the SHA-512 digest in 88 base-58 digits.
namespace orvane::C4Identifier {

std::string id(std::span<const std::uint8_t> bytes);
// The C4 text of a digest (64 bytes in every use).
std::string encode(std::span<const std::uint8_t> digest);

}  // namespace orvane::C4Identifier
