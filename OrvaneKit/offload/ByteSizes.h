#pragma once

#include <algorithm>
#include <cstdint>

// The sizes the offload code reads, writes and bounds by, each spelled once.
namespace orvane::OffloadEngine {

inline constexpr std::int64_t mebibyte = 1 << 20;
// The chunk a card file is read, hashed and written in, and a copy or a source is read back in.
inline constexpr std::int64_t chunkBytes = 4 * mebibyte;

// The speed a file of `bytes` was carried at in `seconds`, in MB/s (mebibytes); never divided by
// less than a millisecond, so a tiny file shows no absurd figure.
inline double mebibytesPerSecond(std::int64_t bytes, double seconds) {
    return static_cast<double>(bytes) / static_cast<double>(mebibyte) / std::max(seconds, 0.001);
}

}  // namespace orvane::OffloadEngine
