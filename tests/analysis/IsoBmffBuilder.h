/*
 * Builds QuickTime movie bytes in memory. be writes big-endian integers, and box and fullBox wrap
 * a payload with its size header. movie lays out ftyp, then one mdat holding every sample, then
 * moov with a trak per track whose sample tables point back into mdat. Sample offsets are taken
 * while mdat is assembled, so ftyp and mdat must come before moov in the output.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Hand-built QuickTime movies holding timecode tracks, for the box reader's tests and fuzz seeds.
namespace orvane::testing::isobmff {

// Keeps only the low `width` bytes, most significant first: be(600, 4) gives 00 00 02 58.
inline std::string be(std::uint64_t value, int width) {
    std::string out;
    for (int i = width - 1; i >= 0; --i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
    return out;
}

// The 8 counts the four-byte size field and a four-character type, so the size covers the whole
// box.
inline std::string box(const std::string& type, const std::string& payload) { return be(8 + payload.size(), 4) + type + payload; }
// The four zero bytes are version 0 and flags 0.
inline std::string fullBox(const std::string& type, const std::string& payload) { return box(type, std::string(4, '\0') + payload); }

struct Description {
    std::string format = "tmcd";
    std::uint32_t flags = 0;
    std::uint32_t timeScale = 25;
    std::uint32_t frameDuration = 1;
    std::uint8_t quanta = 25;
};

struct Sample {
    std::string bytes;        // the stored sample
    // A 1-based index into the track's descriptions, written into that sample's stsc entry.
    std::uint32_t description = 1;
    std::uint32_t duration = 25;  // media time units
};

struct Track {
    std::string handler = "tmcd";
    std::uint32_t mediaTimeScale = 25;
    std::optional<std::uint32_t> emptyEdit{};  // movie time units (600 a second) before the track starts
    std::vector<Description> descriptions{Description{}};
    std::vector<Sample> samples{};
};

inline std::string tmcdValue(std::uint32_t frames) { return be(frames, 4); }
inline std::string tc64Value(std::uint64_t frames) { return be(frames, 8); }

// ftyp, mdat with every sample, then moov; each sample is a chunk of its own.
inline std::string movie(const std::vector<Track>& tracks) {
    std::string out = box("ftyp", std::string("qt  ") + be(0, 4) + "qt  ");
    std::string data;
    std::vector<std::vector<std::uint64_t>> offsets;
    // Offsets are absolute from the file start: the 20-byte ftyp is followed by mdat's 8-byte
    // header, so the first sample sits at 28.
    const std::uint64_t dataStart = out.size() + 8;
    for (const Track& t : tracks) {
        offsets.emplace_back();
        for (const Sample& s : t.samples) {
            offsets.back().push_back(dataStart + data.size());
            data += s.bytes;
        }
    }
    out += box("mdat", data);

    // Movie time scale 600 a second and duration 600; the 80 zero bytes fill the rest of the
    // header.
    std::string moov = fullBox("mvhd", be(0, 4) + be(0, 4) + be(600, 4) + be(600, 4) + std::string(80, '\0'));
    for (std::size_t k = 0; k < tracks.size(); ++k) {
        const Track& t = tracks[k];
        std::string stsd = be(t.descriptions.size(), 4);
        for (const Description& d : t.descriptions)
            stsd += box(d.format, std::string(6, '\0') + be(1, 2) + be(0, 4) + be(d.flags, 4) + be(d.timeScale, 4) +
                                      be(d.frameDuration, 4) + static_cast<char>(d.quanta) + '\0');
        // stsz's leading zero says sizes are listed per sample. stts and stsc get one entry per
        // sample because each sample is its own chunk.
        std::string stts = be(t.samples.size(), 4), stsc = be(t.samples.size(), 4), stsz = be(0, 4) + be(t.samples.size(), 4),
                    stco = be(t.samples.size(), 4);
        for (std::size_t i = 0; i < t.samples.size(); ++i) {
            stts += be(1, 4) + be(t.samples[i].duration, 4);
            // Chunk i+1 holds one sample and uses that sample's description.
            stsc += be(i + 1, 4) + be(1, 4) + be(t.samples[i].description, 4);
            stsz += be(t.samples[i].bytes.size(), 4);
            stco += be(offsets[k][i], 4);
        }
        const std::string stbl = box("stbl", fullBox("stsd", stsd) + fullBox("stts", stts) + fullBox("stsc", stsc) +
                                                 fullBox("stsz", stsz) + fullBox("stco", stco));
        const std::string mdia = box("mdia", fullBox("mdhd", be(0, 4) + be(0, 4) + be(t.mediaTimeScale, 4) + be(0, 4) + be(0, 4)) +
                                                 fullBox("hdlr", be(0, 4) + t.handler + std::string(12, '\0')) +
                                                 box("minf", stbl));
        std::string edts;
        // Two edits: an empty one lasting emptyEdit movie units (media time 0xFFFFFFFF, rate 1.0
        // as 0x10000), then 600 units from media time 0. So emptyEdit 1200 starts the track two
        // seconds in.
        if (t.emptyEdit)
            edts = box("edts", fullBox("elst", be(2, 4) + be(*t.emptyEdit, 4) + be(0xFFFFFFFF, 4) + be(0x10000, 4) + be(600, 4) +
                                                   be(0, 4) + be(0x10000, 4)));
        moov += box("trak", fullBox("tkhd", std::string(80, '\0')) + edts + mdia);
    }
    return out + box("moov", moov);
}

}  // namespace orvane::testing::isobmff
