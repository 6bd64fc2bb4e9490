/*
 * Runs the deferred-analysis step on the relinked shoot and checks that analysis keeps what the
 * resumed shoot already had: clip IDs in order, the relinked playback file, both verification
 * flags and the card verifications. It then writes a sidecar cue beside a card file and analyses a
 * single copied clip, checking that the transcript and eye-line score come from that cue. The
 * result lands in state.analysed, which the export and backup steps read next. resolvedPath is the
 * shared way these checks compare file paths.
 */
#include "ingest/FolderAnalysis.h"
#include "ingest/IngestPipeline.h"
#include "ingest/SidecarCue.h"
#include "platform/core/Url.h"
#include "selftest/WorkflowSuite.h"

#include <algorithm>

namespace orvane::selftest::workflow {

// weakly_canonical resolves symlinks and relative parts for the existing prefix of the path; if it
// reports an error the input is used as given, and lexically_normal then drops "." and ".." so two
// spellings of one file compare equal.
fs::path resolvedPath(const fs::path& path) {
    std::error_code error;
    const fs::path canonical = fs::weakly_canonical(path, error);
    return (error ? path : canonical).lexically_normal();
}

namespace {

// Keeps clip order, so comparing two lists with == checks both which IDs are present and their
// order.
std::vector<Uuid> ids(const ShootSession& shoot) {
    std::vector<Uuid> list;
    for (const VideoClip& clip : shoot.clips) list.push_back(clip.id);
    return list;
}

}  // namespace

void deferredAnalysis(State& state, Reporter& reporter) {
    // Speech is off and the locale is fr-FR; later steps read state.analysed, so this must run
    // after repairAndRelink has filled state.relinked.
    state.analysed = IngestPipeline::analyzeDeferred(state.relinked, {.speech = false, .locale = "fr-FR"});
    const auto& clips = state.analysed.clips;
    // The bound check comes before indexing because clipIndex is set by the repair step; an empty
    // playback path counts as a failure.
    const auto playsRelinked = [&] {
        if (state.clipIndex >= clips.size()) return false;
        const auto path = clips[state.clipIndex].playbackURL().path();
        return path && resolvedPath(*path) == resolvedPath(state.root / "Relocated" / "renamed.mov");
    };
    reporter.check("Deferred analysis preserves clip IDs, media links and original verification",
                   ids(state.analysed) == ids(state.resumed) && playsRelinked() &&
                       std::all_of(clips.begin(), clips.end(),
                                   [](const VideoClip& c) {
                                       // Analysis must clear the pending mark on each clip without
                                       // dropping either copy's verification from the offload.
                                       return c.analysisPending != true && c.primaryVerified && c.backupVerified;
                                   }) &&
                       state.analysed.cardVerifications == state.resumed.cardVerifications);

    // The cue is encoded and written only beside A.mov on the card, so the values below can come
    // from nowhere but the card side.
    const IngestPipeline::SidecarCue cue{.transcript = "A line from the script supervisor", .eyeLineOverride = 82};
    writePlain(state.card / "A.slate.json", cue.encode());
    // A clip record as the offload hands it over mid-copy: only the primary copy is verified and
    // nothing is set on the backup.
    VideoClip copied;
    copied.sourceURL = Url::fileURL((state.card / "A.mov").string());
    copied.primaryCopyURL = Url::fileURL((state.primaryRoll / "A.mov").string());
    copied.relativeCardPath = "A.mov";
    copied.cardName = "Card";
    copied.primaryVerified = true;
    const VideoClip clip = IngestPipeline::analyzeSingleVideo({.file = state.primaryRoll / "A.mov",
                                                               .copy = copied,
                                                               .cardFile = state.card / "A.mov",
                                                               .thumbnailsDirectory = state.root,
                                                               .enableOnDeviceSpeech = false,
                                                               .transcriptLocale = "en-US"});
    // Both values must equal those written in the cue: the supervisor's line and the override of
    // 82.
    reporter.check("Analysis during offload reads the script cue before its destination copy arrives",
                   clip.audio.transcript == "A line from the script supervisor" &&
                       clip.visual.eyeLineStabilityScore == 82);
}

}  // namespace orvane::selftest::workflow
