/*
 * Checks the roll reverification, repair and relink steps on the resumed shoot. The mirror roll is
 * damaged (A.mov changed, C.mov removed), its copy status is revoked through a symlinked path, and
 * a repair plan fed by the primary roll must refuse a bad donor and then fix only the two damaged
 * files. A copy of A under a new name is then relinked by content, and the relinked shoot and clip
 * index are left in state for deferred analysis.
 */
#include "ingest/MediaRelinker.h"
#include "offload/ASCMHLWriter.h"
#include "offload/RollRepair.h"
#include "platform/core/Url.h"
#include "platform/fs/FileContents.h"
#include "selftest/WorkflowSuite.h"

#include <algorithm>
#include <set>

namespace orvane::selftest::workflow {
namespace {

constexpr const char* kReason = "Failed test verification";

// Does not follow links, so a dangling link counts as present; an error counts as absent.
bool absent(const fs::path& path) {
    std::error_code error;
    return !fs::exists(fs::symlink_status(path, error));
}

}  // namespace

void repairAndRelink(State& state, Reporter& reporter) {
    // All three copied takes must verify against the primary roll's hash history, with the chain
    // unbroken.
    const auto primaryReport = ASCMHLWriter::verifyHistory(state.primaryRoll);
    reporter.check("Existing-copy verification covers the complete roll",
                   primaryReport.chainIntact && primaryReport.verifiedCount == 3);

    writePlain(state.mirrorRoll / "A.mov", "wrong");
    fs::remove(state.mirrorRoll / "C.mov");
    const auto mirrorReport = ASCMHLWriter::verifyHistory(state.mirrorRoll);

    ShootSession revoked = state.resumed;
    const fs::path linkedMirror = state.root / "LinkedMirror";
    fs::create_directory_symlink(state.mirrorRoll, linkedMirror);
    // Mismatched and missing paths are merged into one set of roll-relative names, here A.mov and
    // C.mov.
    std::set<std::string> damaged(mirrorReport.mismatchedPaths.begin(), mirrorReport.mismatchedPaths.end());
    damaged.insert(mirrorReport.missingPaths.begin(), mirrorReport.missingPaths.end());
    // The roll is named by a link to the mirror, so matching has to resolve it; only A and C lose
    // backup verification, which leaves B as the one verified backup.
    const bool invalidated = revoked.invalidateCopy(Url::fileURL(linkedMirror.string()), damaged, kReason);
    const auto& clips = revoked.clips;
    reporter.check("Reverification identifies missing and damaged files and revokes the affected copy status",
                   invalidated && mirrorReport.missingPaths == std::vector<std::string>{"C.mov"} &&
                       mirrorReport.mismatchedPaths == std::vector<std::string>{"A.mov"} &&
                       std::all_of(clips.begin(), clips.end(), [](const VideoClip& c) { return c.primaryVerified; }) &&
                       std::count_if(clips.begin(), clips.end(), [](const VideoClip& c) { return c.backupVerified; }) == 1 &&
                       revoked.cardVerifications && !revoked.cardVerifications->empty() &&
                       !revoked.cardVerifications->front().safe);

    // Built from the damaged mirror, through its link, with the primary roll as the donor; the
    // plan lists only the two bad files.
    const RollRepair plan(linkedMirror, state.primaryRoll);
    reporter.check("Repair preview lists only missing and damaged files",
                   plan.paths == std::vector<std::string>{"A.mov", "C.mov"});

    // B's file number before repair, to show repair leaves the healthy file in place.
    const FileNumber before = fileNumber(state.mirrorRoll / "B.mov");
    // Makes the donor for A differ from its recorded hash, so the plan must throw.
    writePlain(state.primaryRoll / "A.mov", "wrong");
    bool stopped = false;
    try {
        (void)plan.apply();
    } catch (...) {
        // Neither file may change: A stays "wrong" and C stays absent, even though C's donor is
        // intact.
        stopped = FileSystem::readContents(state.mirrorRoll / "A.mov") == "wrong" && absent(state.mirrorRoll / "C.mov");
    }
    reporter.check("A damaged donor stops repair before replacement", stopped);

    writePlain(state.primaryRoll / "A.mov", "takeA");
    // With the donor fixed, two files are replaced, all three verify, and B keeps its file number.
    const int repaired = plan.apply();
    const auto repairedReport = ASCMHLWriter::verifyHistory(state.mirrorRoll);
    const FileNumber after = fileNumber(state.mirrorRoll / "B.mov");
    reporter.check("Repair retains healthy files and verifies the complete roll",
                   repaired == 2 && repairedReport.verifiedCount == 3 && repairedReport.chainIntact && before == after);

    // The plan's hashes bring back backup verification for every clip, while safeToFormatVerified
    // is still false afterwards.
    const bool recorded = revoked.recordRepairedRoll(Url::fileURL(state.mirrorRoll.string()), plan.hashes);
    reporter.check("Repaired roll restores only checksum-backed flags",
                   recorded &&
                       std::all_of(clips.begin(), clips.end(), [](const VideoClip& c) { return c.backupVerified; }) &&
                       !revoked.safeToFormatVerified);

    const fs::path relocated = state.root / "Relocated";
    fs::create_directories(relocated);
    fs::copy_file(state.primaryRoll / "A.mov", relocated / "renamed.mov");
    // "other" is five bytes, like "takeB", so matching by size alone would wrongly take it for B.
    writePlain(relocated / "B.mov", "other");
    // Maps clip IDs to found URLs; only renamed.mov, a byte copy of A, may match.
    const auto found = MediaRelinker::matches(state.resumed.clips, relocated);

    ShootSession relinked = state.resumed;
    const auto clip = std::find_if(relinked.clips.begin(), relinked.clips.end(),
                                   [](const VideoClip& c) { return c.fileName == "A.mov"; });
    if (clip == relinked.clips.end()) fail("Missing test clip.");
    // The position of A in the shoot; the analysis, export and backup steps use it.
    state.clipIndex = static_cast<std::size_t>(clip - relinked.clips.begin());
    // The found URL is set; without a match any earlier relink is cleared, so the shoot never
    // keeps a stale one.
    if (const auto match = found.find(clip->id); match != found.end())
        clip->relinkedURL = match->second;
    else
        clip->relinkedURL.reset();
    state.catalog->save(relinked);

    // Read back from the catalog, so the check covers the saved relink and not just the copy in
    // memory.
    std::optional<fs::path> playback;
    if (const auto stored = state.catalog->loadShoot(state.job->id); stored && state.clipIndex < stored->clips.size()) {
        if (const auto path = stored->clips[state.clipIndex].playbackURL().path()) playback = resolvedPath(*path);
    }
    reporter.check("Relink matches renamed media by checksum and rejects same-size impostors",
                   found.size() == 1 && playback && *playback == resolvedPath(relocated / "renamed.mov"));
    // Moved last, after the save, so deferredAnalysis works on the same shoot the catalog now
    // holds.
    state.relinked = std::move(relinked);
}

}  // namespace orvane::selftest::workflow
