// Cue files lie on camera cards beside the media and are read while the card copies; any bytes
// must come out as a cue or as no cue, and a cue must survive its own round trip.

#include "ingest/SidecarCue.h"
#include "platform/core/Error.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using orvane::IngestPipeline::SidecarCue;
    const auto cue = SidecarCue::decode(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!cue) return 0;
    std::string text;
    try {
        text = cue->encode();
    } catch (const orvane::Error&) {
        return 0;  // text that is not UTF-8 decodes but cannot be written back
    }
    const auto again = SidecarCue::decode(text);
    if (!again || again->encode() != text) std::abort();
    return 0;
}
