/*
 * Builds 16-bit PCM WAVE files in memory. waveHeader writes the RIFF head, a 16-byte "fmt " chunk,
 * a zero-filled "bext" chunk holding only the time reference when one is set, and the "data"
 * chunk's head. waveFile appends the samples after that header; every number goes out
 * little-endian through one shared helper.
 */
#include "platform/media/WaveWriter.h"

#include "platform/core/Error.h"

#include <limits>
#include <string_view>

namespace orvane::media {

namespace {

// The "bext" chunk body is this many bytes, all zero except the 64-bit time reference written at
// timeReferenceAt.
constexpr std::size_t bextSize = 602;
constexpr std::size_t timeReferenceAt = 338;

template <class T>
void putLittleEndian(std::string& out, T value) {
    for (std::size_t i = 0; i < sizeof(T); ++i)
        out.push_back(static_cast<char>((static_cast<std::uint64_t>(value) >> (8 * i)) & 0xFF));
}

void chunkHead(std::string& out, std::string_view id, std::uint32_t size) {
    out.append(id);
    putLittleEndian(out, size);
}

}  // namespace

std::string waveHeader(const WaveFormat& format, std::uint64_t dataBytes) {
    const std::uint64_t bextBytes = format.timeReference ? 8 + bextSize : 0;
    // Every byte after the RIFF size field: "WAVE", the fmt chunk's head and body, any bext chunk,
    // the data head, and the samples. Mono with no reference and 100 samples: 4 + 24 + 0 + 8 + 200
    // = 236.
    const std::uint64_t riffBytes = 4 + (8 + 16) + bextBytes + 8 + dataBytes;
    // Zero channels or a zero sample rate are refused with the same error as an oversized file.
    if (riffBytes > std::numeric_limits<std::uint32_t>::max() || format.channels == 0 || format.sampleRate == 0)
        throw Error::failure("The sound is too long for a WAVE file.");

    std::string out;
    chunkHead(out, "RIFF", static_cast<std::uint32_t>(riffBytes));
    out.append("WAVE");
    chunkHead(out, "fmt ", 16);
    // Bytes per frame at two bytes per channel; stereo at 48000 Hz gives 4, so the byte rate is
    // 192000.
    const auto blockAlign = static_cast<std::uint16_t>(format.channels * 2);
    putLittleEndian<std::uint16_t>(out, 1);  // PCM
    putLittleEndian<std::uint16_t>(out, format.channels);
    putLittleEndian<std::uint32_t>(out, format.sampleRate);
    putLittleEndian<std::uint32_t>(out, format.sampleRate * blockAlign);
    putLittleEndian<std::uint16_t>(out, blockAlign);
    putLittleEndian<std::uint16_t>(out, 16);
    if (format.timeReference) {
        chunkHead(out, "bext", static_cast<std::uint32_t>(bextSize));
        std::string bext(bextSize, '\0');
        std::string reference;
        putLittleEndian<std::uint64_t>(reference, *format.timeReference);
        bext.replace(timeReferenceAt, reference.size(), reference);
        out += bext;
    }
    // The cast cannot truncate: riffBytes, which includes dataBytes, was checked against 32 bits
    // above.
    chunkHead(out, "data", static_cast<std::uint32_t>(dataBytes));
    return out;
}

std::string waveFile(const WaveFormat& format, std::span<const std::int16_t> samples) {
    std::string out = waveHeader(format, std::uint64_t{samples.size()} * 2);
    out.reserve(out.size() + samples.size() * 2);
    // Casting to uint16_t keeps the two's-complement bits of negative samples, and only the low
    // two bytes are written.
    for (const std::int16_t s : samples) putLittleEndian(out, static_cast<std::uint16_t>(s));
    return out;
}

}  // namespace orvane::media
