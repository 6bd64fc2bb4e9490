#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "analysis/VideoMetadataReader.h"
#include "model/SyncMatch.h"
#include "model/VideoClip.h"
#include "platform/core/Url.h"

namespace orvane::ProductionSync {

// What sound sync asks of the file system and the media layer. Each may throw; the error ends the call.
struct AlignMedia {
    std::function<bool(const std::string& path)> readable;
    // Length in seconds.
    std::function<double(const std::string& path)> duration;
    std::function<std::optional<double>(const std::string& path)> bwfStart;
    std::function<std::optional<VideoMetadataReader::EmbeddedTimecode>(const std::string& path)> timecode;
    // The whole file's loudness curve.
    std::function<std::vector<float>(const std::string& path)> envelope;
};

// The real file system and media layer.
AlignMedia alignMedia();

// For each camera clip, the recorder file that holds its sound and where the clip starts in it:
// by embedded timecode against the Broadcast WAV start when both exist and overlap (across
// midnight too), else by loudness curves. At most one match per clip, in clip order; a runner-up
// within 0.07 of the winner leaves the winner unapproved, and so does a better match of another
// clip of the same camera in the same stretch of the recording (approveOnePerStretch). Throws "Reconnect or add a readable
// recorder WAV." when no recorder is usable, any media error unchanged, and orvane::Cancelled
// when `isCancelled` says so before a clip.
std::vector<SyncMatch> align(const std::vector<VideoClip>& clips, const std::vector<Url>& sounds,
                             const std::function<bool()>& isCancelled = {}, const AlignMedia& media = alignMedia());

// One camera rolls one clip at a time, so two of its clips never both sound in the same stretch of
// a recording: retakes of one line have alike loudness curves, and a recording can match several.
// Where matches of clips of one camera (one card and camera label) overlap in one recorder file,
// only the best score may stay approved; the others, and all of them when the best scores tie, are
// left for the user to confirm. Manual matches and matches of clips not in `clips` are left as they are.
void approveOnePerStretch(std::vector<SyncMatch>& matches, const std::vector<VideoClip>& clips);

}  // namespace orvane::ProductionSync
