#pragma once

#include <filesystem>
#include <functional>

#include "model/VideoClip.h"

namespace orvane::ProxyWriter {

struct Options {
    // ProRes 422 Proxy in QuickTime when true, HEVC in MPEG-4 when false.
    bool proRes = true;
    // Without ProRes: H.264 in MPEG-4 in place of HEVC, for players that decode no HEVC (browsers).
    bool h264 = false;
    // Burn the running source timecode in.
    bool stamp = false;
    // Polled between packets; true ends the call with orvane::Cancelled.
    std::function<bool()> isCancelled{};
};

// Transcodes the clip's viewing movie into a daily at `destination` through a staging file beside
// it, flushed and moved into place only if nothing is there yet. On return the daily exists; on
// failure neither the daily nor the staging file does, and an existing destination is untouched.
// Throws orvane::Error (the user's sentence, Orvane.Offload code 8, or the system's error) or
// orvane::Cancelled.
void write(const VideoClip& clip, const std::filesystem::path& destination, const Options& options);

}  // namespace orvane::ProxyWriter
