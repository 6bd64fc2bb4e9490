/*
 * Checks that VideoMetadataReader::inspect reports codec, frame size, frame rate, duration, start
 * timecode, audio layout, camera label, drone hint and capture date for movies that the fixture
 * helpers write into one temporary folder shared by the suite. Each test builds a
 * media::MovieRecipe, writes it with media::writeMovie and compares the returned
 * VideoTechnicalMetadata against expected values. Unreadable or absent files are checked to fall
 * back to fixed defaults rather than fail.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

#include "MediaFixtures.h"
#include "analysis/VideoMetadataReader.h"
#include "support/TempFolder.h"

using namespace orvane;
using namespace orvane::testing;
using media::AudioCodec;
using media::VideoCodec;

namespace {

// One table row, pairing a file name and recipe with the metadata inspect should return; an empty
// fps marks a recipe with no video track.
struct ProbeCase {
    const char* file;
    media::MovieRecipe recipe;
    const char* codec;
    std::int64_t width;
    std::int64_t height;
    std::optional<double> fps;  // measured rate, single precision widened
    double duration;
    const char* timecode;
    std::int64_t channels;
    std::int64_t rate;
};

// Attaches the optional start timecode to the video track and builds a recipe holding only that
// track, with the other two members left empty.
media::MovieRecipe withVideo(media::VideoTrackRecipe v, std::optional<std::string> timecode = std::nullopt) {
    v.timecode = std::move(timecode);
    return media::MovieRecipe{v, {}, {}};
}

class ClipProbe : public ::testing::Test {
protected:
    // One folder serves every test in the suite, so file names must stay distinct across tests.
    static void SetUpTestSuite() { folder = new TempFolder(); }
    static void TearDownTestSuite() {
        delete folder;
        folder = nullptr;
    }
    static inline TempFolder* folder = nullptr;

    // Writes the recipe under the shared folder and returns the path so it can be passed straight
    // to inspect.
    std::filesystem::path write(const char* name, const media::MovieRecipe& recipe) {
        const auto path = *folder / name;
        media::writeMovie(path, recipe);
        return path;
    }
};

TEST_F(ClipProbe, FixturesReportTheirCodecSizeRateDurationTimecodeAndSound) {
    // Rates are narrowed to float because the measured rate is compared exactly, so the
    // expectation must carry the same single-precision value widened to double.
    const float r2398 = static_cast<float>(24000.0 / 1001.0);
    const float r2997 = static_cast<float>(30000.0 / 1001.0);
    const float r5994 = static_cast<float>(60000.0 / 1001.0);

    auto stereo = media::AudioTrackRecipe{AudioCodec::pcm16, 48000, 2, tone(440, 0.5, 1.0, 48000, 2)};
    auto aacMono = media::AudioTrackRecipe{AudioCodec::aac, 44100, 1, tone(440, 0.5, 1.0, 44100, 1)};
    // A 90-degree rotation should swap the reported size, so the 64x36 track is expected as 36
    // wide and 64 high.
    auto rotated = video(VideoCodec::h264, 25, 1, 25);
    rotated.width = 64;
    rotated.height = 36;
    rotated.rotationDegrees = 90;

    media::MovieRecipe withStereo = withVideo(video(VideoCodec::h264, 24000, 1001, 24), "01:00:00:00");
    withStereo.audio = {stereo};
    media::MovieRecipe twoTracks = withVideo(video(VideoCodec::h264, 24, 1, 24));
    twoTracks.audio = {aacMono, stereo};
    media::MovieRecipe mp4Aac = withVideo(video(VideoCodec::h264, 24, 1, 48));
    mp4Aac.audio = {media::AudioTrackRecipe{AudioCodec::aac, 48000, 2, tone(220, 0.3, 2.0, 48000, 2)}};
    media::MovieRecipe soundOnly{std::nullopt, {stereo}, {}};

    // Durations are frames times denominator over numerator; for example 24 * 1001 / 24000 gives
    // 1.001 seconds. Timecodes with ';' are drop-frame. The sound-only row expects the defaults
    // "Video" and 1920x1080. The two-track row expects the first audio track's 1 channel at 44100
    // Hz, not the stereo one.
    const ProbeCase cases[] = {
        {"A001C001_2398.mov", withStereo, "H.264 / AVC", 64, 36, double(r2398), 24 * 1001 / 24000.0, "01:00:00:00", 2, 48000},
        {"clip_24.mp4", mp4Aac, "H.264 / AVC", 64, 36, 24.0, 2.0, "00:00:00:00", 2, 48000},
        {"clip_25_hevc.mov", withVideo(video(VideoCodec::hevc, 25, 1, 25), "10:00:00:00"), "HEVC / H.265", 64, 36, 25.0, 1.0,
         "10:00:00:00", 0, 48000},
        {"clip_2997df_prores.mov", withVideo(video(VideoCodec::proresProxy, 30000, 1001, 30), "00:59:59;28"),
         "ProRes 422 Proxy", 64, 36, double(r2997), 30 * 1001 / 30000.0, "00:59:59;28", 0, 48000},
        {"clip_2997df_late.mov", withVideo(video(VideoCodec::h264, 30000, 1001, 30), "00:09:59;29"), "H.264 / AVC", 64, 36,
         double(r2997), 30 * 1001 / 30000.0, "00:09:59;29", 0, 48000},
        {"clip_5994df.mov", withVideo(video(VideoCodec::h264, 60000, 1001, 60), "01:00:00;00"), "H.264 / AVC", 64, 36,
         double(r5994), 60 * 1001 / 60000.0, "01:00:00;00", 0, 48000},
        {"clip_5994.mov", withVideo(video(VideoCodec::h264, 60000, 1001, 60), "00:00:10:59"), "H.264 / AVC", 64, 36,
         double(r5994), 60 * 1001 / 60000.0, "00:00:10:59", 0, 48000},
        {"rotated.mov", withVideo(rotated), "H.264 / AVC", 36, 64, 25.0, 1.0, "00:00:00:00", 0, 48000},
        {"two_tracks.mov", twoTracks, "H.264 / AVC", 64, 36, 24.0, 1.0, "00:00:00:00", 1, 44100},
        {"sound_only.mov", soundOnly, "Video", 1920, 1080, std::nullopt, 1.0, "00:00:00:00", 2, 48000},
    };
    for (const ProbeCase& c : cases) {
        // Tags every failure inside the loop with the file name so a failing row can be
        // identified.
        SCOPED_TRACE(c.file);
        const std::filesystem::path file = write(c.file, c.recipe);
        const VideoTechnicalMetadata m = VideoMetadataReader::inspect(file, "Roll 7");
        EXPECT_EQ(m.codec, c.codec);
        EXPECT_EQ(m.width, c.width);
        EXPECT_EQ(m.height, c.height);
        // A measured size is reported only when the recipe has a video track; otherwise width and
        // height are the defaults.
        EXPECT_EQ(m.hasMeasuredSize, c.recipe.video.has_value());
        EXPECT_EQ(m.measuredFPS, c.fps);
        // With no measured rate the reported fps falls back to 24.
        EXPECT_EQ(m.fps, c.fps.value_or(24.0));
        // Allows 0.05 s of slack, since container duration need not equal the exact frame
        // arithmetic.
        EXPECT_NEAR(m.duration, c.duration, 0.05);
        EXPECT_EQ(m.startTimecode, c.timecode);
        EXPECT_EQ(m.audioChannels, c.channels);
        EXPECT_EQ(m.audioSampleRate, c.rate);
        EXPECT_GT(m.fileSize, 0);
        // None of these file names or recipes carry drone markers.
        EXPECT_FALSE(m.isDroneHint);
    }
}

TEST_F(ClipProbe, ATextFileNamedMovGivesTheDefaults) {
    const auto path = *folder / "notes.mov";
    writeFile(path, std::string("This is not a movie, only a note.\n"));
    const VideoTechnicalMetadata m = VideoMetadataReader::inspect(path, "Roll 7");
    EXPECT_EQ(m.codec, "Video");
    EXPECT_EQ(m.width, 1920);
    EXPECT_EQ(m.height, 1080);
    EXPECT_FALSE(m.hasMeasuredSize);
    EXPECT_FALSE(m.measuredFPS);
    EXPECT_EQ(m.fps, 24);
    EXPECT_EQ(m.duration, 0);
    EXPECT_EQ(m.startTimecode, "00:00:00:00");
    EXPECT_EQ(m.audioChannels, 0);
    EXPECT_EQ(m.audioSampleRate, 48000);
    // The size is the byte length of the note written above, 34 including the newline, even though
    // nothing could be parsed from it.
    EXPECT_EQ(m.fileSize, 34);
    EXPECT_EQ(m.cameraLabel, "Roll 7");

    // A path that does not exist still returns defaults, with a file size of 0, instead of
    // failing.
    const VideoTechnicalMetadata missing = VideoMetadataReader::inspect(*folder / "gone.mov", "A001");
    EXPECT_EQ(missing.fileSize, 0);
    EXPECT_EQ(missing.codec, "Video");
    EXPECT_EQ(missing.startTimecode, "00:00:00:00");
}

TEST_F(ClipProbe, MakeModelAndCreationDateComeFromTheMovie) {
    media::MovieRecipe recipe = withVideo(video(VideoCodec::h264, 25, 1, 5));
    // The label joins the make and model tags with a space, and this make also sets the drone
    // hint; the capture date comes from the creation_time tag.
    recipe.tags = {{"make", "DJI"}, {"model", "FC3582"}, {"creation_time", "2024-06-01T18:30:00.000000Z"}};
    const VideoTechnicalMetadata dji = VideoMetadataReader::inspect(write("IMG_0001.MOV", recipe), "A001");
    EXPECT_EQ(dji.cameraLabel, "DJI FC3582");
    EXPECT_TRUE(dji.isDroneHint);
    EXPECT_EQ(dji.captureDate, Date::fromUnixSeconds(1717266600));

    // A different make keeps the joined label but leaves the drone hint unset.
    recipe.tags = {{"make", "Apple"}, {"model", "iPhone 15 Pro"}};
    const VideoTechnicalMetadata phone = VideoMetadataReader::inspect(write("IMG_0002.MOV", recipe), "A001");
    EXPECT_EQ(phone.cameraLabel, "Apple iPhone 15 Pro");
    EXPECT_FALSE(phone.isDroneHint);
}

// With no tags, the label and drone hint come only from the file name and folder path. Card-style
// names, matched in lower case too, wrap the card in parentheses. A plain name uses the card as
// given. "drone" or "aerial" in the name sets the hint without changing the label.
TEST_F(ClipProbe, CameraLabelAndDroneHintFollowTheNameRules) {
    const media::MovieRecipe recipe = withVideo(video(VideoCodec::h264, 25, 1, 2));
    const struct {
        const char* relative;
        const char* card;
        const char* label;
        bool drone;
    } cases[] = {
        {"DJI_0042.MP4", "A001", "DJI Aerial", true},
        {"C0001.MP4", "A001", "Sony Cinema (A001)", false},
        {"PRIVATE/M4ROOT/CLIP/take.MP4", "A001", "Sony Cinema (A001)", false},
        {"A001C002.mov", "Roll 7", "Cinema Roll (Roll 7)", false},
        {"b002.mov", "Roll 7", "Cinema Roll (Roll 7)", false},
        {"clip.mov", "Roll 7", "Roll 7", false},
        {"drone_pass.mov", "Roll 7", "Roll 7", true},
        {"coast_aerial.mov", "Roll 7", "Roll 7", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.relative);
        // The "names" subfolder keeps these files apart from the other tests, and
        // create_directories makes nested folders such as the PRIVATE path exist before writing.
        const auto path = *folder / "names" / c.relative;
        std::filesystem::create_directories(path.parent_path());
        media::writeMovie(path, recipe);
        const VideoTechnicalMetadata m = VideoMetadataReader::inspect(path, c.card);
        EXPECT_EQ(m.cameraLabel, c.label);
        EXPECT_EQ(m.isDroneHint, c.drone);
    }
}

}  // namespace
