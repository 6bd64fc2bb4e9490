#include "selftest/RecorderWave.h"

#include "platform/core/Error.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>

namespace orvane::selftest {

namespace {

template <class T>
void le(std::string& out, T value) {
    for (std::size_t i = 0; i < sizeof(T); ++i) out.push_back(static_cast<char>((static_cast<std::uint64_t>(value) >> (8 * i)) & 0xFF));
}

void chunk(std::string& out, std::string_view id, std::string_view body) {
    out.append(id);
    le(out, static_cast<std::uint32_t>(body.size()));
    out.append(body);
}

}  // namespace

void writeRecorderWave(const std::filesystem::path& file, std::span<const float> envelope) {
    if (envelope.size() > kMaxRecorderEnvelope)
        throw Error::failure("The recorder envelope is too long for a WAVE file.");

    std::string format;
    le<std::uint16_t>(format, 1);
    le<std::uint16_t>(format, 1);
    le<std::uint32_t>(format, 8000);
    le<std::uint32_t>(format, 16000);
    le<std::uint16_t>(format, 2);
    le<std::uint16_t>(format, 16);

    // Every field zero but the time reference: 01:00:00 in samples at 8 kHz.
    std::string bext(602, '\0');
    std::string reference;
    le<std::uint64_t>(reference, 28'800'000);
    bext.replace(338, 8, reference);

    std::string samples;
    samples.reserve(envelope.size() * 160);
    for (const float v : envelope) {
        const float a = (std::exp(v) - 1.0f) * 327.68f;
        // Negative levels and NaN are silence.
        const auto level = static_cast<std::int16_t>(a >= 0 ? std::min(a, 32000.0f) : 0.0f);
        for (int j = 0; j < 80; ++j) le(samples, static_cast<std::uint16_t>((j & 2) ? -level : level));
    }

    std::string body = "WAVE";
    chunk(body, "fmt ", format);
    chunk(body, "bext", bext);
    chunk(body, "data", samples);
    std::string bytes = "RIFF";
    le(bytes, static_cast<std::uint32_t>(body.size()));
    bytes += body;

    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (out) out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (out) out.close();
    if (!out) throw Error::posix(errno != 0 ? errno : EIO, file.string());
}

}  // namespace orvane::selftest
