#pragma once

#include <cstddef>
#include <filesystem>
#include <span>

namespace orvane::selftest {

// The most envelope values a recorder file can hold before its 32-bit chunk lengths would wrap.
inline constexpr std::size_t kMaxRecorderEnvelope = 26'843'541;

// Writes a field recorder's Broadcast WAV: mono 16-bit PCM at 8 kHz starting at 01:00:00 time of
// day, each envelope value a 10 ms square wave whose level measures back as that value
// (ln(1 + 100 × RMS)). Replaces any file at `file`. Throws orvane::Error when the envelope is too
// long for the format or the file cannot be written.
void writeRecorderWave(const std::filesystem::path& file, std::span<const float> envelope);

}  // namespace orvane::selftest
