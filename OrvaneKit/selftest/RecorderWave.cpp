/*
 * Builds the recorder WAVE in memory and then writes it. Each envelope value becomes 80 samples,
 * 10 ms at 8 kHz, of a square wave whose level inverts ln(1 + 100 × RMS). The samples go to
 * waveFile, with the time reference set to the 01:00:00 start.
 */
#include "selftest/RecorderWave.h"

#include "platform/core/Error.h"
#include "platform/media/WaveWriter.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace orvane::selftest {

void writeRecorderWave(const std::filesystem::path& file, std::span<const float> envelope) {
    if (envelope.size() > kMaxRecorderEnvelope)
        throw Error::failure("The recorder envelope is too long for a WAVE file.");

    std::vector<std::int16_t> samples;
    samples.reserve(envelope.size() * 80);
    for (const float v : envelope) {
        // A square wave's RMS equals its amplitude, so the level is (e^v − 1) / 100 of the 327.68
        // × 100 full scale. For example, v = ln 2 gives 327.68, and the cast truncates it to 327.
        const float a = (std::exp(v) - 1.0f) * 327.68f;
        // Negative levels and NaN are silence.
        const auto level = static_cast<std::int16_t>(a >= 0 ? std::min(a, 32000.0f) : 0.0f);
        // `j & 2` flips the sign every two samples, giving a 4-sample period (2 kHz).
        for (int j = 0; j < 80; ++j) samples.push_back((j & 2) ? static_cast<std::int16_t>(-level) : level);
    }
    // 01:00:00 in samples at 8 kHz.
    const std::string bytes = media::waveFile({.channels = 1, .sampleRate = 8000, .timeReference = 28'800'000}, samples);

    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (out) out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (out) out.close();
    // When the stream fails without setting errno, the error is reported as EIO.
    if (!out) throw Error::posix(errno != 0 ? errno : EIO, file.string());
}

}  // namespace orvane::selftest
