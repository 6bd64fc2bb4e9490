/*
 * Tests the self-test fixture writers: one writer turns a still portrait into a short square
 * movie, and the other turns a hero clip plus a recorder wave into a scratch camera movie. Each
 * test writes into its own temporary folder. It reads the result back with `probeMedia`, the
 * first-timecode-track visitor, a frame reader and the `ProductionSync` sound envelope.
 * `ScratchFixture` builds everything the scratch tests need when it is constructed: a timecoded
 * hero movie with its own 48 kHz sound, a `VideoClip` describing it, and a recorder wave.
 */
#include "platform/core/Url.h"
#include "platform/media/ByteSource.h"
#include "platform/media/IsoBmffTimecode.h"
#include "platform/media/MediaInfo.h"
#include "platform/media/MovieWriter.h"
#include "platform/media/VideoFrameReader.h"
#include "selftest/PortraitMovie.h"
#include "selftest/RecorderWave.h"
#include "selftest/ScratchMovie.h"
#include "soundalign/ProductionSync.h"
#include "support/AstronautImage.h"
#include "support/TempFolder.h"
#include "support/ThrownError.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace orvane::selftest {
namespace {
using orvane::testing::TempFolder;
using orvane::testing::thrownError;
namespace fs = std::filesystem;

// The portrait stretched to a wide picture: the movie must fill its square with it again.
TEST(PortraitMovie, ThreeStillFramesAtWholeSecondsFillingTheSquare) {
    const TempFolder temp;
    // A 300 × 200 picture has a different shape from the 512 × 512 movie, so the frames can only
    // match `expected` if the writer stretches the picture to fill the square.
    const vision::RgbImage wide = orvane::testing::astronaut().scaled(300, 200);
    writePortraitMovie(wide, temp / "Interview.mov");

    const media::MediaInfo info = media::probeMedia(temp / "Interview.mov");
    ASSERT_EQ(info.videoTracks.size(), 1u);
    EXPECT_TRUE(info.audioTracks.empty());
    EXPECT_EQ(info.videoTracks[0].fourCC, media::fourCC("avc1"));
    EXPECT_EQ(info.videoTracks[0].naturalWidth, 512);
    EXPECT_EQ(info.videoTracks[0].naturalHeight, 512);
    ASSERT_TRUE(info.duration);
    EXPECT_NEAR(*info.duration, 3.0, 1e-3);
    // The visitor accepts any track it is given, so a false result means the movie has no timecode
    // track to visit.
    EXPECT_FALSE(media::visitFirstTimecodeTrack(media::FileByteSource(temp / "Interview.mov"), [](const auto&) { return true; }));

    media::VideoFrameReader reader(temp / "Interview.mov");
    // A tolerance of 0.4 around 0.5 s covers 0.1 to 0.9 s, so any frame found here would lie
    // between the whole seconds.
    EXPECT_FALSE(reader.frameNear(0.5, 0.4)) << "a frame lies between the whole seconds";
    const vision::RgbImage expected = wide.scaled(512, 512);
    for (const double second : {0.0, 1.0, 2.0}) {
        const auto frame = reader.frameNear(second, 0.01);
        ASSERT_TRUE(frame) << second;
        EXPECT_DOUBLE_EQ(reader.lastFrameTime(), second);
        ASSERT_EQ(frame->width, 512);
        double difference = 0;
        for (int y = 0; y < 512; ++y)
            for (int x = 0; x < 512; ++x)
                for (int c = 0; c < 3; ++c) difference += std::abs(frame->pixel(x, y)[c] - expected.pixel(x, y)[c]);
        // Mean absolute difference per channel, out of 255; a limit of 8 allows for encoding loss
        // but fails on a different or unstretched picture.
        EXPECT_LT(difference / (512.0 * 512.0 * 3.0), 8.0) << "the picture at " << second << " s is not the portrait";
    }
    // A search window of 2.6 to 3.4 s finds nothing, so the 3 s duration ends after the frame at 2
    // s.
    EXPECT_FALSE(reader.frameNear(3.0, 0.4));
}

// A picture that cannot be drawn stops the writer instead of becoming an empty frame.
TEST(PortraitMovie, UndrawablePictureIsMissingNotBlank) {
    const TempFolder temp;
    EXPECT_EQ(thrownError([&] { writePortraitMovie({}, temp / "Interview.mov"); }).message(), "Missing portrait frame.");
    // A failed write must leave no file behind.
    EXPECT_FALSE(fs::exists(temp / "Interview.mov"));
}

struct ScratchFixture {
    TempFolder temp;
    VideoClip hero;
    // Members are initialised in declaration order, so `temp` must be declared before this default
    // initialiser uses it.
    fs::path wave = temp / "Scratch source.wav";

    ScratchFixture() {
        // A timed camera movie with its own sound: neither its timecode nor its sound may reach the copy.
        media::VideoTrackRecipe video{.width = 64, .height = 36, .frameCount = 96};
        video.timecode = "01:00:00:00";
        // Four seconds of constant 0.25 at 48 kHz, which matches `hero.duration` below.
        media::AudioTrackRecipe sound{.sampleRate = 48000, .channels = 1, .samples = std::vector<float>(4 * 48000, 0.25f)};
        media::writeMovie(temp / "Hero.mov", {.video = video, .audio = {sound}});
        hero.id = Uuid::random();
        hero.fileName = "Hero.mov";
        hero.sourceURL = Url::fileURL((temp / "Hero.mov").string());
        hero.duration = 4;
        std::vector<float> envelope(360);
        // An irregular level curve of 360 values: (i × 37 mod 101) / 30 gives levels from 0.5 to
        // about 3.83, with no short repeat that could match at a wrong place.
        for (std::size_t i = 0; i < envelope.size(); ++i) envelope[i] = static_cast<float>(0.5 + (i * 37 % 101) / 30.0);
        writeRecorderWave(wave, envelope);
    }
};

TEST(ScratchMovie, PictureWithTheScratchSoundFromTheTrimAndNoTimecode) {
    const ScratchFixture f;
    const fs::path movie = f.temp / "Scratch B.mov";
    const VideoClip clip = writeScratchCameraMovie(f.hero, f.wave, 0.5, movie);

    EXPECT_NE(clip.id, f.hero.id);
    // The untrimmed copy lasts 3.5 s (see the next test), so a 0.5 s trim leaves 3.0 s.
    EXPECT_EQ(clip.duration, 3.0);
    EXPECT_EQ(clip.playbackURL(), Url::fileURL(movie.string()));

    const media::MediaInfo info = media::probeMedia(movie);
    ASSERT_EQ(info.videoTracks.size(), 1u);
    ASSERT_EQ(info.audioTracks.size(), 1u);
    // An 8 kHz track cannot come from the hero's 48 kHz sound, so the movie's sound comes from the
    // wave.
    EXPECT_EQ(info.audioTracks[0].sampleRate, 8000);
    ASSERT_TRUE(info.duration);
    EXPECT_NEAR(*info.duration, 3.0, 0.05);
    EXPECT_FALSE(media::visitFirstTimecodeTrack(media::FileByteSource(movie), [](const auto&) { return true; }));

    // Cut to the sample: the movie's sound is the scratch track from 0.5 s on, block for block.
    const std::vector<float> heard = ProductionSync::envelope(movie, 0, std::nullopt);
    const std::vector<float> source = ProductionSync::envelope(f.wave, 0.5, 3.0);
    // At 100 envelope values a second, 3.0 s gives 300 blocks on both sides.
    ASSERT_EQ(heard.size(), 300u);
    ASSERT_EQ(source.size(), 300u);
    for (std::size_t i = 0; i < heard.size(); ++i) ASSERT_NEAR(heard[i], source[i], 1e-4) << "block " << i;
}

TEST(ScratchMovie, UntrimmedKeepsTheWholeLengthAndMissingSoundIsRefused) {
    const ScratchFixture f;
    const VideoClip clip = writeScratchCameraMovie(f.hero, f.wave, 0, f.temp / "Scratch A.mov");
    EXPECT_EQ(clip.duration, 3.5);
    EXPECT_NEAR(media::probeMedia(f.temp / "Scratch A.mov").duration.value_or(0), 3.5, 0.05);

    // A movie with no sound, used in place of the wave, is refused with an error, and no output
    // file is left.
    media::writeMovie(f.temp / "Silent.mov", {.video = media::VideoTrackRecipe{}});
    EXPECT_EQ(thrownError([&] { writeScratchCameraMovie(f.hero, f.temp / "Silent.mov", 0, f.temp / "Scratch C.mov"); }).message(),
              "Missing scratch fixture media.");
    EXPECT_FALSE(fs::exists(f.temp / "Scratch C.mov"));
}

}  // namespace
}  // namespace orvane::selftest
