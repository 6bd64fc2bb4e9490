#pragma once

#include "model/VideoClip.h"
#include "selftest/SelfTestReporter.h"

#include <filesystem>

namespace orvane::selftest {

// The quality-gate suite: fourteen checks on fixtures it writes into `folder`. `clip` is an
// analysed clip it copies, never changes. Throws when a fixture cannot be made.
void gateSuite(const VideoClip& clip, const std::filesystem::path& folder, const CheckFunction& check);

// Overwrites the payload of the first media atom of `source` with 0xFF and writes the result to
// `target`: the container stays intact, the pictures cannot be decoded.
void writeDamagedPayload(const std::filesystem::path& source, const std::filesystem::path& target);

}  // namespace orvane::selftest
