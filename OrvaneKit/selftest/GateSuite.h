#pragma once

#include "model/VideoClip.h"
#include "selftest/SelfTestReporter.h"

#include <filesystem>

namespace orvane::selftest {

// The quality-gate suite: fourteen checks on fixtures it writes into `folder`. `clip` is an
// analysed clip it copies, never changes. Throws when a fixture cannot be made.
void gateSuite(const VideoClip& clip, const std::filesystem::path& folder, const CheckFunction& check);

// The small H.264 movie of static stripes the picture checks read; with `faults`, frame 18 is left
// out, frames 54 to 69 carry a dark block at the top edge and frames from 80 on travelling bands.
void writeGateMovie(const std::filesystem::path& file, bool faults);

// Overwrites the payload of the first media atom of `source` with 0xFF and writes the result to
// `target`: the container stays intact, the pictures cannot be decoded.
void writeDamagedPayload(const std::filesystem::path& source, const std::filesystem::path& target);

}  // namespace orvane::selftest
