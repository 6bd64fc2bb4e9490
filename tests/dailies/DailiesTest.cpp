/*
 * Checks the dailies and viewing-look code against movies the tests write themselves. writeSource
 * turns a Source description into a small H.264 movie, clipOf wraps it in a clip, and
 * ProxyWriter::write renders the daily from it. The ffprobe helpers read back the daily's streams
 * and frame times as text lines, and pixel checks decode frames with VideoFrameReader and compare
 * channels against thresholds rather than exact values. The Looks tests compare the cube render
 * with ffmpeg's trilinear lut3d, and check the view copies of thumbnails and the player item's
 * cube file.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

#include "support/ProgramOutput.h"
#include "analysis/MediaFixtures.h"
#include "dailies/ProxyWriter.h"
#include "dailies/ViewingLook.h"
#include "platform/label/TextLabel.h"
#include "platform/media/ColorCube.h"
#include "platform/media/JpegWriter.h"
#include "platform/media/MovieWriter.h"
#include "platform/media/VideoFrameReader.h"
#include "platform/vision/TextRecognizer.h"
#include "support/TempFolder.h"
#include "support/ThrownError.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

// Red on the left half, blue on the right.
void bars(std::int64_t, media::Image& frame) {
    // Only the three colour bytes are set. At the default width of 320, columns 0–159 are red
    // (220, 20, 20) and columns 160–319 are blue (20, 20, 220).
    for (int y = 0; y < frame.height; ++y)
        for (int x = 0; x < frame.width; ++x) {
            std::uint8_t* p = frame.pixel(x, y);
            const bool left = x < frame.width / 2;
            p[0] = left ? 220 : 20;
            p[1] = 20;
            p[2] = left ? 20 : 220;
        }
}

// A .cube that swaps red and blue.
std::vector<std::uint8_t> swapCube() {
    // Size 2 gives eight entries. In the cube format red varies fastest, so writing each line as
    // "b g r" sends input blue to output red and input red to output blue, leaving green
    // unchanged.
    std::string text = "LUT_3D_SIZE 2\n";
    for (int b = 0; b < 2; ++b)
        for (int g = 0; g < 2; ++g)
            for (int r = 0; r < 2; ++r) text += std::to_string(b) + " " + std::to_string(g) + " " + std::to_string(r) + "\n";
    return {text.begin(), text.end()};
}

// The defaults make one second of 320×180 bars at 24 frames a second, with sound.
struct Source {
    int width = 320;
    int height = 180;
    int rateNumerator = 24;
    int rateDenominator = 1;
    std::int64_t frames = 24;
    int rotation = 0;
    bool sound = true;
    std::function<void(std::int64_t, media::Image&)> draw = bars;
};

fs::path writeSource(const fs::path& path, const Source& s) {
    media::MovieRecipe recipe;
    media::VideoTrackRecipe v;
    v.codec = media::VideoCodec::h264;
    v.width = s.width;
    v.height = s.height;
    v.rateNumerator = s.rateNumerator;
    v.rateDenominator = s.rateDenominator;
    v.frameCount = s.frames;
    v.rotationDegrees = s.rotation;
    v.draw = s.draw;
    recipe.video = v;
    if (s.sound) {
        // The sound lasts as long as the picture: 24 frames at 24/1 give 1 second, and 20 frames
        // at 30000/1001 give 20 × 1001 / 30000 ≈ 0.667 seconds.
        const double seconds = static_cast<double>(s.frames) * s.rateDenominator / s.rateNumerator;
        recipe.audio.push_back({media::AudioCodec::aac, 44100, 1, testing::tone(440, 0.3, seconds, 44100, 1)});
    }
    media::writeMovie(path, recipe);
    return path;
}

// Only these fields are filled in. Tests whose source is not 24 frames a second set fps
// themselves.
VideoClip clipOf(const fs::path& movie) {
    VideoClip clip;
    clip.fileName = movie.filename().string();
    clip.sourceURL = Url::fileURL(movie.string());
    clip.fps = 24;
    return clip;
}

// Empty lines are dropped, so a trailing newline adds no entry.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) out.push_back(line);
    return out;
}

std::vector<std::string> probeStreams(const fs::path& movie) {
    const auto out = testing::runTool({"ffprobe", "-v", "error", "-show_entries",
                                       "stream=codec_type,codec_tag_string,width,height,channels,sample_rate", "-of",
                                       "compact=p=0:nk=1", movie.string()});
    // A tool failure gives a single line that no expected stream list contains, so the check fails
    // instead of passing on an empty list.
    return out ? lines(*out) : std::vector<std::string>{"ffprobe failed"};
}

// Returns the time in seconds of each frame of the first video stream; a tool failure gives an
// empty list.
std::vector<double> frameTimes(const fs::path& movie) {
    const auto out = testing::runTool({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                       "frame=best_effort_timestamp_time", "-of", "csv=p=0", movie.string()});
    std::vector<double> times;
    if (out)
        for (const std::string& line : lines(*out)) times.push_back(std::stod(line));
    return times;
}

std::vector<std::string> folderNames(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

const std::uint8_t* at(const media::Image& image, int x, int y) { return image.pixel(x, y); }

// The daily is scaled to 1920×1080 with AAC sound at 48000 Hz in two channels, whatever the
// source's sound. It keeps the source's frame times and leaves nothing else in the output folder.
// Column 400 lies left of the middle (960) and column 1500 right of it.
TEST(Dailies, ProResWithSwappedLookAndSound) {
    TempFolder folder;
    const fs::path source = writeSource(folder / "A001.mov", {});
    VideoClip clip = clipOf(source);
    clip.customLook = swapCube();
    fs::create_directory(folder / "out");
    const fs::path daily = folder / "out" / "A001.mov";
    ProxyWriter::write(clip, daily, {.proRes = true, .stamp = false});

    EXPECT_EQ(folderNames(folder / "out"), std::vector<std::string>{"A001.mov"});
    EXPECT_EQ(probeStreams(daily), (std::vector<std::string>{"video|apco|1920|1080", "audio|mp4a|48000|2"}));
    EXPECT_EQ(frameTimes(daily), frameTimes(source));

    media::VideoFrameReader reader(daily);
    const auto frame = reader.frameNear(0.5, 0.05);
    ASSERT_TRUE(frame);
    // The look swapped the bars: blue on the left, red on the right.
    EXPECT_GT(at(*frame, 400, 540)[2], 150);
    EXPECT_LT(at(*frame, 400, 540)[0], 80);
    EXPECT_GT(at(*frame, 1500, 540)[0], 150);
    EXPECT_LT(at(*frame, 1500, 540)[2], 80);
}

// At 30000/1001 with no source sound, the daily holds only its video stream, and its frame times
// must match the source within a millisecond.
TEST(Dailies, HevcWithoutSoundKeepsFrameTimes) {
    TempFolder folder;
    const fs::path source = writeSource(folder / "B001.mov", {.rateNumerator = 30000, .rateDenominator = 1001, .frames = 20, .sound = false});
    const fs::path daily = folder / "B001.mp4";
    ProxyWriter::write(clipOf(source), daily, {.proRes = false, .stamp = false});
    EXPECT_EQ(probeStreams(daily), std::vector<std::string>{"video|hvc1|1920|1080"});
    const std::vector<double> times = frameTimes(daily);
    const std::vector<double> expected = frameTimes(source);
    ASSERT_EQ(times.size(), expected.size());
    for (std::size_t i = 0; i < times.size(); ++i) EXPECT_NEAR(times[i], expected[i], 1e-3);
    media::VideoFrameReader reader(daily);
    const auto frame = reader.frameNear(0.3, 0.05);
    ASSERT_TRUE(frame);
    // No look: red stays on the left.
    EXPECT_GT(at(*frame, 400, 540)[0], 150);
}

// A 320×180 source marked as turned 90 degrees comes out 1080×1920, so the turn is applied to the
// pixels. The square source is scaled to 1080×1080 and centred, leaving bars (1920 − 1080) / 2 =
// 420 pixels wide. Column 430 lies just inside the picture and column 1820 in the right bar.
TEST(Dailies, PortraitAndSquareSources) {
    TempFolder folder;
    const fs::path turned = writeSource(folder / "P001.mov", {.frames = 6, .rotation = 90, .sound = false});
    ProxyWriter::write(clipOf(turned), folder / "P001.mov.daily.mov", {.proRes = true});
    EXPECT_EQ(probeStreams(folder / "P001.mov.daily.mov"), std::vector<std::string>{"video|apco|1080|1920"});
    media::VideoFrameReader upright(folder / "P001.mov.daily.mov");
    EXPECT_EQ(upright.width(), 1080);
    EXPECT_EQ(upright.height(), 1920);

    const auto white = [](std::int64_t, media::Image& f) { f = media::Image::filled(f.width, f.height, 235, 235, 235); };
    const fs::path square = writeSource(folder / "S001.mov", {.width = 180, .height = 180, .frames = 6, .sound = false, .draw = white});
    ProxyWriter::write(clipOf(square), folder / "S001.daily.mov", {.proRes = true});
    EXPECT_EQ(probeStreams(folder / "S001.daily.mov"), std::vector<std::string>{"video|apco|1920|1080"});
    media::VideoFrameReader reader(folder / "S001.daily.mov");
    const auto frame = reader.frameNear(0, 0.05);
    ASSERT_TRUE(frame);
    // Pillarboxed: black bars left and right of a 1080-wide picture.
    EXPECT_LT(at(*frame, 100, 540)[0], 10);
    EXPECT_LT(at(*frame, 1820, 540)[0], 10);
    EXPECT_GT(at(*frame, 960, 540)[0], 200);
    EXPECT_GT(at(*frame, 430, 540)[0], 200);
}

// The label a frame of the daily should carry, drawn alone, compared with the frame's lower-left corner.
double labelDifference(const media::Image& frame, const std::string& text, double size, double inset) {
    // Rows from 340 to 100 above the bottom and columns 100 to 899 are compared on the green
    // channel, and a pixel counts as differing when the two levels are more than 100 apart. That
    // area is 240 × 800 = 192000 pixels.
    media::Image reference = media::Image::filled(frame.width, frame.height, 0, 0, 0);
    label::drawLabel(reference, text, size, inset);
    // The share of the label's area where the two disagree on white or black.
    int differing = 0, count = 0;
    for (int y = frame.height - 340; y < frame.height - 100; ++y)
        for (int x = 100; x < 900; ++x, ++count) differing += std::abs(int(at(frame, x, y)[1]) - int(at(reference, x, y)[1])) > 100;
    return 100.0 * differing / count;
}

// At 29.97 drop-frame, the start 00:00:59;28 advances to 59;29 and then to 01:00;02, because frame
// numbers 00 and 01 are skipped at the start of each minute not divisible by ten. The wrong label
// is the one that counts without that skip.
TEST(Dailies, BurntInDropFrameLabels) {
    TempFolder folder;
    // A black picture leaves the label as the only bright area.
    const auto black = [](std::int64_t, media::Image& f) { f = media::Image::filled(f.width, f.height, 0, 0, 0); };
    const fs::path source =
        writeSource(folder / "T001.mov", {.rateNumerator = 30000, .rateDenominator = 1001, .frames = 3, .sound = false, .draw = black});
    VideoClip clip = clipOf(source);
    clip.fps = 29.97;
    clip.startTimecode = "00:00:59;28";
    ProxyWriter::write(clip, folder / "T001.daily.mov", {.proRes = true, .stamp = true});

    // 320 wide: the 16-pixel floor, 20 pixels in; both scaled by 6 into the daily.
    media::VideoFrameReader reader(folder / "T001.daily.mov");
    const char* expected[] = {"00:00:59;28", "00:00:59;29", "00:01:00;02"};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(expected[i]);
        // Each frame is sought at its own time, i × 1001 / 30000 seconds, within 10 ms.
        const auto frame = reader.frameNear(i * 1001.0 / 30000.0, 0.01);
        ASSERT_TRUE(frame);
        const double right = labelDifference(*frame, expected[i], 96, 120);
        const double wrong = labelDifference(*frame, "00:01:00;00", 96, 120);
        // The right label must match within half a percent, and the wrong one must differ by at
        // least half a point more.
        EXPECT_LT(right, 0.5);
        EXPECT_GT(wrong, right + 0.5);
        std::printf("%s: %.3f %% of the label differs, %.3f %% from a wrong label\n", expected[i], right, wrong);

        // The text recogniser reads the label back from the decoded daily.
        const auto read = vision::recognizeText(
            {.pixels = frame->rgba.data(), .width = frame->width, .height = frame->height, .bytesPerPixel = 4, .bytesPerRow = frame->width * 4});
        // The frame is handed over as RGBA, four bytes a pixel with rows packed at width × 4.
        // Exactly one text, the expected label, must be read.
        std::vector<std::string> texts;
        for (const auto& observation : read) texts.push_back(observation.text);
        EXPECT_EQ(texts, std::vector<std::string>{expected[i]});
    }
}

// Every failure below must leave the output folder as it was.
TEST(Dailies, FailuresLeaveTheDailyOrNothing) {
    TempFolder folder;
    fs::create_directory(folder / "out");

    // Sound alone: nothing to decode a picture from.
    media::MovieRecipe soundOnly;
    soundOnly.audio.push_back({media::AudioCodec::aac, 48000, 2, testing::tone(440, 0.3, 0.5, 48000, 2)});
    media::writeMovie(folder / "Sound.mov", soundOnly);
    // A sound-only movie gives an error naming the file, and no output file.
    const Error noVideo = testing::thrownError([&] { ProxyWriter::write(clipOf(folder / "Sound.mov"), folder / "out" / "Sound.mov", {}); });
    EXPECT_EQ(noVideo.message(), "No decoder for Sound.mov. Relink a decoded movie first.");
    EXPECT_TRUE(folderNames(folder / "out").empty());

    // An existing daily is never replaced.
    const fs::path source = writeSource(folder / "C001.mov", {.frames = 6, .sound = false});
    testing::writeFile(folder / "out" / "C001.mov", std::string("an earlier daily"));
    // A daily already at the path fails with EEXIST and keeps its bytes. It is removed afterwards
    // so the next case starts from an empty folder.
    const Error exists = testing::thrownError([&] { ProxyWriter::write(clipOf(source), folder / "out" / "C001.mov", {}); });
    EXPECT_EQ(exists.errnum(), EEXIST);
    EXPECT_EQ(folderNames(folder / "out"), std::vector<std::string>{"C001.mov"});
    const auto kept = testing::readFile(folder / "out" / "C001.mov");
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "an earlier daily");
    fs::remove(folder / "out" / "C001.mov");

    // A cancel after some frames ends the call and leaves nothing.
    int polls = 0;
    // The cancel check answers false on its first three polls and true on the fourth, so polls
    // above 3 shows it was reached. The writer must then throw Cancelled without leaving a partial
    // file.
    EXPECT_THROW(ProxyWriter::write(clipOf(source), folder / "out" / "C001.mp4",
                                    {.proRes = false, .isCancelled = [&] { return ++polls > 3; }}),
                 Cancelled);
    EXPECT_GT(polls, 3);
    EXPECT_TRUE(folderNames(folder / "out").empty());

    // A movie that is no movie: the system's error, and nothing left.
    testing::writeFile(folder / "Broken.mov", std::string("not a movie at all"));
    // Bytes that are no movie fail with an Error and still leave nothing behind.
    EXPECT_THROW(ProxyWriter::write(clipOf(folder / "Broken.mov"), folder / "out" / "Broken.mov", {}), Error);
    EXPECT_TRUE(folderNames(folder / "out").empty());
}

// The raw input drops each pixel's alpha byte so that ffmpeg can read it as rgb24. Both renders of
// the same cube must agree within one level on every channel.
TEST(Looks, RenderMatchesFfmpegTrilinear) {
    TempFolder folder;
    ViewingLook::setLooksFolder(ORVANE_LOOKS_DIR);
    const ViewingLook look = ViewingLook::loadLooks(ORVANE_LOOKS_DIR).at("S-Log3 S-Gamut3.Cine");
    testing::writeFile(folder / "look.cube", look.cubeText());
    // Every 8-bit level on each axis in turn, plus mixed colours.
    media::Image frame = media::Image::filled(256, 64, 0, 0, 0);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 256; ++x) {
            std::uint8_t* p = frame.pixel(x, y);
            p[0] = static_cast<std::uint8_t>(x);
            // Masking keeps levels within 0–255: at y = 63 and x = 255, green is 252 + 85 = 337,
            // which becomes 81.
            p[1] = static_cast<std::uint8_t>((y * 4 + x / 3) & 0xFF);
            p[2] = static_cast<std::uint8_t>((x * 7 + y * 13) & 0xFF);
        }
    std::string raw;
    for (std::size_t i = 0; i < frame.rgba.size(); i += 4) raw.append(reinterpret_cast<const char*>(&frame.rgba[i]), 3);
    testing::writeFile(folder / "in.rgb", raw);
    const auto done = testing::runTool({"ffmpeg", "-v", "error", "-f", "rawvideo", "-pix_fmt", "rgb24", "-s", "256x64", "-i",
                                        (folder / "in.rgb").string(), "-vf",
                                        "lut3d=file=" + (folder / "look.cube").string() + ":interp=trilinear", "-f", "rawvideo",
                                        "-pix_fmt", "rgb24", (folder / "out.rgb").string()});
    ASSERT_TRUE(done);
    const auto theirs = testing::readFile(folder / "out.rgb");
    // Equal sizes keep the comparison loop's indexes valid in both buffers.
    ASSERT_EQ(theirs.size(), raw.size());
    look.apply(frame);
    int worst = 0;
    for (std::size_t i = 0, j = 0; i < frame.rgba.size(); i += 4, j += 3)
        for (int k = 0; k < 3; ++k) worst = std::max(worst, std::abs(int(frame.rgba[i + k]) - int(theirs[j + k])));
    EXPECT_LE(worst, 1);
}

// A thumbnail of full size and detail: the frame reader must not lose a still's only frame to a
// seek back to its start.
TEST(Looks, RefreshThumbnailsOfADetailedPicture) {
    TempFolder folder;
    ViewingLook::setLooksFolder(ORVANE_LOOKS_DIR);
    media::Image detailed = media::Image::filled(640, 360, 0, 0, 0);
    // A fixed seed makes the same noise on every run. Alpha bytes (index % 4 == 3) keep their
    // filled value.
    std::uint32_t noise = 12345;
    for (std::size_t i = 0; i < detailed.rgba.size(); ++i) {
        noise = noise * 1664525u + 1013904223u;
        if (i % 4 != 3) detailed.rgba[i] = static_cast<std::uint8_t>(noise >> 24);
    }
    media::writeJPEG(detailed, folder / "C0002-thumb.jpg", 0.9);
    VideoClip clip;
    clip.colorProfile = "Apple Log";
    clip.thumbnailPath = (folder / "C0002-thumb.jpg").string();
    ViewingLook::refreshThumbnails(clip);
    // The view copy is written next to the thumbnail, with ".view" before the extension.
    EXPECT_EQ(clip.thumbnailPath, (folder / "C0002-thumb.view.jpg").string());
    EXPECT_TRUE(std::filesystem::is_regular_file(folder / "C0002-thumb.view.jpg"));
}

// The first refresh keeps the original paths and points the thumbnail and each filmstrip frame at
// view copies beside them. The grey of 180 must read above 183 through the look for the clip's log
// profile.
TEST(Looks, RefreshThumbnails) {
    TempFolder folder;
    ViewingLook::setLooksFolder(ORVANE_LOOKS_DIR);
    media::writeJPEG(media::Image::filled(64, 36, 180, 180, 180), folder / "C0001-thumb.jpg", 0.9);
    media::writeJPEG(media::Image::filled(64, 36, 90, 90, 90), folder / "C0001-strip-0.jpg", 0.9);
    VideoClip clip;
    clip.colorProfile = "Apple Log";
    clip.thumbnailPath = (folder / "C0001-thumb.jpg").string();
    clip.filmstripPaths = {(folder / "C0001-strip-0.jpg").string()};
    ViewingLook::refreshThumbnails(clip);
    EXPECT_EQ(clip.originalThumbnail, (folder / "C0001-thumb.jpg").string());
    ASSERT_TRUE(clip.thumbnailPath);
    EXPECT_EQ(*clip.thumbnailPath, (folder / "C0001-thumb.view.jpg").string());
    ASSERT_EQ(clip.filmstripPaths.size(), 1u);
    EXPECT_EQ(clip.filmstripPaths[0], (folder / "C0001-strip-0.view.jpg").string());
    media::VideoFrameReader shown(*clip.thumbnailPath);
    const auto picture = shown.frameNear(0, 1);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width, 64);
    // A bright log level comes out brighter still on display.
    EXPECT_GT(picture->pixel(30, 18)[1], 183);

    // Disabling the look puts the original paths back. originalFilmstrip must have been set by the
    // first refresh, since it is dereferenced here.
    clip.lookDisabled = true;
    ViewingLook::refreshThumbnails(clip);
    EXPECT_EQ(clip.thumbnailPath, clip.originalThumbnail);
    EXPECT_EQ(clip.filmstripPaths, *clip.originalFilmstrip);

    // A clip with no thumbnail or filmstrip gets no paths and no originals.
    VideoClip bare;
    bare.colorProfile = "Apple Log";
    ViewingLook::refreshThumbnails(bare);
    EXPECT_FALSE(bare.thumbnailPath);
    EXPECT_FALSE(bare.originalThumbnail);
    EXPECT_TRUE(bare.filmstripPaths.empty());
    EXPECT_TRUE(bare.originalFilmstrip.value_or(std::vector<std::string>{}).empty());
}

TEST(Looks, CompositionAndPlayerItem) {
    TempFolder folder;
    ViewingLook::setLooksFolder(ORVANE_LOOKS_DIR);
    VideoClip clip;
    // For a clip without a look, the second argument alone decides whether a composition is
    // returned, and the player item has no cube.
    EXPECT_FALSE(ViewingLook::composition(clip, false));
    EXPECT_TRUE(ViewingLook::composition(clip, true));
    const Url movie = Url::fileURL((folder / "m.mov").string());
    EXPECT_FALSE(ViewingLook::item(clip, movie, folder / "cubes").cube);

    // With a custom look, the item keeps the movie URL and points at a cube file whose table
    // equals that of swapCube.
    clip.customLook = swapCube();
    const ViewingLook::PlayerItem item = ViewingLook::item(clip, movie, folder / "cubes");
    ASSERT_TRUE(item.cube);
    EXPECT_EQ(item.movie, movie);
    const auto written = testing::readFile(*item.cube);
    EXPECT_EQ(ViewingLook::cube(written).rgba, ViewingLook::cube(swapCube()).rgba);
    // Written once: the same look finds the same file.
    EXPECT_EQ(ViewingLook::item(clip, movie, folder / "cubes").cube, item.cube);
}

}  // namespace
}  // namespace orvane
