/*
 * Tests VideoClip. It covers the make factory, which fills relativeCardPath and repairs cleanOut,
 * as well as the JSON keys and strict reading, deep equality and hashing, and the choice of a
 * playable and a viewable file from what exists on disk. It also covers the garbage and best-take
 * verdicts and the display labels. minimalClip and TemporaryFolder come from the model fixtures;
 * each test copies a minimal clip and changes only the fields under test.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <fstream>

#include "model/ModelFixtures.h"
#include "model/VideoClip.h"
#include "platform/core/Error.h"
#include "platform/core/RecordJson.h"
#include "support/ThrownError.h"

using namespace orvane;
using orvane::fixtures::minimalClip;
using orvane::fixtures::TemporaryFolder;

TEST(VideoClip, MakeFillsRelativePathAndCleanOut) {
    // The relative path comes out as the file name given, and a nested path already set before
    // make is kept as it stands.
    EXPECT_EQ(minimalClip("clip.mov").relativeCardPath, "clip.mov");
    VideoClip given = minimalClip();
    given.relativeCardPath = "PRIVATE/M4ROOT/CLIP/C0001.MP4";
    EXPECT_EQ(VideoClip::make(given).relativeCardPath, "PRIVATE/M4ROOT/CLIP/C0001.MP4");

    const struct {
        double cleanIn, cleanOut, duration, expectedOut;
    } cases[] = {{0, 0, 12.5, 12.5}, {5, 3, 10, 10}, {1, 4, 10, 4}, {NAN, 4, 10, 10}, {1, NAN, 10, 10}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.cleanIn << " " << c.cleanOut);
        VideoClip clip = minimalClip();
        clip.cleanIn = c.cleanIn;
        clip.cleanOut = c.cleanOut;
        clip.duration = c.duration;
        const VideoClip made = VideoClip::make(clip);
        EXPECT_EQ(made.cleanOut, c.expectedOut);
        EXPECT_TRUE(FieldValue::same(made.cleanIn, c.cleanIn));
    }
}

TEST(VideoClip, JsonKeysOfAFreshClip) {
    const VideoClip clip = minimalClip();
    const Json::Value j = Json::toValue(clip);
    // A fresh clip writes 27 keys. Unset optionals such as analysisPending are omitted, while
    // filmstripPaths is written.
    EXPECT_EQ(j.size(), 27u);
    EXPECT_TRUE(j.contains("filmstripPaths"));
    EXPECT_FALSE(j.contains("analysisPending"));

    VideoClip copied = clip;
    copied.primaryCopyURL = Url::fileURL("/dest/Shoot/A001/A001C001.mov");
    copied.xxHash64 = "0123456789abcdef";
    // Setting two optionals, the primary copy URL and xxHash64, adds exactly their two keys.
    EXPECT_EQ(Json::toValue(copied).size(), 29u);
}

TEST(VideoClip, ReadingIsStrictAndStoresValuesAsRead) {
    const Json::Value good = Json::toValue(minimalClip());

    Json::Value noStrip = good;
    noStrip.erase("filmstripPaths");
    Json::Value nullStrip = good;
    nullStrip["filmstripPaths"] = nullptr;
    Json::Value badBin = good;
    badBin["bin"] = "close-up";
    // A missing or null filmstripPaths and an unknown bin name all throw in the Orvane.JSON
    // domain, with a message that starts with the type and the field.
    for (const auto* bad : {&noStrip, &nullStrip, &badBin}) {
        const Error e = orvane::testing::thrownError([&] { (void)Json::fromValue<VideoClip>(*bad); });
        EXPECT_EQ(e.domain(), "Orvane.JSON");
        EXPECT_TRUE(e.message().starts_with("VideoClip.filmstripPaths") || e.message().starts_with("VideoClip.bin"))
            << e.message();
    }

    Json::Value pendingNull = good;
    pendingNull["analysisPending"] = nullptr;
    // A null analysisPending reads as false, unlike a null filmstripPaths, which is refused.
    EXPECT_FALSE(Json::fromValue<VideoClip>(pendingNull).analysisPending);

    Json::Value reversed = good;
    reversed["cleanIn"] = 3;
    reversed["cleanOut"] = 0;
    reversed["relativeCardPath"] = "";
    // Reading does not apply make's repairs: a cleanOut below cleanIn and an empty relative path
    // are kept as read.
    const VideoClip read = Json::fromValue<VideoClip>(reversed);
    EXPECT_EQ(read.cleanOut, 0);
    EXPECT_EQ(read.relativeCardPath, "");
}

TEST(VideoClip, OneNestedDifferenceMakesClipsUnequal) {
    VideoClip a = minimalClip();
    a.samples = {TimelineSample{.second = 0}, TimelineSample{.second = 1}};
    VideoClip b = a;
    // Equality reaches into the nested samples, so one changed luma makes the clips differ.
    b.samples[1].luma = 0.25;
    EXPECT_NE(a, b);

    VideoClip absent = minimalClip(), empty = absent;
    // An absent alert list and an empty one are distinct states. They differ in both equality and
    // hash, and each survives a round trip as itself.
    empty.audioGateAlerts = std::vector<GateAlert>{};
    EXPECT_NE(absent, empty);
    EXPECT_NE(std::hash<VideoClip>{}(absent), std::hash<VideoClip>{}(empty));
    EXPECT_EQ(Json::decode<VideoClip>(Json::encode(empty)), empty);
    EXPECT_EQ(Json::decode<VideoClip>(Json::encode(absent)), absent);
}

TEST(VideoClip, PlaybackAndViewingFollowTheFileSystem) {
    TemporaryFolder tmp;
    auto touch = [&](const std::string& name) {
        std::ofstream(tmp.path() / name) << "x";
        return Url::fileURL((tmp.path() / name).string());
    };
    const Url source = Url::fileURL((tmp.path() / "card clip.mov").string());  // never created
    const Url relinked = Url::fileURL((tmp.path() / "relinked.mov").string());
    const Url primary = touch("primary copy.mov");
    const Url backup = touch("backup.mov");
    const Url companion = touch("companion.mov");

    VideoClip clip = minimalClip();
    clip.sourceURL = source;
    clip.relinkedURL = relinked;
    clip.primaryCopyURL = primary;
    clip.backupCopyURL = backup;
    // playbackURL tries the relinked file, then the primary copy, then the backup, taking each
    // only if the file exists. When none exists it falls back to the source without checking that
    // the source exists.
    EXPECT_EQ(clip.playbackURL(), primary) << "relinked file gone: the primary copy";
    touch("relinked.mov");
    EXPECT_EQ(clip.playbackURL(), relinked);
    std::filesystem::remove(tmp.path() / "relinked.mov");
    std::filesystem::remove(tmp.path() / "primary copy.mov");
    EXPECT_EQ(clip.playbackURL(), backup);
    std::filesystem::remove(tmp.path() / "backup.mov");
    EXPECT_EQ(clip.playbackURL(), source) << "every copy gone: the source, even when it is gone too";

    // A copy reached through a symbolic link counts as present.
    const Url link = Url::fileURL((tmp.path() / "link.mov").string());
    std::filesystem::create_symlink(tmp.path() / "companion.mov", tmp.path() / "link.mov");
    clip.backupCopyURL = link;
    // A link to an existing file counts, and the link itself is returned rather than its target.
    EXPECT_EQ(clip.playbackURL(), link);

    // viewingURL uses the decoded companion when it exists and can be read; otherwise it gives
    // playbackURL's choice, here the link.
    EXPECT_EQ(clip.viewingURL(), link) << "no companion";
    clip.decodedCompanion = companion;
    EXPECT_EQ(clip.viewingURL(), companion);
    clip.decodedCompanion = Url::fileURL((tmp.path() / "missing.mov").string());
    EXPECT_EQ(clip.viewingURL(), link);
    if (::geteuid() != 0) {  // root reads everything
        ::chmod((tmp.path() / "companion.mov").c_str(), 0);
        clip.decodedCompanion = companion;
        EXPECT_EQ(clip.viewingURL(), link) << "unreadable companion";
    }
}

TEST(VideoClip, GarbageAndBestTake) {
    // A clip is garbage when it is in the garbage bin (even with keep), when it is rejected, or
    // when it is unmarked and flagged accidentalShort. A keep decision outweighs a fatal flag, and
    // shaky or clipped audio alone is not garbage. A clip is the best take when its decision is
    // bestTake or its take rank is 1, even if it was rejected; rank 2 is not.
    const struct {
        const char* name;
        ShotBin bin;
        CullDecision decision;
        std::vector<QualityFlag> flags;
        std::optional<std::int64_t> rank;
        bool garbage, best;
    } cases[] = {
        {"garbage bin overrides keep", ShotBin::garbage, CullDecision::keep, {}, {}, true, false},
        {"keep ignores a fatal flag", ShotBin::wide, CullDecision::keep, {QualityFlag::outOfFocus}, {}, false, false},
        {"unmarked, only shaky", ShotBin::wide, CullDecision::unmarked, {QualityFlag::shaky}, {}, false, false},
        {"unmarked, clipped audio", ShotBin::wide, CullDecision::unmarked, {QualityFlag::clippedAudio}, {}, false, false},
        {"unmarked, accidental", ShotBin::wide, CullDecision::unmarked, {QualityFlag::shaky, QualityFlag::accidentalShort}, {}, true, false},
        {"rejected rank 1", ShotBin::wide, CullDecision::reject, {}, 1, true, true},
        {"keep without rank", ShotBin::wide, CullDecision::keep, {}, {}, false, false},
        {"keep rank 2", ShotBin::wide, CullDecision::keep, {}, 2, false, false},
        {"best take decision", ShotBin::wide, CullDecision::bestTake, {QualityFlag::pocketShot}, {}, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VideoClip clip = minimalClip();
        clip.bin = c.bin;
        clip.decision = c.decision;
        clip.flags = c.flags;
        clip.takeRank = c.rank;
        EXPECT_EQ(clip.isGarbage(), c.garbage);
        EXPECT_EQ(clip.isBestTake(), c.best);
    }
}

TEST(VideoClip, Labels) {
    VideoClip clip = minimalClip();
    clip.height = 1080;
    // Width alone picks the label: 7680 is 8K, 5760 to 7679 is 6K, 3840 is 4K, 2560 to 3839 is
    // 2.7K and 1920 is 1080p. 1919 falls through to width×height, and zero or a negative width
    // shows an em dash.
    const std::pair<std::int64_t, const char*> widths[] = {
        {7680, "8K"},   {7679, "6K"},    {5760, "6K"},    {3840, "4K"},         {3839, "2.7K"},
        {2560, "2.7K"}, {1920, "1080p"}, {1919, "1919\u00D71080"}, {0, "\u2014"}, {-5, "\u2014"}};
    for (const auto& [width, label] : widths) {
        clip.width = width;
        EXPECT_EQ(clip.resolutionLabel(), label) << width;
    }
    // 23.976 and 24 both show 23.98, and 29.97 and 30 both show 29.97, while 23.92 shows 24 and
    // 25, 60 and 120 print as whole numbers.
    const std::pair<double, const char*> rates[] = {{23.976, "23.98"}, {24, "23.98"}, {25, "25"},
                                                    {29.97, "29.97"},  {30, "29.97"}, {59.94, "59.94"},
                                                    {60, "60"},        {23.92, "24"}, {120, "120"}};
    for (const auto& [fps, label] : rates) {
        clip.fps = fps;
        EXPECT_EQ(clip.fpsLabel(), label) << fps;
    }

    const struct {
        bool primary, backup;
        bool inPlace;
        const char* label;
    } verified[] = {{true, true, false, "Dual Verified"},
                    {true, false, false, "Primary Verified"},
                    {false, false, true, "In-Place"},
                    {false, true, false, "Unverified"},
                    {false, false, false, "Unverified"}};
    for (const auto& v : verified) {
        clip.primaryVerified = v.primary;
        clip.backupVerified = v.backup;
        clip.primaryCopyURL = v.inPlace ? clip.sourceURL : Url::fileURL("/dest/A001C001.mov");
        EXPECT_EQ(clip.verificationLabel(), v.label);
    }

    const struct {
        double duration, cleanIn, cleanOut, cleanDuration;
        const char* summary;
    } trims[] = {{12, 10, 4, 0, "Trimmed 12.0s dead roll"},
                 {10, 0.2, 9.9, 9.7, "Full clip clean"},
                 {10, 0.2, 9.4, 9.2, "Trimmed 0.8s dead roll"},
                 {10, 0, 10, 10, "Full clip clean"},
                 {NAN, 0, 10, 10, "Full clip clean"}};
    for (const auto& t : trims) {
        SCOPED_TRACE(t.summary);
        clip.duration = t.duration;
        clip.cleanIn = t.cleanIn;
        clip.cleanOut = t.cleanOut;
        EXPECT_NEAR(clip.cleanDuration(), t.cleanDuration, 1e-12);
        EXPECT_EQ(clip.trimmedSummary(), t.summary);
    }
}
