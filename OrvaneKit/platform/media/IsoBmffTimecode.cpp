/*
 * Parses a QuickTime or ISO-BMFF box tree far enough to list the samples of its first timecode
 * track. readMovieBox scans the top-level boxes on the ByteSource and loads the moov payload into
 * memory; everything after works on Span views into that buffer, which must outlive them.
 * visitTrack joins the sample tables: chunk offsets and stsc say where each sample lies, stsz
 * gives its size, stts its duration, and the edit list its shift onto the movie timeline. Any read
 * outside a box throws a malformed error.
 */
#include "platform/media/IsoBmffTimecode.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "platform/media/MediaError.h"
#include "platform/media/MediaInfo.h"

namespace orvane::media {

namespace {

// The movie header is read whole; anything larger is not a movie we can sensibly hold.
constexpr std::uint64_t maxMovieBoxSize = 256ull << 20;
// Timecode tracks hold a sample or a handful; this bounds a forged sample count.
constexpr std::uint64_t maxVisitedSamples = 1'000'000;

[[noreturn]] void malformed(const std::string& what) {
    throw mediaError(MediaErrorCode::malformed, "The movie's structure is damaged (" + what + ").");
}

std::uint32_t be32(const std::uint8_t* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | std::uint32_t(p[3]);
}
std::uint64_t be64(const std::uint8_t* p) { return (std::uint64_t(be32(p)) << 32) | be32(p + 4); }

// A view of one box's payload inside the movie box bytes.
struct Span {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;

    // Checks offset first so that size - offset cannot wrap; offset + count is never formed, so a
    // huge count cannot overflow either.
    bool has(std::size_t offset, std::size_t count) const { return offset <= size && count <= size - offset; }
    std::uint32_t u32(std::size_t offset) const {
        if (!has(offset, 4)) malformed("short box");
        return be32(data + offset);
    }
    std::uint64_t u64(std::size_t offset) const {
        if (!has(offset, 8)) malformed("short box");
        return be64(data + offset);
    }
    std::uint8_t u8(std::size_t offset) const {
        if (!has(offset, 1)) malformed("short box");
        return data[offset];
    }
};

struct Box {
    std::uint32_t type = 0;
    Span payload;
};

// The child boxes of a container payload, in order.
std::vector<Box> children(Span container) {
    std::vector<Box> boxes;
    std::size_t at = 0;
    while (container.size - at >= 8) {
        std::uint64_t size = be32(container.data + at);
        const std::uint32_t type = be32(container.data + at + 4);
        std::size_t header = 8;
        // Size 1 means a 64-bit size follows the type, making the header 16 bytes; size 0 means
        // the box runs to the end of its container.
        if (size == 1) {
            if (container.size - at < 16) malformed("short box header");
            size = be64(container.data + at + 8);
            header = 16;
        } else if (size == 0) {
            size = container.size - at;
        }
        // A size smaller than its own header, or one that reaches past the container, throws, so
        // every payload Span lies inside its parent.
        if (size < header || size > container.size - at) malformed("box size");
        boxes.push_back({type, Span{container.data + at + header, static_cast<std::size_t>(size - header)}});
        at += static_cast<std::size_t>(size);
    }
    return boxes;
}

std::optional<Span> child(Span container, std::uint32_t type) {
    for (const Box& b : children(container))
        if (b.type == type) return b.payload;
    return std::nullopt;
}

// Finds the top-level movie box and reads it into memory.
std::vector<std::uint8_t> readMovieBox(const ByteSource& source) {
    const std::uint64_t end = source.size();
    std::uint64_t at = 0;
    while (end - at >= 8) {
        std::array<std::uint8_t, 16> header{};
        const std::size_t got = source.readAt(at, std::span(header.data(), static_cast<std::size_t>(std::min<std::uint64_t>(16, end - at))));
        if (got < 8) malformed("short box header");
        std::uint64_t size = be32(header.data());
        const std::uint32_t type = be32(header.data() + 4);
        std::uint64_t headerSize = 8;
        if (size == 1) {
            if (got < 16) malformed("short box header");
            size = be64(header.data() + 8);
            headerSize = 16;
        } else if (size == 0) {
            size = end - at;
        }
        if (size < headerSize || size > end - at) malformed("box size");
        if (type == fourCC("moov")) {
            const std::uint64_t payload = size - headerSize;
            if (payload > maxMovieBoxSize) malformed("movie box too large");
            std::vector<std::uint8_t> bytes(static_cast<std::size_t>(payload));
            if (source.readAt(at + headerSize, bytes) != bytes.size()) malformed("short movie box");
            return bytes;
        }
        at += size;
    }
    malformed("no movie box");
}

std::vector<TimecodeSampleDescription> descriptions(Span stsd) {
    std::vector<TimecodeSampleDescription> list;
    // The stsd payload is version and flags (4 bytes), an entry count (4), then entries that each
    // start with their own size.
    const std::uint32_t count = stsd.u32(4);
    std::size_t at = 8;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t size = stsd.u32(at);
        // has() keeps the whole entry, not just its header, inside stsd, so the field reads and
        // the step to the next entry stay in bounds.
        if (size < 8 || !stsd.has(at, size)) malformed("sample description size");
        TimecodeSampleDescription d;
        d.format = stsd.u32(at + 4);
        // size, format, 6 reserved, data reference index, 4 reserved, then the timecode fields.
        if ((d.format == fourCC("tmcd") || d.format == fourCC("tc64")) && size >= 34) {
            d.flags = stsd.u32(at + 20);
            d.timeScale = stsd.u32(at + 24);
            d.frameDuration = stsd.u32(at + 28);
            d.frameQuanta = stsd.u8(at + 32);
        }
        // Every entry is pushed, even with its fields left at 0, so that stsc's 1-based
        // description indices still line up.
        list.push_back(d);
        at += size;
    }
    return list;
}

struct EditMapping {
    double emptySeconds = 0;      // empty edits before the first real one, in seconds
    std::int64_t mediaStart = 0;  // media time where the first real edit begins
};

std::optional<EditMapping> editMapping(Span trak, std::uint32_t movieTimeScale) {
    const auto edts = child(trak, fourCC("edts"));
    if (!edts) return std::nullopt;
    const auto elst = child(*edts, fourCC("elst"));
    if (!elst) return std::nullopt;
    const std::uint8_t version = elst->u8(0);
    const std::uint32_t count = elst->u32(4);
    // Version 1 entries hold a 64-bit duration and media time plus a 4-byte rate (20 bytes);
    // version 0 entries hold 32-bit ones (12 bytes).
    const std::size_t entrySize = version == 1 ? 20 : 12;
    EditMapping mapping;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t at = 8 + static_cast<std::size_t>(i) * entrySize;
        const std::uint64_t duration = version == 1 ? elst->u64(at) : elst->u32(at);
        const std::int64_t mediaTime = version == 1 ? static_cast<std::int64_t>(elst->u64(at + 8))
                                                    : static_cast<std::int32_t>(elst->u32(at + 4));
        // Media time -1 marks an empty edit, whose duration in movie time-scale units is added as
        // lead-in; for example, 300 at scale 600 adds 0.5 s.
        if (mediaTime == -1) {
            mapping.emptySeconds += movieTimeScale ? static_cast<double>(duration) / movieTimeScale
                                                   : std::numeric_limits<double>::quiet_NaN();
            continue;
        }
        // Only the first real edit is used; later edits do not affect the mapping.
        mapping.mediaStart = mediaTime;
        return mapping;
    }
    return mapping;
}

bool isTimecodeTrack(Span trak) {
    const auto mdia = child(trak, fourCC("mdia"));
    if (!mdia) return false;
    const auto hdlr = child(*mdia, fourCC("hdlr"));
    return hdlr && hdlr->has(8, 4) && hdlr->u32(8) == fourCC("tmcd");
}

void visitTrack(const ByteSource& source, Span trak, std::uint32_t movieTimeScale,
                const std::function<bool(const TimecodeSample&)>& visit) {
    // isTimecodeTrack already found mdia in this track, so this dereference holds.
    const Span mdia = *child(trak, fourCC("mdia"));
    const auto mdhd = child(mdia, fourCC("mdhd"));
    if (!mdhd) malformed("no media header");
    // A version 1 mdhd has 64-bit creation and modification times, which move the time scale from
    // offset 12 to offset 20.
    const std::uint32_t mediaTimeScale = mdhd->u8(0) == 1 ? mdhd->u32(20) : mdhd->u32(12);
    const auto minf = child(mdia, fourCC("minf"));
    const auto stbl = minf ? child(*minf, fourCC("stbl")) : std::nullopt;
    if (!stbl) malformed("no sample table");
    const auto stsd = child(*stbl, fourCC("stsd"));
    const auto stts = child(*stbl, fourCC("stts"));
    const auto stsc = child(*stbl, fourCC("stsc"));
    const auto stsz = child(*stbl, fourCC("stsz"));
    auto chunkOffsets = child(*stbl, fourCC("stco"));
    // stco holds 32-bit chunk offsets; co64, with 64-bit ones, is used only when stco is absent.
    const bool wideOffsets = !chunkOffsets;
    if (!chunkOffsets) chunkOffsets = child(*stbl, fourCC("co64"));
    if (!stsd || !stts || !stsc || !stsz || !chunkOffsets) malformed("incomplete sample table");

    const std::vector<TimecodeSampleDescription> entries = descriptions(*stsd);
    const std::optional<EditMapping> edits = editMapping(trak, movieTimeScale);

    const std::uint32_t uniformSize = stsz->u32(4);
    // In stsz, the uniform size sits at offset 4 (0 means per-sample sizes from offset 12) and the
    // count at offset 8; the cap bounds the loop whatever the count says.
    const std::uint64_t sampleCount = std::min<std::uint64_t>(stsz->u32(8), maxVisitedSamples);
    const std::uint32_t chunkCount = chunkOffsets->u32(4);
    const std::uint32_t stscCount = stsc->u32(4);
    const std::uint32_t sttsCount = stts->u32(4);

    std::uint64_t sample = 0;
    std::uint32_t sttsEntry = 0;
    // sttsLeft counts the samples still covered by the current stts entry (pairs of count and
    // delta, 8 bytes each, from offset 8).
    std::uint32_t sttsLeft = sttsCount ? stts->u32(8) : 0;
    std::int64_t mediaTime = 0;
    std::uint32_t stscEntry = 0;
    // Chunks are numbered from 1; the stsc entry in force is the last one whose first chunk is at
    // or below this chunk, so entries starting at chunks 1 and 5 give chunk 4 the first entry.
    for (std::uint32_t chunk = 1; chunk <= chunkCount && sample < sampleCount; ++chunk) {
        while (stscEntry + 1 < stscCount && stsc->u32(8 + (stscEntry + 1) * 12ull) <= chunk) ++stscEntry;
        // An empty stsc, or a first entry that starts after chunk 1, throws.
        if (stscCount == 0 || stsc->u32(8 + stscEntry * 12ull) > chunk) malformed("sample-to-chunk table");
        const std::uint32_t perChunk = stsc->u32(8 + stscEntry * 12ull + 4);
        const std::uint32_t descriptionIndex = stsc->u32(8 + stscEntry * 12ull + 8);
        // Samples in a chunk lie back to back from the chunk offset, so offset advances by each
        // sample's size.
        std::uint64_t offset = wideOffsets ? chunkOffsets->u64(8 + (chunk - 1) * 8ull) : chunkOffsets->u32(8 + (chunk - 1) * 4ull);
        for (std::uint32_t k = 0; k < perChunk && sample < sampleCount; ++k, ++sample) {
            const std::uint32_t size = uniformSize ? uniformSize : stsz->u32(12 + sample * 4);
            TimecodeSample s;
            // Description indices are 1-based; an index out of range leaves description empty.
            if (descriptionIndex >= 1 && descriptionIndex <= entries.size()) s.description = entries[descriptionIndex - 1];
            const std::size_t want = std::min<std::size_t>(8, size);
            // Reads at most the first 8 bytes; a sample starting past the end of the source gets
            // headSize 0, and a short read reports fewer bytes.
            s.headSize = offset <= source.size() ? source.readAt(offset, std::span(s.head.data(), want)) : 0;

            const double nan = std::numeric_limits<double>::quiet_NaN();
            // With an edit list, time = lead-in + (mediaTime − mediaStart) / scale; for example,
            // lead-in 0.5, mediaStart 1200, mediaTime 1800 and scale 600 give 1.5 s.
            if (mediaTimeScale == 0) s.presentationSeconds = nan;
            else if (!edits) s.presentationSeconds = static_cast<double>(mediaTime) / mediaTimeScale;
            else
                s.presentationSeconds =
                    edits->emptySeconds + (static_cast<double>(mediaTime) - static_cast<double>(edits->mediaStart)) / mediaTimeScale;
            if (visit(s)) return;

            offset += size;
            while (sttsLeft == 0 && sttsEntry + 1 < sttsCount) sttsLeft = stts->u32(8 + (++sttsEntry) * 8ull);
            // Exhausted stts entries are skipped above, then this sample's delta is added: entries
            // (2, 100) and (1, 50) give samples 0 to 2 the media times 0, 100 and 200.
            if (sttsLeft > 0) {
                --sttsLeft;
                mediaTime += stts->u32(8 + sttsEntry * 8ull + 4);
            }
        }
    }
}

}  // namespace

bool visitFirstTimecodeTrack(const ByteSource& source, const std::function<bool(const TimecodeSample&)>& visit) {
    const std::vector<std::uint8_t> movie = readMovieBox(source);
    const Span moov{movie.data(), movie.size()};
    std::uint32_t movieTimeScale = 0;
    // Without mvhd the movie time scale stays 0, which makes any empty-edit lead-in NaN.
    if (const auto mvhd = child(moov, fourCC("mvhd"))) movieTimeScale = mvhd->u8(0) == 1 ? mvhd->u32(20) : mvhd->u32(12);
    for (const Box& b : children(moov)) {
        if (b.type != fourCC("trak") || !isTimecodeTrack(b.payload)) continue;
        // Only the first timecode track is visited, and true is returned whether or not the
        // visitor stopped early.
        visitTrack(source, b.payload, movieTimeScale, visit);
        return true;
    }
    return false;
}

}  // namespace orvane::media
