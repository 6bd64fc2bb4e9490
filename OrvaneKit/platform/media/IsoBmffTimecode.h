#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

#include "platform/media/ByteSource.h"

namespace orvane::media {

// The sample description of a timecode sample ('tmcd' or 'tc64' entry of the track's stsd box).
struct TimecodeSampleDescription {
    std::uint32_t format = 0;         // 'tmcd', 'tc64', or whatever else the entry says
    std::uint32_t flags = 0;          // bit 0: drop frame
    std::uint32_t timeScale = 0;      // units per second of frameDuration
    std::uint32_t frameDuration = 0;  // length of one timecode frame in timeScale units
    std::uint8_t frameQuanta = 0;     // frames in one second of timecode
};

// One sample of a timecode track as stored: its description, its first bytes and its time.
struct TimecodeSample {
    std::optional<TimecodeSampleDescription> description{};  // absent when the sample points at no entry
    std::array<std::uint8_t, 8> head{};
    std::size_t headSize = 0;        // how many of the first 8 bytes the sample and the file hold
    double presentationSeconds = 0;  // on the movie's timeline, edit list applied; NaN when unknown
};

// Our own reader of QuickTime and ISO-BMFF movies for their timecode tracks. Visits the samples of
// the movie's first timecode track (handler 'tmcd') in order, until `visit` returns true. Returns
// false when the movie has no timecode track. Throws orvane::Error (Orvane.Media, malformed) when the
// movie's box structure cannot be read, and the source's error when reading fails.
bool visitFirstTimecodeTrack(const ByteSource& source, const std::function<bool(const TimecodeSample&)>& visit);

}  // namespace orvane::media
