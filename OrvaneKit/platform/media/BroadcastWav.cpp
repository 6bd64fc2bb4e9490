/*
 * Walks the RIFF chunks of a WAVE file through a ByteSource, keeping the sample rate from "fmt "
 * and the 64-bit time reference from "bext". It returns as soon as both are known, in either chunk
 * order.
 */
#include "platform/media/BroadcastWav.h"

#include <array>
#include <cstring>

namespace orvane::media {

namespace {

std::uint32_t le32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}

constexpr std::uint64_t bextTimeReferenceOffset = 338;  // after description, originator, reference, date and time
// 338 + 8, so the whole 8-byte time reference lies inside the chunk.
constexpr std::uint32_t bextMinimumSize = 346;

}  // namespace

std::optional<BroadcastWavStart> readBroadcastWavStart(const ByteSource& source) {
    std::array<std::uint8_t, 12> riff{};
    if (source.readAt(0, riff) < riff.size()) return std::nullopt;
    if (std::memcmp(riff.data() + 8, "WAVE", 4) != 0) return std::nullopt;

    const std::uint64_t end = source.size();
    std::optional<std::uint32_t> sampleRate;
    std::optional<std::uint64_t> timeReference;
    std::uint64_t at = 12;
    // `at <= end` is checked first so that `end - at` cannot wrap.
    while (at <= end && end - at >= 8) {
        std::array<std::uint8_t, 8> header{};
        if (source.readAt(at, header) < header.size()) return std::nullopt;
        const std::uint32_t size = le32(header.data() + 4);
        const std::uint64_t body = at + 8;
        if (std::memcmp(header.data(), "fmt ", 4) == 0 && size >= 16) {
            std::array<std::uint8_t, 16> format{};
            // A short "fmt " body leaves the rate unknown instead of failing the walk.
            if (source.readAt(body, format) == format.size()) sampleRate = le32(format.data() + 4);
        } else if (std::memcmp(header.data(), "bext", 4) == 0 && size >= bextMinimumSize) {
            std::array<std::uint8_t, 8> reference{};
            const std::size_t got = source.readAt(body + bextTimeReferenceOffset, reference);
            // Nothing read means the chunk claims more than the file holds.
            if (got == 0) return std::nullopt;
            // The reference is two little-endian 32-bit halves, low half first.
            if (got == reference.size())
                timeReference = std::uint64_t(le32(reference.data())) | (std::uint64_t(le32(reference.data() + 4)) << 32);
        }
        if (sampleRate && *sampleRate != 0 && timeReference) return BroadcastWavStart{*sampleRate, *timeReference};
        // Chunks are padded to an even length.
        at = body + size + (size & 1u);
    }
    return std::nullopt;
}

}  // namespace orvane::media
