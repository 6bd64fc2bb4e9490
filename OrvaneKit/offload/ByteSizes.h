#pragma once

#include <cstdint>

// The sizes the offload code reads, writes and bounds by, each spelled once.
namespace orvane::OffloadEngine {

inline constexpr std::int64_t mebibyte = 1 << 20;
// The chunk a card file is read, hashed and written in, and a copy or a source is read back in.
inline constexpr std::int64_t chunkBytes = 4 * mebibyte;

}  // namespace orvane::OffloadEngine
