#pragma once

#include <filesystem>

namespace orvane::selftest {

// The small synthetic camera movie of the picture checks: QuickTime, H.264, 192 × 128, 24 frames
// per second, 120 frames of static 12-row stripes (153 and 145), no audio and no timecode track.
// With `faults`: frame 18 is left out, frames 54 to 69 carry a dark block (25) in rows 0 to 9,
// columns 40 to 89, and from frame 80 on travelling bands add 30 × sin(0.8 n + 0.24 r).
// Throws the movie writer's error.
void gateMovie(const std::filesystem::path& file, bool faults);

}  // namespace orvane::selftest
