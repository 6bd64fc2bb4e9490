/*
 * Tests `writeTimedMovie`. From a camera movie with picture and sound but no timecode, it writes a
 * copy that keeps the video samples byte for byte, carries an embedded 24 fps timecode of
 * 01:00:00:12, and has no audio. When the source has no video, it throws and writes nothing.
 */
#include "analysis/VideoMetadataReader.h"
#include "platform/core/Url.h"
#include "platform/media/MediaInfo.h"
#include "platform/media/MovieWriter.h"
#include "platform/media/StreamCopy.h"
#include "selftest/ProductionSuite.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

namespace orvane::selftest::production {
namespace {
using orvane::testing::TempFolder;

// A camera movie with picture and sound and no timecode, as the hero take's file is.
media::MovieRecipe cameraRecipe() {
    media::MovieRecipe recipe;
    // 30 frames with a key frame every 12, so the copied samples include both key frames and
    // frames that depend on them.
    recipe.video = media::VideoTrackRecipe{.width = 64, .height = 36, .frameCount = 30, .keyFrameInterval = 12};
    // Two seconds of 8 kHz sound, which the timed copy must leave out.
    recipe.audio.push_back({.sampleRate = 8000, .channels = 1, .samples = std::vector<float>(8000 * 2, 0.1f)});
    return recipe;
}

TEST(TimedMovie, CopiesThePictureUnchangedUnderTimecodeOneHourAndTwelveFrames) {
    TempFolder folder;
    const auto picture = folder.path() / "Hero.mov";
    const auto timed = folder.path() / "Camera B.mov";
    media::writeMovie(picture, cameraRecipe());

    writeTimedMovie(picture, timed);

    const auto timecode = VideoMetadataReader::embeddedTimecode(timed);
    ASSERT_TRUE(timecode);
    // 86412 = 3600 s × 24 frames + 12, matching the label 01:00:00:12.
    EXPECT_EQ(timecode->frameNumber, 86412);
    EXPECT_EQ(timecode->framesPerSecond, 24);
    EXPECT_DOUBLE_EQ(timecode->frameDuration, 1.0 / 24);
    EXPECT_FALSE(timecode->dropFrame);
    EXPECT_EQ(timecode->label(), "01:00:00:12");

    const auto samples = media::videoSamples(timed);
    EXPECT_EQ(samples.size(), 30u);
    // Equal sample lists show that the picture is copied rather than re-encoded.
    EXPECT_EQ(samples, media::videoSamples(picture));
    const auto info = media::probeMedia(timed);
    EXPECT_EQ(info.videoTracks.size(), 1u);
    EXPECT_TRUE(info.audioTracks.empty());
    ASSERT_TRUE(info.duration);
    // 30 frames at 24 fps make 1.25 s; one frame of tolerance.
    EXPECT_NEAR(*info.duration, 30.0 / 24, 1.0 / 24);
}

TEST(TimedMovie, APictureWithoutVideoFailsAndWritesNothing) {
    TempFolder folder;
    const auto sound = folder.path() / "Sound only.mov";
    media::MovieRecipe recipe = cameraRecipe();
    recipe.video.reset();
    media::writeMovie(sound, recipe);
    const auto timed = folder.path() / "Camera B.mov";
    try {
        writeTimedMovie(sound, timed);
        FAIL() << "no error";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Missing fixture picture.");
    }
    // The failure must not leave a partial file at the destination.
    EXPECT_FALSE(std::filesystem::exists(timed));
}

}  // namespace
}  // namespace orvane::selftest::production
