/*
 * Exports one-clip shoots to every project target and reads the written files back, checking that
 * sequence size and rate, timecode, clip inclusion and handles come out as expected. All sequences
 * run at 25 fps and 1920×1080, so times turn into frames by multiplying by 25. The clip is a copy
 * of the analysed one and gets its cull fields set here; the final version, with trims and rating,
 * is left in state.kept for the backup step.
 */
#include "export/NLEProjectExporter.h"
#include "framerate/FrameRate.h"
#include "platform/core/Url.h"
#include "platform/fs/FileContents.h"
#include "selftest/FixtureMovies.h"
#include "selftest/WorkflowSuite.h"

#include <algorithm>
#include <unistd.h>

namespace orvane::selftest::workflow {
namespace {

// A fresh ID and creation time each call, so separate exports never share a shoot identity.
ShootSession oneClipShoot(const std::string& name, const VideoClip& clip) {
    return {.id = Uuid::random(), .name = name, .createdAt = Date::now(), .clips = {clip}};
}

// Garbage clips are left out, so only a clip that counts as kept reaches the sequence.
NLEExportOptions exportOptions(bool trim, std::int64_t handles) {
    return {.trimToCleanInOut = trim,
            .stackAlternatesOnUpperTracks = true,
            .includeGarbageInRejectBin = false,
            .includeCrewCommentMarkers = true,
            .sequenceFPS = 25,
            .handleFrames = handles,
            .sequenceWidth = 1920,
            .sequenceHeight = 1080};
}

// Throws if any written URL has no file path, rather than skipping it, so a check can never pass
// on only some of the files.
std::vector<std::string> writtenTexts(const NLEProjectExporter::NLEExportResult& result) {
    std::vector<std::string> texts;
    for (const Url& url : result.writtenURLs) {
        const auto path = url.path();
        if (!path) throw Error::failure("Cannot read the exported project " + url.text + ".");
        texts.push_back(FileSystem::readContents(*path));
    }
    return texts;
}

// True when one single file contains every part; parts spread over different files do not count.
bool someText(const std::vector<std::string>& texts, std::initializer_list<std::string_view> parts) {
    return std::any_of(texts.begin(), texts.end(), [&](const std::string& text) {
        return std::all_of(parts.begin(), parts.end(),
                           [&](std::string_view part) { return text.find(part) != std::string::npos; });
    });
}

bool noText(const std::vector<std::string>& texts, std::string_view part) {
    return !someText(texts, {part});
}

}  // namespace

void exports(State& state, Reporter& reporter) {
    if (state.clipIndex >= state.analysed.clips.size()) fail("Missing test clip.");
    // Out of focus but manually kept, at 25 fps and 1 s long, so its full length is 25 frames and
    // cleanOut 1 is the end.
    VideoClip kept = state.analysed.clips[state.clipIndex];
    kept.flags = {QualityFlag::outOfFocus};
    kept.bin = ShotBin::bRoll;
    kept.decision = CullDecision::keep;
    kept.width = 1920;
    kept.height = 1080;
    kept.fps = 25;
    kept.duration = 1;
    kept.cleanOut = 1;

    const auto keep = NLEProjectExporter::exportProject(oneClipShoot("Keep", kept), NLETarget::all,
                                                        state.root / "Export", exportOptions(true, 0));
    reporter.check("Manual Keep includes a flagged clip in kept-only export",
                   !kept.isGarbage() && keep.sequenceClipCount == 1);
    const auto keepTexts = writtenTexts(keep);
    // One file must carry the FCPXML-style size and a frame duration of 100/2500 s (1/25 s), and
    // one must carry the Premiere-style width and a timebase of 25.
    reporter.check("Matched sequence dimensions and rate reach both project formats",
                   someText(keepTexts, {"width=\"1920\" height=\"1080\"", "frameDuration=\"100/2500s\""}) &&
                       someText(keepTexts, {"<width>1920</width>", "<timebase>25</timebase>"}));

    // The fixture movie written here is the file the relinked playback URL points at; the check
    // below requires it to exist and be readable.
    const fs::path movie = state.root / "no-timecode.mov";
    gateMovie(movie, false);
    VideoClip timecodeClip = kept;
    timecodeClip.relinkedURL = Url::fileURL(movie.string());
    // The clip still claims a start timecode, yet the exports must show a zero start and neither
    // form of this time.
    timecodeClip.startTimecode = "14:09:01:00";
    const auto relink = NLEProjectExporter::exportProject(oneClipShoot("Relink", timecodeClip), NLETarget::all,
                                                          state.root / "Relink", exportOptions(true, 0));
    const auto relinkTexts = writtenTexts(relink);
    const auto playback = timecodeClip.playbackURL().path();
    reporter.check("A source with no timecode track exports a zero start that editors can relink",
                   playback && ::access(playback->c_str(), R_OK) == 0 && fs::is_regular_file(*playback) &&
                       someText(relinkTexts, {"<asset ", "start=\"0s\""}) &&
                       someText(relinkTexts, {"<string>00:00:00:00</string>"}) && noText(relinkTexts, "14:09:01") &&
                       noText(relinkTexts, "start=\"1273"));

    // At 25 fps the trims fall on frames 5 and 20; two handle frames widen this to 3 and 22, which
    // is 19 frames, or 1900/2500 s.
    kept.cleanIn = 0.2;
    kept.cleanOut = 0.8;
    kept.starRating = 4;
    // exportFrames works from the clip and options alone; the trims on kept itself stay 0.2 and
    // 0.8 after it runs.
    const auto twoHandles = NLEProjectExporter::exportFrames(kept, exportOptions(true, 2));
    const auto handles = NLEProjectExporter::exportProject(oneClipShoot("Handles", kept), NLETarget::all,
                                                           state.root / "Export", exportOptions(true, 2));
    const auto handlesTexts = writtenTexts(handles);
    reporter.check("Export handles reach FCPXML and Premiere without changing saved trims",
                   twoHandles.lower == 3 && twoHandles.upper == 22 &&
                       someText(handlesTexts, {"duration=\"1900/2500s\""}) &&
                       someText(handlesTexts, {"<in>3</in>", "<out>22</out>"}));
    // A hundred handle frames would reach past both ends, so the range is clamped to the clip's 0
    // to 25 frames.
    const auto wide = NLEProjectExporter::exportFrames(kept, exportOptions(true, 100));
    reporter.check("Handles stop at source boundaries", wide.lower == 0 && wide.upper == 25);
    // With trimming off, the range is the whole clip whatever the handle count.
    const auto full = NLEProjectExporter::exportFrames(kept, exportOptions(false, 100));
    reporter.check("Full-length export ignores handles", full.lower == 0 && full.upper == 25);
    // Moved out last, so the backup step receives the trims and rating set here.
    state.kept = std::move(kept);
}

}  // namespace orvane::selftest::workflow
