/*
 * Checks ShootWarnings, which turns measured clip facts into one-line warnings. rate compares a
 * recorded frame rate against the project's, and cameraFormats contrasts cameras whose formats
 * differ. items lists each finished clip's warnings, prefixed by its file name. recorderItems
 * checks standalone sound files, and inspectSource measures a movie into a clip's size, rate and
 * gate fields.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis/ShootWarnings.h"
#include "platform/media/MovieWriter.h"
#include "support/TempFolder.h"

using namespace orvane;
using namespace orvane::testing;

namespace {

// The card name doubles as the camera label, and the size is marked as measured.
VideoClip measuredClip(const char* name, const char* card, std::int64_t w, std::int64_t h, std::optional<double> fps) {
    VideoClip clip;
    clip.fileName = name;
    clip.cardName = card;
    clip.cameraLabel = card;
    clip.width = w;
    clip.height = h;
    clip.hasMeasuredSize = true;
    clip.measuredFPS = fps;
    return clip;
}

}  // namespace

TEST(ShootWarningLines, RateTolerance) {
    EXPECT_EQ(ShootWarnings::rate(24, 23.976), "24 fps recorded \u00B7 project 23.976 fps");
    EXPECT_FALSE(ShootWarnings::rate(23.98, 23.976023976023978));
    // A recorded rate of zero gives no line.
    EXPECT_FALSE(ShootWarnings::rate(0, 24));
    // At 120 fps a difference of 0.017 passes and 0.019 warns, so the tolerance lies between the
    // two.
    EXPECT_FALSE(ShootWarnings::rate(120.017, 120));
    EXPECT_TRUE(ShootWarnings::rate(120.019, 120));
    EXPECT_EQ(ShootWarnings::describe(HumFinding{50, 12.5}), "Possible 50 Hz mic hum at 12.5s");
}

TEST(ShootWarningLines, MixedCamerasNameRateAndSize) {
    std::vector<VideoClip> clips = {
        measuredClip("A001.mov", "A", 3840, 2160, 23.976),
        measuredClip("A002.mov", "A", 3840, 2160, 23.976),
        measuredClip("A003.mov", "A", 1920, 1080, 23.976),
        measuredClip("B002.mov", "B", 3840, 2160, 23.976),
        measuredClip("B001.mov", "B", 1920, 1080, 25),
    };
    clips[4].cameraLabel = "FX6";
    // B002 matches camera A and A003 differs only within A, so only B001 is named; its card and
    // label are both shown because they differ.
    EXPECT_EQ(ShootWarnings::cameraFormats(clips),
              (std::vector<std::string>{"B001.mov \u00B7 B / FX6 vs A \u00B7 25.000 vs 23.976 fps \u00B7 1920\u00D71080 vs 3840\u00D72160"}));
    // One camera key: nothing, however mixed the formats.
    std::vector<VideoClip> one(clips.begin(), clips.begin() + 3);
    one[2].measuredFPS = 50;
    EXPECT_TRUE(ShootWarnings::cameraFormats(one).empty());
}

TEST(ShootWarningLines, ItemsInOrderAndPendingClipsLeftOut) {
    VideoClip clip = measuredClip("C001.mov", "C", 1920, 1080, 25);
    clip.mainsHum = HumFinding{50, 12.5};
    clip.rollAudioIssue = "Audio scan incomplete \u00B7 broken";
    clip.videoGateAlerts = std::vector<GateAlert>{{"Check Top Edge", 2.0, "A dark shape entered the upper 12% of the picture"}};
    VideoClip pending = measuredClip("D001.mov", "D", 640, 480, 30);
    // A pending clip adds no lines, whatever its findings.
    pending.analysisPending = true;
    EXPECT_EQ(ShootWarnings::items({clip, pending}, 24),
              (std::vector<std::string>{
                  "C001.mov \u00B7 25 fps recorded \u00B7 project 24 fps",
                  "C001.mov \u00B7 Possible 50 Hz mic hum at 12.5s",
                  "C001.mov \u00B7 Audio scan incomplete \u00B7 broken",
                  "C001.mov \u00B7 Check Top Edge \u00B7 2.00s \u00B7 A dark shape entered the upper 12% of the picture",
              }));
    // The gate reported: its alerts stand in for the hum line.
    clip.audioGateAlerts = std::vector<GateAlert>{};
    // With a project rate of 25 the rate line goes, and the empty gate list removes the hum line,
    // which leaves the audio issue and the video alert.
    EXPECT_EQ(ShootWarnings::items({clip}, 25).size(), 2u);
}

TEST(ShootWarningLines, RecorderFilesAndSourceRecheck) {
    TempFolder folder;
    writeFile(folder / "bad.wav", std::string("not sound"));
    const auto good = folder / "good.wav";
    media::writeMovie(good, media::MovieRecipe{std::nullopt, {media::AudioTrackRecipe{media::AudioCodec::pcm16, 8000, 1, std::vector<float>(8000, 0.1f)}}, {}});
    // The lines follow the order of the given files.
    EXPECT_EQ(ShootWarnings::recorderItems({Url::fileURL((folder / "bad.wav").string()), Url::fileURL(good.string())}),
              (std::vector<std::string>{"bad.wav \u00B7 Audio check incomplete", "good.wav \u00B7 Single-channel audio \u00B7 One recorded mono channel"}));

    const auto movie = folder / "M001.mp4";
    media::VideoTrackRecipe v;
    v.width = 64;
    v.height = 48;
    // The movie has a video track only, with no audio.
    media::writeMovie(movie, media::MovieRecipe{v, {}, {}});
    VideoClip clip;
    clip.cardName = "A";
    clip.mainsHum = HumFinding{60, 1};
    ShootWarnings::inspectSource(clip, Url::fileURL(movie.string()));
    EXPECT_EQ(clip.width, 64);
    EXPECT_EQ(clip.height, 48);
    EXPECT_EQ(clip.hasMeasuredSize, true);
    EXPECT_EQ(clip.measuredFPS, 24.0);
    ASSERT_TRUE(clip.videoGateAlerts);
    // Measuring the source drops the seeded hum and leaves an empty audio gate list instead.
    EXPECT_FALSE(clip.mainsHum);
    ASSERT_TRUE(clip.audioGateAlerts);
    EXPECT_TRUE(clip.audioGateAlerts->empty());
    EXPECT_FALSE(clip.rollAudioIssue);
}
