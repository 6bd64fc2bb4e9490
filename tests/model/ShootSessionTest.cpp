/*
 * Exercises ShootSession's copy bookkeeping and its totals. The Rolls fixture builds, in a
 * temporary folder, one roll copied to a primary and a backup destination, plus a symbolic link to
 * the primary root, and a shoot whose three clips and single card verification point at those
 * copies. invalidateCopy and recordRepairedRoll are then called with roll paths spelled through
 * the link, with "..", with a trailing separator or with decomposed Unicode, and the tests check
 * which clip flags, verdicts and shoot-wide safety flag change. The remaining tests cover kept and
 * garbage clip lists, durations and the keys a new shoot stores.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "model/ModelFixtures.h"
#include "model/ShootSession.h"
#include "platform/core/RecordJson.h"

using namespace orvane;
using orvane::fixtures::minimalClip;
using orvane::fixtures::TemporaryFolder;

namespace {

// The reason recordRepairedRoll is expected to store on the verdict it matches.
const std::string repairedReason =
    "Repaired roll verified. Format safety requires verification of both independent copies.";

// Two destinations with one roll each, holding the copies of three clips, and a link to the primary drive:
//
//   dest/Shoot/A001/{clip1.mov, sub/Café.mov, clip3.mov}     backup/Shoot/A001/{same}
//   link -> dest
struct Rolls {
    // All paths below are built under tmp.path(), so each fixture gets its own folder tree.
    TemporaryFolder tmp;
    std::filesystem::path primary, backup;
    ShootSession shoot;

    Rolls() {
        primary = tmp.path() / "dest" / "Shoot" / "A001";
        backup = tmp.path() / "backup" / "Shoot" / "A001";
        // The link points at the dest folder, so link/Shoot/A001 names the primary roll by another
        // path.
        std::filesystem::create_directory_symlink(tmp.path() / "dest", tmp.path() / "link");
        shoot = ShootSession::untitled();
        // Starting from a shoot already marked safe to format lets the tests see invalidation and
        // repair clear the flag.
        shoot.safeToFormatVerified = true;
        int n = 0;
        // The second clip sits in a subfolder and its name uses a precomposed é, which a later
        // test matches against a decomposed spelling.
        for (const std::string relative : {"clip1.mov", "sub/Caf\xC3\xA9.mov", "clip3.mov"}) {
            for (const auto& root : {primary, backup}) {
                std::filesystem::create_directories((root / relative).parent_path());
                // Both copies of each clip exist on disk, each holding its own relative path as
                // its content.
                std::ofstream(root / relative) << relative;
            }
            VideoClip clip = minimalClip(std::filesystem::path(relative).filename().string());
            clip.relativeCardPath = relative;
            clip.primaryCopyURL = Url::fileURL((primary / relative).string());
            clip.backupCopyURL = Url::fileURL((backup / relative).string());
            clip.primaryVerified = clip.backupVerified = true;
            // n counts clips from 1, giving upper-case digests ending A1, A2 and A3.
            clip.xxHash64 = "00000000000000A" + std::to_string(++n);
            shoot.clips.push_back(clip);
        }
        // The third clip is left with no digest, so no repaired hash can match it.
        shoot.clips[2].xxHash64.reset();
        // A single verdict, marked safe, covers the whole roll on both roots.
        shoot.cardVerifications = std::vector{CardVerification{.source = Url::fileURL("/media/A001"),
                                                               .primary = Url::fileURL(primary.string()),
                                                               .backup = Url::fileURL(backup.string()),
                                                               .files = 3,
                                                               .safe = true,
                                                               .reason = "Verified."}};
    }

    // Builds a file URL under the temporary folder, so tests can spell the same roll in different
    // ways.
    Url url(const std::string& path) const { return Url::fileURL((tmp.path() / path).string()); }
    // Verified flags in clip order, for comparing whole sides at once.
    std::vector<bool> primaryFlags() const {
        std::vector<bool> out;
        for (const auto& c : shoot.clips) out.push_back(c.primaryVerified);
        return out;
    }
    std::vector<bool> backupFlags() const {
        std::vector<bool> out;
        for (const auto& c : shoot.clips) out.push_back(c.backupVerified);
        return out;
    }
};

}  // namespace

TEST(ShootSession, InvalidateWithoutAMatchingVerdictChangesNothing) {
    Rolls r;
    ShootSession none = r.shoot;
    // With no verdicts at all, invalidating returns false and leaves the shoot equal to its copy.
    none.cardVerifications.reset();
    const ShootSession before = none;
    EXPECT_FALSE(none.invalidateCopy(r.url("dest/Shoot/A001"), std::nullopt, "Damaged."));
    EXPECT_EQ(none, before);

    const ShootSession original = r.shoot;
    // B002 matches no verdict's root, so the call returns false and nothing changes.
    EXPECT_FALSE(r.shoot.invalidateCopy(r.url("dest/Shoot/B002"), std::nullopt, "Damaged."));
    EXPECT_EQ(r.shoot, original);
}

TEST(ShootSession, InvalidateThroughASymbolicLinkClearsThePrimarySide) {
    Rolls r;
    // The link resolves to the primary roll, so only primary flags clear, the verdict turns unsafe
    // with the given reason and the shoot-wide flag is cleared.
    EXPECT_TRUE(r.shoot.invalidateCopy(r.url("link/Shoot/A001"), std::nullopt, "Checksum mismatch."));
    EXPECT_EQ(r.primaryFlags(), (std::vector{false, false, false}));
    EXPECT_EQ(r.backupFlags(), (std::vector{true, true, true}));
    EXPECT_FALSE(r.shoot.safeToFormatVerified);
    EXPECT_FALSE((*r.shoot.cardVerifications)[0].safe);
    EXPECT_EQ((*r.shoot.cardVerifications)[0].reason, "Checksum mismatch.");
}

TEST(ShootSession, InvalidateSelectsDamagedPathsByCanonicalText) {
    Rolls r;
    // The backup roll spelled with ".." and a trailing separator; the damaged path decomposed.
    const Url root{r.url("backup/Shoot/../Shoot/A001").text + "/"};
    // Damaged paths are relative to the roll; the decomposed spelling still selects only the
    // second clip, on the backup side only.
    EXPECT_TRUE(r.shoot.invalidateCopy(root, std::set<std::string>{"sub/Cafe\xCC\x81.mov"}, "Missing file."));
    EXPECT_EQ(r.backupFlags(), (std::vector{true, false, true}));
    EXPECT_EQ(r.primaryFlags(), (std::vector{true, true, true}));

    Rolls empty;
    // An empty damaged set still counts as a match: no clip flag changes, yet the verdict takes
    // the reason and the shoot-wide flag is cleared, unlike nullopt, which clears every clip on
    // the side.
    EXPECT_TRUE(empty.shoot.invalidateCopy(empty.url("dest/Shoot/A001"), std::set<std::string>{}, "Unchecked."));
    EXPECT_EQ(empty.primaryFlags(), (std::vector{true, true, true}));
    EXPECT_FALSE(empty.shoot.safeToFormatVerified);
    EXPECT_EQ((*empty.shoot.cardVerifications)[0].reason, "Unchecked.");
}

TEST(ShootSession, InvalidateChangesOnlyTheFirstVerdictOfASharedBackup) {
    Rolls r;
    // A second verdict shares the backup root but has a different primary root.
    CardVerification second = (*r.shoot.cardVerifications)[0];
    second.primary = r.url("dest/Shoot/A001_2");
    r.shoot.cardVerifications->push_back(second);
    // Only the first verdict whose backup matches is changed; the second one stays safe.
    EXPECT_TRUE(r.shoot.invalidateCopy(r.url("backup/Shoot/A001"), std::nullopt, "Bad."));
    EXPECT_FALSE((*r.shoot.cardVerifications)[0].safe);
    EXPECT_TRUE((*r.shoot.cardVerifications)[1].safe);
}

TEST(ShootSession, RepairedBackupRollVerifiesMatchingClipsOnThatSideOnly) {
    Rolls r;
    // All flags start cleared, so any flag seen afterwards was set by the repair.
    for (auto& c : r.shoot.clips) c.primaryVerified = c.backupVerified = false;
    const std::map<std::string, std::string> hashes{
        {"clip1.mov", "00000000000000a1"},           // matches the clip's digest in lower case
        {"sub/Caf\xC3\xA9.mov", "00000000000000A2"},  // upper case: not the recorded form
        {"clip3.mov", "00000000000000a3"},           // the clip has no digest
    };
    // The path through "sub/.." resolves to the backup roll; only clip1 becomes verified, because
    // the upper-case A2 entry does not count as a match even though it equals the stored text, and
    // clip3 has no digest to compare.
    EXPECT_TRUE(r.shoot.recordRepairedRoll(r.url("backup/Shoot/sub/../A001"), hashes));
    EXPECT_EQ(r.backupFlags(), (std::vector{true, false, false}));
    EXPECT_EQ(r.primaryFlags(), (std::vector{false, false, false}));
    // A repair does not make the roll safe: the verdict takes repairedReason, stays unsafe and the
    // shoot-wide flag is cleared.
    EXPECT_EQ((*r.shoot.cardVerifications)[0].reason, repairedReason);
    EXPECT_FALSE((*r.shoot.cardVerifications)[0].safe);
    EXPECT_FALSE(r.shoot.safeToFormatVerified);

    Rolls viaLink;
    for (auto& c : viaLink.shoot.clips) c.primaryVerified = false;
    // Through the link the repair lands on the primary side instead of the backup.
    EXPECT_TRUE(viaLink.shoot.recordRepairedRoll(viaLink.url("link/Shoot/A001"), {{"clip1.mov", "00000000000000a1"}}));
    EXPECT_EQ(viaLink.primaryFlags(), (std::vector{true, false, false}));

    Rolls nothing;
    const ShootSession before = nothing.shoot;
    // A path matching no verdict returns false and leaves the shoot equal to its copy.
    EXPECT_FALSE(nothing.shoot.recordRepairedRoll(nothing.url("elsewhere"), hashes));
    EXPECT_EQ(nothing.shoot, before);
}

TEST(ShootSession, Totals) {
    ShootSession shoot = ShootSession::untitled();
    // An empty shoot saves zero seconds.
    EXPECT_EQ(shoot.timeSavedByCulling(), 0);
    VideoClip kept = minimalClip("kept.mov");
    kept.duration = 10;
    kept.cleanIn = 1;
    kept.cleanOut = 9;
    // The reversed clip's clean in point lies after its clean out point.
    VideoClip reversed = minimalClip("reversed.mov");
    reversed.duration = 5;
    reversed.cleanIn = 4;
    reversed.cleanOut = 2;
    VideoClip garbage = minimalClip("garbage.mov");
    garbage.duration = 7;
    garbage.decision = CullDecision::reject;
    shoot.clips = {kept, garbage, reversed};

    // The rejected clip leaves the kept list, while the reversed clip stays in it.
    EXPECT_EQ(shoot.keptClips(), (std::vector{kept, reversed}));
    EXPECT_EQ(shoot.garbageClips(), (std::vector{garbage}));
    // 10 + 7 + 5 = 22 seconds over all clips, rejected ones included.
    EXPECT_DOUBLE_EQ(shoot.totalDuration(), 22);
    // 8 comes from the kept clip's 9 − 1; the reversed range and the rejected clip add nothing.
    EXPECT_DOUBLE_EQ(shoot.cleanDuration(), 8);
    // 22 − 8 = 14 seconds saved.
    EXPECT_DOUBLE_EQ(shoot.timeSavedByCulling(), 14);

    shoot.clips[0].cleanOut = 1e6;  // clean range longer than the clips: nothing saved, never negative
    EXPECT_EQ(shoot.timeSavedByCulling(), 0);
}

TEST(ShootSession, StoredKeysOfNewShoots) {
    const Json::Value empty = Json::toValue(ShootSession::untitled());
    std::vector<std::string> keys;
    for (const auto& [k, v] : empty.items()) keys.push_back(k);
    // A new shoot writes these ten keys in this fixed order; unset optional fields are absent.
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "createdAt", "cardsOffloaded", "clips", "takeGroups",
                                              "totalBytesOffloaded", "peakThroughputMBps", "mhlWrittenPaths",
                                              "safeToFormatVerified"}));
    EXPECT_EQ(empty["clips"], Json::Value::array());

    ShootSession ingested = ShootSession::untitled();
    ingested.primaryDestinationName = "RAID";
    ingested.primaryDestinationPath = "/media/RAID/Orvane";
    // Filling two destination fields adds exactly two keys to the ten.
    EXPECT_EQ(Json::toValue(ingested).size(), 12u);
}
