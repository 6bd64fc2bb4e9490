/*
 * Tests the media layer on movies written from fixture recipes into a temporary folder. It covers
 * finding frames by time across codecs, the read-ahead FrameSampler against a plain reader,
 * rotation metadata, and audio decoding with resampling, mixing and ranges. It also covers the
 * error codes for files that are not media or lack video, a file name with a colon, damaged coded
 * data, and JPEG writing. Media errors are compared by their MediaErrorCode, caught through
 * thrownError.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <numeric>

#include "../MediaFixtures.h"
#include "platform/core/Error.h"
#include "platform/media/AudioReader.h"
#include "platform/media/FrameSampler.h"
#include "platform/media/JpegWriter.h"
#include "platform/media/MediaError.h"
#include "platform/media/MediaInfo.h"
#include "platform/media/VideoFrameReader.h"
#include "support/TempFolder.h"
#include "support/ThrownError.h"

using namespace orvane;
using namespace orvane::testing;
using media::AudioCodec;
using media::VideoCodec;

namespace {

// Reads the green channel of the centre pixel as a single level.
int grey(const media::Image& image) { return image.pixel(image.width / 2, image.height / 2)[1]; }

TEST(MediaLayer, FrameNearestAnInstantComesFromAnyCodecScaledAndInAnyOrder) {
    TempFolder folder;
    for (const VideoCodec codec : {VideoCodec::h264, VideoCodec::hevc, VideoCodec::proresProxy}) {
        SCOPED_TRACE(static_cast<int>(codec));
        auto v = video(codec, 25, 1, 50);
        v.draw = greyByIndex;
        v.keyFrameInterval = 10;
        const auto path = folder / "grey.mov";
        media::writeMovie(path, media::MovieRecipe{v, {}, {}});

        media::VideoFrameReader reader(path);
        EXPECT_EQ(reader.width(), 64);
        EXPECT_EQ(reader.height(), 36);
        EXPECT_NEAR(reader.duration(), 2.0, 0.05);
        // Forward, backward, repeated and far jumps, each the frame nearest the instant.
        for (const int index : {0, 3, 4, 17, 49, 12, 12, 30, 1}) {
            SCOPED_TRACE(index);
            // Each request is 4 ms after the frame's start, within the 0.02 s tolerance, and asks
            // for a 32 × 18 output. The expected level (20 + 8 × index) % 236 allows ±4 for
            // compression.
            const auto frame = reader.frameNear(index / 25.0 + 0.004, 0.02, 32, 18);
            ASSERT_TRUE(frame);
            EXPECT_EQ(frame->width, 32);
            EXPECT_EQ(frame->height, 18);
            EXPECT_NEAR(grey(*frame), (20 + 8 * index) % 236, 4);
        }
        // 5 s is past the roughly 2 s clip, so no frame comes back.
        EXPECT_FALSE(reader.frameNear(5.0, 0.1));
        // With no size given, the frame keeps the reader's full width.
        const auto full = reader.frameNear(0.5, 0.05);
        ASSERT_TRUE(full);
        EXPECT_EQ(full->width, 64);
    }
}

// Decoding ahead on its own thread changes nothing: the same frames and times as asking a reader in
// turn, an instant past the end gives no frame, and a sampler left before its end stops cleanly.
TEST(MediaLayer, FrameSamplerGivesWhatTheReaderGivesInOrder) {
    TempFolder folder;
    auto v = video(VideoCodec::h264, 25, 1, 50);
    v.draw = greyByIndex;
    v.keyFrameInterval = 10;
    const auto path = folder / "grey.mov";
    media::writeMovie(path, media::MovieRecipe{v, {}, {}});
    // The times jump backwards and include 5.0, past the end. The sampler must still give a sample
    // there, with no image, and then carry on with 0.2.
    const std::vector<double> times = {0.0, 0.13, 0.5, 0.52, 1.33, 1.96, 5.0, 0.2};

    media::VideoFrameReader reader(path);
    media::FrameSampler sampler(media::VideoFrameReader(path), times, 0.03, 32, 18, 2);
    for (const double t : times) {
        SCOPED_TRACE(t);
        const auto expected = reader.frameNear(t, 0.03, 32, 18);
        const auto sample = sampler.next();
        ASSERT_TRUE(sample);
        ASSERT_EQ(sample->image.has_value(), expected.has_value());
        if (!expected) continue;
        EXPECT_EQ(*sample->image, *expected);
        // The sampler's frame time must equal what the reader reports for the same request.
        EXPECT_EQ(sample->frameTime, reader.lastFrameTime());
    }
    // Once every time has been served, next returns nothing.
    EXPECT_FALSE(sampler.next());

    // Only one sample is taken before the sampler is destroyed, so this checks that it stops
    // without hanging.
    media::FrameSampler left(media::VideoFrameReader(path), times, 0.03, 32, 18, 1);
    ASSERT_TRUE(left.next());
}

TEST(MediaLayer, RotatedMovieDecodesUpright) {
    TempFolder folder;
    auto v = video(VideoCodec::h264, 25, 1, 5);
    v.width = 64;
    v.height = 32;
    v.rotationDegrees = 90;
    // Stored picture: a white left half. Turned a quarter clockwise, the white lies in the top half.
    v.draw = [](std::int64_t, media::Image& frame) {
        for (int y = 0; y < frame.height; ++y)
            for (int x = 0; x < frame.width / 2; ++x) std::fill_n(frame.pixel(x, y), 3, std::uint8_t{255});
    };
    const auto path = folder / "portrait.mov";
    media::writeMovie(path, media::MovieRecipe{v, {}, {}});

    const media::MediaInfo info = media::probeMedia(path);
    ASSERT_EQ(info.videoTracks.size(), 1u);
    EXPECT_EQ(info.videoTracks[0].rotationDegrees(), 90);
    media::VideoFrameReader reader(path);
    // With 90 degrees set, the reader reports the turned size, so 64 × 32 becomes 32 × 64.
    EXPECT_EQ(reader.width(), 32);
    EXPECT_EQ(reader.height(), 64);
    const auto frame = reader.frameNear(0, 0.1);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->width, 32);
    // (16, 8) lies in the top half and must be white. (16, 56) lies in the bottom half and must be
    // dark.
    EXPECT_GT(frame->pixel(16, 8)[0], 230);
    EXPECT_LT(frame->pixel(16, 56)[0], 25);
}

TEST(MediaLayer, AudioDecodesAtTheRequestedRateAndMixesTracks) {
    TempFolder folder;
    const auto path = folder / "two.mov";
    media::MovieRecipe recipe{video(VideoCodec::h264, 25, 1, 25),
                          {{AudioCodec::pcm16, 48000, 2, constant(0.25f, 1.0, 48000, 2)},
                           {AudioCodec::pcm16, 44100, 1, constant(0.5f, 0.5, 44100, 1)}},
                          {}};
    media::writeMovie(path, recipe);

    // By default only the first track is read: 1 s at 8000 Hz gives 8000 samples.
    const auto first = media::decodeAudio(path, {.sampleRate = 8000, .channels = 1});
    EXPECT_EQ(first.size(), 8000u);
    EXPECT_NEAR(first[4000], 0.25, 0.01);

    const auto mixed = media::decodeAudio(path, {.sampleRate = 8000, .channels = 1, .tracks = media::AudioTracks::mixed});
    ASSERT_EQ(mixed.size(), 8000u);
    EXPECT_NEAR(mixed[2000], 0.75, 0.01);  // both tracks
    EXPECT_NEAR(mixed[6000], 0.25, 0.01);  // the second track ended at 0.5 s

    const auto stereo = media::decodeAudio(path, {.sampleRate = 16000, .channels = 2});
    // 1 s × 16000 Hz × 2 interleaved channels gives 32000 samples.
    EXPECT_EQ(stereo.size(), 32000u);

    // A range: from 0.25 s for 0.5 s, in 16-bit samples.
    media::AudioReader reader(path, {.sampleRate = 8000, .channels = 1, .from = 0.25, .length = 0.5});
    std::vector<std::int16_t> block;
    std::size_t total = 0;
    while (reader.read(block)) {
        total += block.size();
        // 0.25 in 16-bit samples is 0.25 × 32768 = 8192.
        EXPECT_NEAR(block.front(), 8192, 40);
    }
    // 0.5 s at 8000 Hz gives 4000 samples, across however many blocks read returns.
    EXPECT_EQ(total, 4000u);
}

TEST(MediaLayer, NoAudioAndNotMediaAreToldApart) {
    TempFolder folder;
    const auto silent = folder / "silent.mov";
    media::writeMovie(silent, media::MovieRecipe{video(VideoCodec::h264, 25, 1, 5), {}, {}});
    // A movie without audio still opens. It reports no audio and read returns false rather than
    // throwing.
    media::AudioReader reader(silent, {});
    EXPECT_FALSE(reader.hasAudio());
    std::vector<float> block;
    EXPECT_FALSE(reader.read(block));

    const auto text = folder / "text.mov";
    writeFile(text, std::string("not a movie"));
    EXPECT_EQ(thrownError([&] { media::probeMedia(text); }).code(), media::MediaErrorCode::cannotOpen);
    EXPECT_EQ(thrownError([&] { media::VideoFrameReader r(text); }).code(), media::MediaErrorCode::cannotOpen);
    EXPECT_EQ(thrownError([&] { media::AudioReader r(text, {}); }).code(), media::MediaErrorCode::cannotOpen);
    const auto soundOnly = folder / "sound.mov";
    media::writeMovie(soundOnly, media::MovieRecipe{std::nullopt, {{AudioCodec::aac, 48000, 1, constant(0.1f, 0.5, 48000, 1)}}, {}});
    // A sound-only file opens but has no video to decode, which gives cannotDecode rather than
    // cannotOpen.
    EXPECT_EQ(thrownError([&] { media::VideoFrameReader r(soundOnly); }).code(), media::MediaErrorCode::cannotDecode);
}

TEST(MediaLayer, AFileNameThatLooksLikeAProtocolIsStillAFile) {
    TempFolder folder;
    media::writeMovie(folder / "crypto:clip.mov", media::MovieRecipe{video(VideoCodec::h264, 25, 1, 5), {}, {}});
    const auto before = std::filesystem::current_path();
    // The relative name "crypto:clip.mov" is opened from the folder itself. The catch swallows
    // errors so that the working directory is always restored before the asserts run.
    std::filesystem::current_path(folder.path());
    std::optional<media::MediaInfo> info;
    try {
        info = media::probeMedia("crypto:clip.mov");
    } catch (const Error&) {
    }
    std::filesystem::current_path(before);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->videoTracks.size(), 1u);
}

TEST(MediaLayer, DamagedVideoDataSurfacesAsADecodeError) {
    TempFolder folder;
    auto v = video(VideoCodec::h264, 25, 1, 50);
    v.draw = [](std::int64_t i, media::Image& frame) {
        for (int y = 0; y < frame.height; ++y)
            for (int x = 0; x < frame.width; ++x) frame.pixel(x, y)[0] = static_cast<std::uint8_t>((x * y + i * 31) & 0xFF);
    };
    // A key frame interval of 50 gives one key frame for all 50 frames.
    v.keyFrameInterval = 50;
    const auto path = folder / "damaged.mov";
    media::writeMovie(path, media::MovieRecipe{v, {}, {}});
    // Overwrite the middle of the coded frames with noise, leaving the header intact.
    auto bytes = readFile(path);
    // Noise a third of the file long is written starting one eighth of the way in.
    const auto noise = randomBytes(bytes.size() / 3, 7);
    std::copy(noise.begin(), noise.end(), bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() / 8));
    writeFile(path, bytes);

    bool surfaced = false;
    try {
        media::VideoFrameReader reader(path);
        for (int i = 0; i < 50; ++i) (void)reader.frameNear(i / 25.0, 0.02);
    } catch (const Error& error) {
        // Only a media-domain Error counts. Any other exception escapes and fails the test.
        surfaced = error.domain() == media::mediaDomain;
    }
    EXPECT_TRUE(surfaced);
}

TEST(MediaLayer, JpegIsWrittenAndReadsBackAsThePicture) {
    TempFolder folder;
    const auto path = folder / "thumb.jpg";
    // A flat 48 × 32 picture of (200, 40, 40) is written at quality 0.84.
    media::writeJPEG(media::Image::filled(48, 32, 200, 40, 40), path, 0.84);
    const auto bytes = readFile(path);
    ASSERT_GT(bytes.size(), 100u);
    // FF D8 is the JPEG start-of-image marker.
    EXPECT_EQ(bytes[0], 0xFF);
    EXPECT_EQ(bytes[1], 0xD8);
    // The JPEG is opened through VideoFrameReader as a single frame.
    media::VideoFrameReader reader(path);
    const auto back = reader.frameNear(0, 1);
    ASSERT_TRUE(back);
    EXPECT_NEAR(back->pixel(24, 16)[0], 200, 6);
    EXPECT_NEAR(back->pixel(24, 16)[1], 40, 6);
    // Writing an empty image throws.
    EXPECT_THROW(media::writeJPEG(media::Image{}, folder / "empty.jpg", 0.5), Error);
}

}  // namespace
