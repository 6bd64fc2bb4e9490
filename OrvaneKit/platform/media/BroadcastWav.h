#pragma once

#include <cstdint>
#include <optional>

#include "platform/media/ByteSource.h"

namespace orvane::media {

// What a recorder's Broadcast WAV file says about when it started.
struct BroadcastWavStart {
    std::uint32_t sampleRate = 0;     // from the "fmt " chunk, never 0
    std::uint64_t timeReference = 0;  // samples since midnight, from the "bext" chunk
};

// Walks the RIFF chunks of a WAVE file (the first 4 bytes are not checked, so RF64-like headers pass)
// until both the sample rate and the time reference are known. Nothing for a file that is not WAVE,
// lacks either chunk, has a "bext" chunk shorter than 346 bytes, a sample rate of 0, or a chunk
// header cut short. Throws the source's error when reading fails.
std::optional<BroadcastWavStart> readBroadcastWavStart(const ByteSource& source);

}  // namespace orvane::media
