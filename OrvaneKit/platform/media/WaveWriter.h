#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace orvane::media {

// A 16-bit PCM WAVE file as a sound recorder writes it.
struct WaveFormat {
    std::uint16_t channels = 1;
    std::uint32_t sampleRate = 48000;
    // Samples since midnight; present, it is written in a Broadcast WAV "bext" chunk.
    std::optional<std::uint64_t> timeReference{};
};

// Everything before the samples: the RIFF head, "fmt ", the "bext" chunk when there is a time
// reference, and the "data" chunk's head for `dataBytes` bytes of samples. Throws orvane::Error
// when the sizes do not fit the format's 32-bit lengths.
std::string waveHeader(const WaveFormat& format, std::uint64_t dataBytes);

// A whole file: the header followed by `samples`, little-endian.
std::string waveFile(const WaveFormat& format, std::span<const std::int16_t> samples);

}  // namespace orvane::media
