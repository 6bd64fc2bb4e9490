#include "analysis/VideoMetadataReader.h"
#include "export/NLEProjectExporter.h"
#include "platform/core/Error.h"
#include "platform/media/MediaInfo.h"

namespace orvane::NLEProjectExporter {

std::optional<std::string> mediaTimecode(const std::string& path) {
    media::MediaInfo info;
    try {
        info = media::probeMedia(path);
    } catch (const Error&) {
        return std::nullopt;  // not media we can open: the clip keeps what it has
    }
    if (info.videoTracks.empty()) return std::nullopt;
    try {
        if (const auto timecode = VideoMetadataReader::embeddedTimecode(path)) return timecode->label();
    } catch (const Error&) {
        // An unreadable timecode track counts as none.
    }
    return std::string("00:00:00:00");
}

}  // namespace orvane::NLEProjectExporter
