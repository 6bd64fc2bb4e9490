/*
 * Runs the demo ingest and checks what it produced. runDemoPipeline writes a demo card, offloads
 * it to two destinations with ASC MHL manifests and read-back verification, and returns the
 * analysed ShootSession. demoShootChecks then checks that session and the manifest history under
 * `roll` in a fixed order: clip count, manifests, flags and bins, then takes. The manifest checks
 * end by altering the first clip's primary copy on disk. The later checks read only the in-memory
 * session.
 */
#include "analysis/BestTakeRanker.h"
#include "ingest/DemoShootGenerator.h"
#include "ingest/IngestPipeline.h"
#include "model/QualityFlag.h"
#include "model/ShotBin.h"
#include "offload/ASCMHLWriter.h"
#include "platform/fs/FileContents.h"
#include "selftest/SelfTestGroups.h"

#include <algorithm>
#include <string>
#include <vector>

namespace orvane::selftest {
namespace {
namespace fs = std::filesystem;

// The first clip in session order whose file name contains `mark` anywhere; null when none does,
// which callers report as a failed check, not a skipped one.
const VideoClip* clipOf(const ShootSession& shoot, std::string_view mark) {
    for (const VideoClip& clip : shoot.clips)
        if (clip.fileName.find(mark) != std::string::npos) return &clip;
    return nullptr;
}

// False both when the clip is missing and when it lacks the flag, so a dropped clip also fails its
// flag check.
bool flagged(const ShootSession& shoot, std::string_view mark, QualityFlag flag) {
    const VideoClip* clip = clipOf(shoot, mark);
    return clip && std::find(clip->flags.begin(), clip->flags.end(), flag) != clip->flags.end();
}

// The detail names the clip's actual bin, or "nil" when no file name matches.
void binCheck(Reporter& reporter, const ShootSession& shoot, const std::string& name, std::string_view mark,
              ShotBin bin) {
    const VideoClip* clip = clipOf(shoot, mark);
    reporter.check(name, clip && clip->bin == bin, "got " + (clip ? std::string(rawValue(clip->bin)) : "nil"));
}

}  // namespace

// Transcripts come only from the card's cues. No dailies are rendered, no timecode is burnt in,
// and no job or catalog is attached. Both relays ignore their events, so the returned session is
// the whole result.
ShootSession runDemoPipeline(const fs::path& root) {
    DemoShootGenerator::createDemoCard(root / "CARD_A001");
    IngestPipeline::OffloadRequest params;
    IngestPipeline::Relays relays;
    params.cardRoots = {root / "CARD_A001"};
    params.shootName = "SelfTest_Commercial";
    params.primaryDestination = root / "SSD1_PRIMARY";
    params.backupDestination = root / "SSD2_BACKUP";
    params.settings.writeASCMHL = true;
    params.settings.verifyReadBack = true;
    params.settings.enableOnDeviceSpeech = false;  // transcripts come from the card's cues
    params.settings.transcriptLocale = "en-US";
    params.settings.analyzeDuringCopy = true;
    params.dailyFormat = std::nullopt;
    params.burnTimecode = false;
    params.job = std::nullopt;
    params.catalog = nullptr;
    params.thumbnailsDirectory = root / "Thumbs";
    relays.onTelemetry = [](const IngestPipeline::Telemetry&) {};
    relays.onClipReady = [](const VideoClip&) {};
    return IngestPipeline::runOffloadAndAnalyze(params, relays);
}

namespace {

void manifestChecks(Reporter& reporter, const ShootSession& shoot, const fs::path& roll) {
    const bool everyClipVerified = std::all_of(shoot.clips.begin(), shoot.clips.end(), [](const VideoClip& c) {
        return c.xxHash64 && c.primaryVerified && c.backupVerified;
    });
    reporter.check("Every clip verified with xxHash64 on both SSDs", everyClipVerified);
    reporter.check("ASC MHL manifests & chains written on both SSDs", shoot.mhlWrittenPaths.size() > 3,
                   "got " + std::to_string(shoot.mhlWrittenPaths.size()));

    const auto clean = ASCMHLWriter::verifyHistory(roll);
    // A verified count above 11 means at least twelve files, one per clip the count check expects,
    // with the chain unbroken and no mismatch.
    reporter.check("ASC MHL chain & xxHash64 verification clean",
                   clean.chainIntact && clean.mismatchedPaths.empty() && clean.verifiedCount > 11);

    // One inverted byte in the first clip's primary copy must show. Without such a copy the check
    // cannot be made, which is a failure too: a broken pipeline must not shrink the count.
    const auto copy = shoot.clips.empty() || !shoot.clips.front().primaryCopyURL
                          ? std::nullopt
                          : shoot.clips.front().primaryCopyURL->path();
    if (!copy) {
        reporter.check("ASC MHL catches 1-byte file corruption", false, "no primary copy to corrupt");
        return;
    }
    std::string bytes = FileSystem::readContents(*copy);
    // Inverting the first byte always changes it (0x00 becomes 0xFF). An empty file is written
    // back unchanged, so no mismatch appears and the check fails.
    if (!bytes.empty()) bytes[0] = static_cast<char>(~static_cast<unsigned char>(bytes[0]));
    // The copy is rewritten in place, so the first clip's primary copy stays altered after this
    // check.
    FileSystem::writeAtomically(*copy, bytes);
    const auto corrupted = ASCMHLWriter::verifyHistory(roll);
    reporter.check("ASC MHL catches 1-byte file corruption", !corrupted.mismatchedPaths.empty());
}

void flagAndBinChecks(Reporter& reporter, const ShootSession& shoot) {
    reporter.check("Auto-flagged Out of Focus clip", flagged(shoot, "OUT_OF_FOCUS", QualityFlag::outOfFocus));
    reporter.check("Auto-flagged Blown Exposure clip", flagged(shoot, "BLOWN_EXPOSURE", QualityFlag::overexposed));
    reporter.check("Auto-flagged Pocket / Floor Shot", flagged(shoot, "POCKET_FLOOR", QualityFlag::pocketShot));
    reporter.check("Auto-flagged Clipped Audio clip", flagged(shoot, "TAKE3_CLIPPED", QualityFlag::clippedAudio));
    binCheck(reporter, shoot, "Auto-sorted Drone clip into Drone bin", "DJI_0010", ShotBin::drone);
    binCheck(reporter, shoot, "Auto-sorted Golden Hour clip into Golden Hour bin", "GOLDEN_HOUR", ShotBin::goldenHour);
}

void takeChecks(Reporter& reporter, const ShootSession& shoot) {
    const auto& groups = shoot.takeGroups;
    const std::size_t firstCount = groups.empty() ? 0 : groups.front().clipIDs.size();
    // Exactly one group holding six clips. The detail gives the group count and the size of the
    // first group.
    reporter.check("Best-Take Ranker grouped the 6 interview retakes", groups.size() == 1 && firstCount == 6,
                   "groups=" + std::to_string(groups.size()) + " count=" + std::to_string(firstCount));

    // Two takes that share only their opening, one broken off with no reset cue, are two lines.
    const VideoClip* falseStart = clipOf(shoot, "FALSE_START");
    const VideoClip* take2 = clipOf(shoot, "TAKE2");
    if (!falseStart || !take2) {
        reporter.check("False-start comparison fixtures available", false);
    } else {
        // A copy of the false-start clip with its crew comments cleared, so the ranker sees the
        // shared opening and no reset cue. An empty result means the two lines stayed apart; the
        // session itself is untouched.
        VideoClip withoutRemark = *falseStart;
        withoutRemark.audio.crewComments.clear();
        std::vector<VideoClip> pair{withoutRemark, *take2};
        reporter.check("A shared opening without a reset cue keeps distinct lines separate",
                       BestTakeRanker::rankAndGroup(pair).empty());
    }

    // Stays null when there is no group or no clip carries the first group's heroClipID, and then
    // both hero checks fail.
    const VideoClip* hero = nullptr;
    if (!groups.empty()) {
        const auto found = std::find_if(shoot.clips.begin(), shoot.clips.end(),
                                        [&](const VideoClip& c) { return c.id == groups.front().heroClipID; });
        if (found != shoot.clips.end()) hero = &*found;
    }
    reporter.check("Take #4 ('Ooh, that one was great!') crowned Track 1 Hero",
                   hero && hero->fileName.find("TAKE4_HERO") != std::string::npos && hero->assignedTrack == 1,
                   "hero=" + (hero ? hero->fileName : "nil") +
                       " track=" + std::to_string(hero ? hero->assignedTrack : -1));
    // Clean In must lie more than 0.3 s in and Clean Out more than 0.5 s before the end. For a 10
    // s clip, 0.4 and 9.4 pass, while 0.3 or 9.5 fail.
    reporter.check("Hero Clean In/Out trimmed pre-roll dark & post-take crew comment",
                   hero && hero->cleanIn > 0.3 && hero->cleanOut < hero->duration - 0.5);
}

}  // namespace

void demoShootChecks(Reporter& reporter, const ShootSession& shoot, const fs::path& roll) {
    // Exactly twelve clips; later checks find clips by file name, so an extra or missing clip
    // shows only here.
    reporter.check("Offloaded & analyzed all 12 cinema clips", shoot.clips.size() == 12,
                   "got " + std::to_string(shoot.clips.size()));
    manifestChecks(reporter, shoot, roll);
    flagAndBinChecks(reporter, shoot);
    takeChecks(reporter, shoot);
}

}  // namespace orvane::selftest
