#pragma once

#include "platform/media/FrameMovieWriter.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

namespace orvane::selftest {

using FrameWriterFactory =
    std::function<std::unique_ptr<media::FrameMovieWriter>(const std::filesystem::path&, const media::FrameMovieSettings&)>;

// Where a fixture movie writer gets its frame writer, and how long one frame may wait for the
// encoder to take more (each writer has its own limit when none is given). Tests put a writer with
// faults and a short limit here.
struct FrameWriting {
    FrameWriterFactory makeWriter = media::makeFrameMovieWriter;
    std::optional<std::chrono::milliseconds> stallDeadline{};
};

// Polls every millisecond until `writer` has room for a frame. False when `limit` passes first, or,
// with `whileWriting`, as soon as the writer stops writing without room.
bool waitForRoom(const media::FrameMovieWriter& writer, std::chrono::milliseconds limit, bool whileWriting);

// The small synthetic camera movie of the picture checks: QuickTime, H.264, 192 × 128, 24 frames
// per second, 120 frames of static 12-row stripes (153 and 145), no audio and no timecode track.
// With `faults`: frame 18 is left out, frames 54 to 69 carry a dark block (25) in rows 0 to 9,
// columns 40 to 89, and from frame 80 on travelling bands add 30 × sin(0.8 n + 0.24 r).
// Throws the writer's error, or one of the fixture's own sentences when the writer gives none; a
// writer that has no room for a frame for 10 s is a stalled encoder.
void gateMovie(const std::filesystem::path& file, bool faults, const FrameWriting& writing = {});

}  // namespace orvane::selftest
