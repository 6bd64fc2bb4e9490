/*
 * Regression checks for card offload and for visual analysis of a file that cannot be decoded. Two
 * cards with the same name, each holding one small file, are offloaded into one shared pair of
 * destinations below root. The results are then checked for distinct rolls, byte-exact copies on
 * both drives, and the unverified state that skipping read-back must leave. A missing card must
 * make the offload throw, and the first card's clip.mov, which holds only text, must come back
 * from the visual analyser as analysis unavailable. Any exception that escapes the group is
 * reported as one failure under kRegressionGroup.
 */
#include "analysis/VisualAnalyzerClip.h"
#include "model/QualityFlag.h"
#include "offload/CardOffload.h"
#include "platform/core/Url.h"
#include "platform/core/Uuid.h"
#include "platform/fs/FileContents.h"
#include "selftest/SelfTestGroups.h"

#include <algorithm>
#include <array>
#include <exception>
#include <optional>
#include <string>
#include <vector>

namespace orvane::selftest {
namespace {
namespace fs = std::filesystem;

// Every call uses the same card name and the same primary and backup folders under root, so a
// second call has to take a fresh roll rather than reuse the first. ASC MHL writing and read-back
// verification are both off.
OffloadEngine::OffloadResult offload(const fs::path& root, const fs::path& card) {
    return OffloadEngine::offloadCard({.cardRoot = card,
                                       .cardName = "CARD",
                                       .shootName = "Shoot",
                                       .primaryDestination = root / "SSD1_PRIMARY",
                                       .backupDestination = root / "SSD2_BACKUP",
                                       .settings = {.writeASCMHL = false, .verifyReadBack = false}});
}

// Both copies of the card's one file hold exactly its bytes. Reading a copy may throw.
bool preserved(const OffloadEngine::OffloadResult& result, const std::string& bytes) {
    // No record means nothing was copied, which fails the check.
    if (result.records.empty()) return false;
    const OffloadEngine::CopiedFileRecord& record = result.records.front();
    const std::string primary = FileSystem::readContents(record.primaryURL);
    std::optional<std::string> backup;
    // Without a backup URL, backup stays empty, and comparing it with primary gives false.
    if (record.backupURL) backup = FileSystem::readContents(*record.backupURL);
    return primary == bytes && backup == primary;
}

// Read-back is disabled, so neither copy may be marked verified and the card must not be marked
// safe to format.
bool unverified(const OffloadEngine::OffloadResult& result) {
    return !result.records.empty() && !result.records.front().primaryVerified &&
           !result.records.front().backupVerified && !result.safeToFormat;
}

// The file holds only a short text, so no frames can be decoded. The check passes only when no
// samples come back and the flags are exactly {visualAnalysisUnavailable}.
bool undecodableStaysForReview(const fs::path& root, const fs::path& file) {
    VideoTechnicalMetadata metadata{.codec = "Video",
                                    .width = 1920,
                                    .height = 1080,
                                    .hasMeasuredSize = false,
                                    .measuredFPS = std::nullopt,
                                    .fps = 24.0,
                                    .duration = 0.0,
                                    .startTimecode = "01:00:00:00",
                                    .cameraLabel = "Camera A",
                                    .captureDate = Date::now(),
                                    .audioChannels = 0,
                                    .audioSampleRate = 48000,
                                    .isDroneHint = false,
                                    .fileSize = 0};
    const auto output = VisualAnalyzer::analyze({.file = file,
                                                 .metadata = metadata,
                                                 .thumbnailsDirectory = root / "Thumbs",
                                                 .clipID = Uuid::random(),
                                                 .maxSamples = 45,
                                                 .runVision = true});
    // These are the flags a picture judgement would produce; none may appear for a file whose
    // pictures were never decoded.
    constexpr std::array garbage{QualityFlag::outOfFocus, QualityFlag::tripodSetup, QualityFlag::pocketShot,
                                 QualityFlag::accidentalShort};
    const bool noGarbageFlag = std::none_of(output.visualFlags.begin(), output.visualFlags.end(), [&](QualityFlag f) {
        return std::find(garbage.begin(), garbage.end(), f) != garbage.end();
    });
    return output.samples.empty() &&
           output.visualFlags == std::vector<QualityFlag>{QualityFlag::visualAnalysisUnavailable} && noGarbageFlag;
}

void collisionChecks(Reporter& reporter, const fs::path& root) {
    const fs::path tests = root / "CollisionTests";
    const std::array<std::string, 2> names{"First", "Second"};
    std::vector<OffloadEngine::OffloadResult> results;
    for (const std::string& name : names) {
        const fs::path card = tests / name / "CARD";
        fs::create_directories(card);
        // Each card holds one clip.mov whose bytes are the card's own label, for example "First",
        // so preserved() can tell the two cards' copies apart.
        FileSystem::writeAtomically(card / "clip.mov", name);
        results.push_back(offload(root, card));
    }

    // Both cards are named CARD; distinct roots on both drives show that the second offload did
    // not land in the first roll.
    reporter.check("Same-named cards reserve different rolls", results[0].primaryRoot != results[1].primaryRoot &&
                                                                   results[0].backupRoot != results[1].backupRoot);
    for (std::size_t i = 0; i < names.size(); ++i) {
        reporter.check("Both destinations preserve the " + names[i] + " card", preserved(results[i], names[i]));
        reporter.check("Skipping read-back leaves " + names[i] + " unverified", unverified(results[i]));
    }

    bool missingFailed = false;
    // This path is never created above. Only a throw counts as the expected failure; a returned
    // result fails the check.
    try {
        (void)offload(root, tests / "missing");
    } catch (...) {
        missingFailed = true;
    }
    reporter.check("Missing source fails the offload", missingFailed);

    // Reuses the first card's source file, whose contents are the five bytes "First".
    reporter.check("Undecodable media stays available for manual review",
                   undecodableStaysForReview(root, tests / "First" / "CARD" / "clip.mov"));
}

}  // namespace

// An error thrown inside the group stops the remaining checks, but it is recorded so that run()
// goes on with the next group.
void offloadRegressionChecks(Reporter& reporter, const fs::path& root) {
    try {
        collisionChecks(reporter, root);
    } catch (...) {
        reporter.groupFailure(kRegressionGroup, std::current_exception());
    }
}

}  // namespace orvane::selftest
