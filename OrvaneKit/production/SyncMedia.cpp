/*
 * Supplies the default media answers that the synced camera export asks for. Each answer is a
 * lambda. They go to a media probe for duration, to bwfStart for the recording's start, and to
 * VideoMetadataReader for embedded timecode and for a fresh inspection.
 */
#include <cmath>

#include "analysis/VideoMetadataReader.h"
#include "platform/media/MediaInfo.h"
#include "production/SyncedCameraExport.h"
#include "soundalign/ProductionSync.h"

namespace orvane::ProductionSync {

SyncMedia mediaLayer() {
    // A file whose probe reports no duration answers 0, and exportSequence refuses 0 as a recorder
    // length.
    return {
        .duration = [](const std::string& path) { return media::probeMedia(path).duration.value_or(0); },
        .bwfStart = [](const std::string& path) { return bwfStart(path); },
        .timecodeSeconds = [](const std::string& path) -> std::optional<double> {
            const auto timecode = VideoMetadataReader::embeddedTimecode(path);
            // A clip with no embedded timecode gives nothing, and the export then places its
            // source start at 0.
            if (!timecode) return std::nullopt;
            return timecode->startSeconds();
        },
        .inspect = [](const std::string& path, const std::string& cardName) {
            return VideoMetadataReader::inspect(path, cardName);
        },
    };
}

}  // namespace orvane::ProductionSync
