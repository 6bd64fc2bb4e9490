#include "ingest/FolderAnalysis.h"

#include <unistd.h>

#include <utility>
#include <vector>

#include "analysis/BestTakeRanker.h"
#include "analysis/PeopleBins.h"
#include "analysis/ShootWarnings.h"
#include "catalog/ShootCatalog.h"
#include "dailies/ViewingLook.h"
#include "model/ClipAnalysisMerge.h"
#include "platform/core/Error.h"

namespace orvane::IngestPipeline {

namespace {

// The file a pending clip is analysed from, when it can be read.
std::optional<std::filesystem::path> readableFile(const Url& url) {
    const auto path = url.path();
    if (!path || ::access(path->c_str(), R_OK) != 0) return std::nullopt;
    return std::filesystem::path(*path);
}

// The new analysis of a pending clip, with what the old clip already had that analysis cannot know.
VideoClip finishPending(const VideoClip& old, const DeferredOptions& options, const ClipAnalyzer& analyze,
                        const std::filesystem::path& thumbnails) {
    const Url viewing = old.viewingURL();
    const auto file = readableFile(viewing);
    if (!file) throw Error::failure("Reconnect or relink " + old.fileName + " before analysis.");

    // The analysis keeps where and how the file was copied as the offload recorded it.
    VideoClip analysed = analyze({.file = *file,
                                  .copy = old,
                                  .thumbnailsDirectory = thumbnails,
                                  .enableOnDeviceSpeech = options.speech,
                                  .transcriptLocale = options.locale,
                                  // Thumbnails are named by the id, so the clip keeps its own from the start.
                                  .clipID = old.id});

    // A companion was analysed in place of the camera file: measure the camera file itself.
    const Url playback = old.playbackURL();
    if (viewing != playback) ShootWarnings::inspectSource(analysed, playback.path().value_or(std::string()));

    VideoClip clip = mergedAnalysis(old, analysed, ClipAnalysis::full);
    ViewingLook::refreshThumbnails(clip);
    clip.analysisPending = std::nullopt;
    return clip;
}

}  // namespace

ShootSession analyzeDeferred(const ShootSession& input, const DeferredOptions& options) {
    const auto cancelled = [&] { return options.isCancelled && options.isCancelled(); };
    const ClipAnalyzer analyze = options.analyze ? options.analyze : ClipAnalyzer(analyzeSingleVideo);
    const std::filesystem::path thumbnails = options.thumbnailsDirectory ? *options.thumbnailsDirectory
                                                                         : ShootCatalog::thumbnailsDirectory();

    ShootSession shoot = input;
    for (VideoClip& clip : shoot.clips) {
        if (clip.analysisPending != true) continue;
        if (cancelled()) throw Cancelled();
        clip = finishPending(clip, options, analyze, thumbnails);
    }
    if (cancelled()) throw Cancelled();

    shoot.takeGroups = BestTakeRanker::rankAndGroup(shoot.clips);
    // The ranking rewrites decisions and ratings; the user's marks win over it on every clip, not
    // only the pending ones: pending clips may sit beside clips the user has already culled.
    for (std::size_t j = 0; j < shoot.clips.size() && j < input.clips.size(); ++j) {
        const VideoClip& before = input.clips[j];
        VideoClip& after = shoot.clips[j];
        if (before.decision != CullDecision::unmarked) {
            after.decision = before.decision;
            after.bin = before.bin;
        }
        if (before.starRating > 0) after.starRating = before.starRating;
    }

    shoot.recorderWarnings = ShootWarnings::recorderItems(shoot.recorderFiles.value_or(std::vector<Url>{}));
    PeopleBins::cluster(shoot);
    shoot.transcriptLocale = options.locale;
    return shoot;
}

}  // namespace orvane::IngestPipeline
