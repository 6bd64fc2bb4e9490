/*
 * Drives MpvPlayer against movies and sounds written into temporary folders, and also tests the
 * lavfi escaping and cube shader helpers. Rig owns a ManualUiDispatcher that the test thread
 * pumps, so player callbacks and surface redraws run only inside pumpUntil or pumpFor. Written
 * frames encode their own number as a grey level, letting centre() read back which frame is on
 * screen. Audio goes to the null output unless a test names another, and waits are bounded so a
 * hung player fails the test.
 */
#include "platform/concurrency/ManualUiDispatcher.h"
#include "platform/media/MovieWriter.h"
#include "platform/media/WaveWriter.h"
#include "platform/player/CubeShader.h"
#include "platform/player/LavfiEscape.h"
#include "platform/player/MpvPlayer.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

namespace fs = std::filesystem;
using namespace orvane;
using namespace orvane::player;
using namespace std::chrono_literals;

namespace {

// Shared by every written movie and by centre()'s pixel lookup.
constexpr int width = 320;
constexpr int height = 180;
constexpr int rate = 25;

// Frame n is grey at level 4 n, so the picture names its own frame number.
void writeCountingMovie(const fs::path& path, media::VideoCodec codec) {
    media::MovieRecipe recipe;
    media::VideoTrackRecipe video;
    video.codec = codec;
    video.width = width;
    video.height = height;
    video.rateNumerator = rate;
    // 60 frames at 25 fps last 2.4 s; a keyframe interval of 50 puts keyframes at frames 0 and 50,
    // which the seek test crosses.
    video.frameCount = 60;
    video.keyFrameInterval = 2 * rate;
    video.draw = [](std::int64_t index, media::Image& frame) {
        // 4 n fits a byte up to n = 63, so all 60 frames get distinct levels; frame 25 is level
        // 100.
        const auto level = static_cast<std::uint8_t>(4 * index);
        frame = media::Image::filled(frame.width, frame.height, level, level, level);
    };
    recipe.video = video;
    media::writeMovie(path, recipe);
}

void writeRedMovie(const fs::path& path, double seconds) {
    media::MovieRecipe recipe;
    media::VideoTrackRecipe video;
    video.width = width;
    video.height = height;
    video.rateNumerator = rate;
    // Truncates towards zero: 4.0 s gives 100 frames.
    video.frameCount = static_cast<std::int64_t>(seconds * rate);
    // Strong red and weak blue, so a red-blue swap shows plainly as a high blue channel.
    video.draw = [](std::int64_t, media::Image& frame) { frame = media::Image::filled(frame.width, frame.height, 230, 20, 20); };
    recipe.video = video;
    media::writeMovie(path, recipe);
}

// A look that swaps red and blue.
void writeSwapCube(const fs::path& path) {
    std::ofstream out(path);
    // Size 2 needs eight entries. With red varying fastest, the entry for input (r, g, b) is
    // written as (b, g, r), which is what swaps red and blue.
    out << "LUT_3D_SIZE 2\n";
    for (int b = 0; b < 2; ++b)
        for (int g = 0; g < 2; ++g)
            for (int r = 0; r < 2; ++r) out << b << ' ' << g << ' ' << r << '\n';
}

// 16-bit mono WAV, silent but for one full-scale click of 5 ms at `clickAt` seconds.
void writeClickWav(const fs::path& path, double seconds, double clickAt) {
    constexpr int sampleRate = 48000;
    // The buffer length is seconds times 48000 samples, 384000 for 8 s.
    std::vector<std::int16_t> samples(static_cast<std::size_t>(seconds * sampleRate), 0);
    const auto first = static_cast<std::size_t>(clickAt * sampleRate);
    // 240 samples at 48 kHz make the 5 ms click; alternating ±30000 passes firstClick's half-scale
    // test. The size bound stops a click near the end from running past the buffer.
    for (std::size_t i = first; i < first + 240 && i < samples.size(); ++i) samples[i] = (i % 2) ? 30000 : -30000;
    const std::string bytes = media::waveFile({.sampleRate = sampleRate}, samples);
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The first sample of the output file louder than half scale, in seconds.
std::optional<double> firstClick(const fs::path& wav) {
    // Reads the whole file into memory and parses it as RIFF chunks.
    std::ifstream in(wav, std::ios::binary);
    std::vector<char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto u16 = [&](std::size_t at) { std::uint16_t v; std::memcpy(&v, data.data() + at, 2); return v; };
    auto u32 = [&](std::size_t at) { std::uint32_t v; std::memcpy(&v, data.data() + at, 4); return v; };
    // Starts past the 12-byte RIFF header and walks chunks by their 8-byte id-and-size headers.
    std::size_t at = 12;
    int format = 0, channels = 0, bits = 0;
    std::uint32_t sampleRate = 0;
    while (at + 8 <= data.size()) {
        const std::string id(data.data() + at, 4);
        std::uint32_t size = u32(at + 4);
        if (id == "fmt ") {
            // Format tag, channel count, sample rate and bits per sample at their fixed places in
            // the fmt chunk.
            format = u16(at + 8);
            channels = u16(at + 10);
            sampleRate = u32(at + 12);
            bits = u16(at + 22);
        } else if (id == "data") {
            const std::size_t begin = at + 8;
            const std::size_t frameBytes = static_cast<std::size_t>(channels * bits / 8);
            // A streamed header may leave the size open.
            const std::size_t end = (size == 0 || begin + size > data.size()) ? data.size() : begin + size;
            // Steps one frame at a time and inspects only the first channel of each.
            for (std::size_t p = begin; p + frameBytes <= end; p += frameBytes) {
                double level = 0;
                // Format 3 is IEEE float, already in -1..1; 16-bit PCM is scaled by 32768 into the
                // same range.
                if (format == 3 && bits == 32) {
                    float f;
                    std::memcpy(&f, data.data() + p, 4);
                    level = f;
                } else if (bits == 16) {
                    std::int16_t s;
                    std::memcpy(&s, data.data() + p, 2);
                    level = s / 32768.0;
                }
                // Frame index over sample rate gives seconds: frame 120000 at 48 kHz is 2.5 s.
                if (std::abs(level) > 0.5) return static_cast<double>((p - begin) / frameBytes) / sampleRate;
            }
            return std::nullopt;
        }
        // Chunks are padded to an even length, so an odd size skips one more byte.
        at += 8 + size + (size & 1);
    }
    return std::nullopt;
}

// A player with a software surface; the test thread is its UI thread.
struct Rig {
    // Given to the player to post its work; nothing runs until the test pumps it.
    std::shared_ptr<ManualUiDispatcher> ui = std::make_shared<ManualUiDispatcher>();
    MpvPlayer player;
    std::unique_ptr<MpvPlayer::SoftwareSurface> surface;
    // The most recent picture rendered by the redraw callback, polled by tests to know a frame
    // arrived.
    Picture last;

    // Passing false for withSurface lets a test load a movie before any surface exists.
    explicit Rig(MpvPlayer::Options options = {}, bool withSurface = true) : player(ui, withSilence(std::move(options))) {
        if (withSurface) openSurface();
    }
    void openSurface() {
        // On each redraw request, renders at the movie's size into last.
        surface = player.openSoftwareSurface([this] { last = surface->render(width, height); });
    }
    static MpvPlayer::Options withSilence(MpvPlayer::Options options) {
        // An empty output name is replaced by "null", so tests need no sound device.
        if (options.audioOutput.empty()) options.audioOutput = "null";
        return options;
    }

    // Runs dispatcher work in 10 ms slices and checks done after each; returns false once limit
    // passes first. done is only evaluated on the test thread between slices.
    bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until) {
            ui->runPendingWithin(10ms);
            if (done()) return true;
        }
        return false;
    }
    void pumpFor(std::chrono::milliseconds time) {
        // A predicate that never holds makes pumpUntil a fixed wait.
        pumpUntil([] { return false; }, time);
    }

    // Waits up to 10 s for the seek's outcome, then 150 ms more so the sought frame is redrawn
    // before the caller reads the picture. Returns nullopt if no outcome came.
    std::optional<SeekOutcome> seekTo(double seconds) {
        std::optional<SeekOutcome> outcome;
        player.seek(seconds, [&](SeekOutcome o) { outcome = o; });
        pumpUntil([&] { return outcome.has_value(); });
        pumpFor(150ms);
        return outcome;
    }

    std::array<int, 3> centre() {
        const Picture picture = surface->render(width, height);
        // Byte offset of the middle pixel in RGBA: (90 × 320 + 160) × 4 = 115840.
        const std::uint8_t* p = picture.rgba.data() + ((height / 2) * width + width / 2) * 4;
        return {p[0], p[1], p[2]};
    }
};

// Each parameter is the movie's file name and the codec it is written with.
class ExactFrames : public ::testing::TestWithParam<std::pair<const char*, media::VideoCodec>> {};

TEST_P(ExactFrames, SeeksShowTheFrameAskedFor) {
    orvane::testing::TempFolder folder;
    const fs::path movie = folder / GetParam().first;
    writeCountingMovie(movie, GetParam().second);
    Rig rig;
    rig.player.load(Item{movie, std::nullopt, 0, std::nullopt, true});
    // Back and forth across the keyframe at frame 50.
    for (const int frame : {50, 0, 49, 1, 51, 49, 50}) {
        SCOPED_TRACE(frame);
        const double seconds = atTimescale(static_cast<double>(frame) / rate, 600);
        ASSERT_EQ(rig.seekTo(seconds), SeekOutcome::finished);
        // The green channel must show level 4 × frame, within the decoder's colour rounding.
        EXPECT_NEAR(rig.centre()[1], 4 * frame, 1.5);
        // A seek leaves the player paused.
        EXPECT_TRUE(rig.player.isPaused());
    }
}

INSTANTIATE_TEST_SUITE_P(Codecs, ExactFrames,
                         ::testing::Values(std::pair{"gop.mp4", media::VideoCodec::h264},
                                           std::pair{"prores.mov", media::VideoCodec::proresProxy}),
                         [](const auto& info) { return std::string(info.index == 0 ? "H264" : "ProRes"); });

TEST(MpvPlayer, LoadStartsOnTheFrameAndHoldStaysPaused) {
    orvane::testing::TempFolder folder;
    writeCountingMovie(folder / "hold.mp4", media::VideoCodec::h264);
    Rig rig;
    // Loaded held at 1.0 s, which is frame 25, grey level 100; 600 ms more pumping must not move
    // it.
    rig.player.load(Item{folder / "hold.mp4", std::nullopt, 1.0, std::nullopt, true});
    ASSERT_TRUE(rig.pumpUntil([&] { return !rig.last.rgba.empty() && rig.player.duration() > 0; }));
    rig.pumpFor(600ms);
    EXPECT_TRUE(rig.player.isPaused());
    EXPECT_NEAR(rig.player.position(), 1.0, 1e-3);
    EXPECT_NEAR(rig.centre()[1], 4 * 25, 1.5);
}

// A screen loads its clip before its picture is first drawn: a movie that opened with nothing to
// show it on is shown where it stood once a surface comes, and plays.
TEST(MpvPlayer, AMovieOpenedBeforeItsSurfaceIsShownOnceOneComes) {
    orvane::testing::TempFolder folder;
    writeCountingMovie(folder / "early.mp4", media::VideoCodec::h264);
    Rig rig({}, false);
    rig.player.load(Item{folder / "early.mp4", std::nullopt, 1.0, std::nullopt, true});
    // 1.5 s with no surface, long enough for the movie to open with nothing to show it on.
    rig.pumpFor(1500ms);
    rig.openSurface();
    ASSERT_TRUE(rig.pumpUntil([&] { return !rig.last.rgba.empty() && rig.player.duration() > 0; }))
        << "duration " << rig.player.duration();
    rig.pumpFor(300ms);
    EXPECT_NEAR(rig.player.position(), 1.0, 1e-3);
    EXPECT_TRUE(rig.player.isPaused());
    EXPECT_NEAR(rig.centre()[1], 4 * 25, 1.5);
    rig.player.play();
    // Past 1.4 s the shown frame is at least 35, so its level exceeds frame 30's 120.
    ASSERT_TRUE(rig.pumpUntil([&] { return rig.player.position() > 1.4; }));
    EXPECT_GT(rig.centre()[1], 4 * 30);
}

TEST(MpvPlayer, EndPausesWithinAFrame) {
    orvane::testing::TempFolder folder;
    writeCountingMovie(folder / "end.mp4", media::VideoCodec::h264);
    // Playing from the load, and played after a paused seek, as the screens do.
    for (const bool seekFirst : {false, true}) {
        SCOPED_TRACE(seekFirst);
        Rig rig;
        // Without seekFirst the item starts at 0.4 s and plays at once; with it, it loads held at
        // 0, is sought to 0.4 and then played. Both must stop near 1.2 s.
        rig.player.load(Item{folder / "end.mp4", std::nullopt, seekFirst ? 0.0 : 0.4, 1.2, seekFirst});
        if (seekFirst) {
            ASSERT_EQ(rig.seekTo(0.4), SeekOutcome::finished);
            // 0.4 s is frame 10, level 40.
            EXPECT_NEAR(rig.centre()[1], 4 * 10, 1.5);
            rig.player.play();
        }
        // Waiting first for position past 0.6 s makes the pause seen next the one at the end, not
        // the paused state before playing.
        ASSERT_TRUE(rig.pumpUntil([&] { return rig.player.position() > 0.6; }));
        ASSERT_TRUE(rig.pumpUntil([&] { return rig.player.isPaused(); }));
        rig.pumpFor(300ms);
        EXPECT_TRUE(rig.player.isPaused());
        // Within one frame of 1.2 s; 1.2 s is frame 30, level 120, with one frame's worth of level
        // as slack on the picture.
        EXPECT_NEAR(rig.player.position(), 1.2, 1.0 / rate + 1e-3);
        EXPECT_NEAR(rig.centre()[1], 4 * 30, 4 + 1.5);
    }
}

TEST(MpvPlayer, ASecondSeekInterruptsTheFirstAndUnloadTheLast) {
    orvane::testing::TempFolder folder;
    writeCountingMovie(folder / "twice.mp4", media::VideoCodec::h264);
    Rig rig;
    rig.player.load(Item{folder / "twice.mp4", std::nullopt, 0, std::nullopt, true});
    std::vector<std::pair<int, SeekOutcome>> outcomes;
    // Issued before the first seek completes: the first must report interrupted and the second
    // finished, in that order.
    rig.player.seek(1.0, [&](SeekOutcome o) { outcomes.emplace_back(1, o); });
    rig.player.seek(2.0, [&](SeekOutcome o) { outcomes.emplace_back(2, o); });
    ASSERT_TRUE(rig.pumpUntil([&] { return outcomes.size() == 2; }));
    EXPECT_EQ(outcomes[0], std::pair(1, SeekOutcome::interrupted));
    EXPECT_EQ(outcomes[1], std::pair(2, SeekOutcome::finished));
    // Unloading during a seek interrupts it and leaves no item.
    rig.player.seek(0.5, [&](SeekOutcome o) { outcomes.emplace_back(3, o); });
    rig.player.unload();
    ASSERT_TRUE(rig.pumpUntil([&] { return outcomes.size() == 3; }));
    EXPECT_EQ(outcomes[2], std::pair(3, SeekOutcome::interrupted));
    EXPECT_FALSE(rig.player.hasItem());
}

TEST(MpvPlayer, AMovieThatCannotBeOpenedIsToldApart) {
    orvane::testing::TempFolder folder;
    writeCountingMovie(folder / "good.mp4", media::VideoCodec::h264);
    { std::ofstream(folder / "junk.mp4") << "not a movie"; }
    Rig rig;
    for (const fs::path& bad : {folder / "missing.mp4", folder / "junk.mp4"}) {
        SCOPED_TRACE(bad.filename().string());
        std::optional<SeekOutcome> seek;
        rig.player.load(Item{bad, std::nullopt, 2.0, std::nullopt, true});
        // Right after load the failure is not yet known; it appears only once the dispatcher has
        // run.
        rig.player.seek(1.0, [&](SeekOutcome o) { seek = o; });
        EXPECT_FALSE(rig.player.unreadableMovie());
        ASSERT_TRUE(rig.pumpUntil([&] { return rig.player.unreadableMovie().has_value(); }));
        // The reported path is the bad movie's own, and the item stays loaded.
        EXPECT_EQ(*rig.player.unreadableMovie(), bad);
        EXPECT_TRUE(rig.player.hasItem());
        // No position in a movie without a length.
        EXPECT_EQ(rig.player.position(), 0);
        EXPECT_EQ(rig.player.duration(), 0);
        ASSERT_TRUE(rig.pumpUntil([&] { return seek.has_value(); }));
        // The seek issued against the bad movie ends interrupted, never finished.
        EXPECT_EQ(*seek, SeekOutcome::interrupted);
    }
    // A bad movie replaced at once by a good one: the good one is not taken for the bad.
    rig.player.load(Item{folder / "missing.mp4", std::nullopt, 0, std::nullopt, true});
    rig.player.load(Item{folder / "good.mp4", std::nullopt, 1.0, std::nullopt, true});
    ASSERT_TRUE(rig.pumpUntil([&] { return rig.player.duration() > 0; }));
    rig.pumpFor(200ms);
    EXPECT_FALSE(rig.player.unreadableMovie());
    rig.player.unload();
    // Still false after unload.
    EXPECT_FALSE(rig.player.unreadableMovie());

    // A readable movie with nothing to show its picture on is no unreadable movie.
    auto ui = std::make_shared<ManualUiDispatcher>();
    // No surface at all: even after 1.5 s of pumping, a readable movie must not be reported
    // unreadable.
    MpvPlayer unseen(ui, Rig::withSilence({}));
    unseen.load(Item{folder / "good.mp4", std::nullopt, 0, std::nullopt, true});
    const auto until = std::chrono::steady_clock::now() + 1500ms;
    while (std::chrono::steady_clock::now() < until) ui->runPendingWithin(10ms);
    EXPECT_FALSE(unseen.unreadableMovie());
}

TEST(MpvPlayer, ALookTurnsRedBlueAlsoFromAFolderNeedingEscapes) {
    orvane::testing::TempFolder folder;
    writeRedMovie(folder / "red.mp4", 1.0);
    // Folder names with commas, colons, quotes, brackets, semicolons and backslashes check that
    // the cube path survives the filter graph.
    for (const char* name : {"plain", "a,b:c'd", "x[1];y\\z"}) {
        SCOPED_TRACE(name);
        fs::create_directories(folder / name);
        const fs::path cube = folder / name / "swap.cube";
        writeSwapCube(cube);
        Rig rig;
        rig.player.load(Item{folder / "red.mp4", cube, 0.2, std::nullopt, true});
        // Black until the first frame is through the filter.
        ASSERT_TRUE(rig.pumpUntil([&] {
            const auto c = rig.centre();
            return c[0] + c[1] + c[2] > 60;
        }));
        const auto rgb = rig.centre();
        // The movie's red of 230 moves to blue: red must drop below 60 and blue rise above 180.
        EXPECT_LT(rgb[0], 60);
        EXPECT_GT(rgb[2], 180);
    }
}

TEST(LavfiEscape, EscapesForTheOptionAndTheGraphParser) {
    EXPECT_EQ(lavfiGraphValue("/plain/x.cube"), "/plain/x.cube");
    // A comma takes one backslash, a colon two and a quote three, so each survives both the graph
    // parser and the option parser beneath it.
    EXPECT_EQ(lavfiGraphValue("a,b"), "a\\,b");
    EXPECT_EQ(lavfiGraphValue("a:b"), "a\\\\:b");
    EXPECT_EQ(lavfiGraphValue("c'd"), "c\\\\\\'d");
    EXPECT_EQ(lut3dGraph("/l/x.cube"), "lut3d=file=/l/x.cube:interp=trilinear");
    // The comma inside min() is escaped for the graph parser, or it would end the scale filter.
    EXPECT_EQ(lookGraph("/l/x.cube"), "scale=w=min(960\\,iw):h=-2,lut3d=file=/l/x.cube:interp=trilinear");
}

TEST(MpvPlayer, RecorderSoundPlaysShiftedByTheOffset) {
    // Camera picture 4 s; the recorder's click at 5.0 s with offset 2.5 belongs at camera second 2.5.
    orvane::testing::TempFolder folder;
    writeRedMovie(folder / "camera.mp4", 4.0);
    writeClickWav(folder / "recorder.wav", 8.0, 5.0);
    const fs::path pcm = folder / "heard.wav";
    {
        // Sound goes to the pcm output and lands in heard.wav for firstClick to read.
        Rig rig(MpvPlayer::Options{"libmpv", "pcm", pcm});
        // Recorder offset -2.5: the click at recorder time 5.0 plays at camera time 2.5.
        rig.player.load(Item{folder / "camera.mp4", std::nullopt, 0, 4.0, false, folder / "recorder.wav", -2.5});
        // Played to the end of the overlap, where the player pauses by itself.
        ASSERT_TRUE(rig.pumpUntil([&] { return rig.player.position() > 3.0 && rig.player.isPaused(); }, 20s));
        EXPECT_NEAR(rig.player.position(), 4.0, 1.0 / rate + 1e-3);
    }
    // Read after the Rig's scope closes, so the player is gone before the file is read.
    const auto click = firstClick(pcm);

    ASSERT_TRUE(click.has_value());
    // Within 50 ms of 2.5 s.
    EXPECT_NEAR(*click, 2.5, 0.05);
}

// Drawn through OpenGL, a plain table becomes a 3D texture (red fastest, as in the file); anything
// the shader cannot hold stays with the filter.
TEST(CubeShader, HoldsPlainTablesAndLeavesTheRestToTheFilter) {
    const std::string swap = "TITLE \"swap\"\n# red and blue\nLUT_3D_SIZE 2\n"
                             "0 0 0\n0 0 1\n0 1 0\n0 1 1\n1 0 0\n1 0 1\n1 1 0\n1 1 1\n";
    const auto shader = cubeShader(swap);
    ASSERT_TRUE(shader.has_value());
    // A size-2 table declares a 2x2x2 texture.
    EXPECT_NE(shader->find("//!SIZE 2 2 2\n"), std::string::npos);
    // Texels as RGBA bytes: black, then the file's "0 0 1" for the red corner.
    EXPECT_NE(shader->find("\n000000ff0000ffff00ff00ff"), std::string::npos);
    // An explicit 0..1 domain is accepted like the default.
    EXPECT_TRUE(cubeShader("DOMAIN_MIN 0 0 0\nDOMAIN_MAX 1 1 1\n" + swap.substr(swap.find("LUT_3D_SIZE"))).has_value());

    // Each of these must yield no shader, leaving the table to the filter.
    for (const std::string& bad : {std::string("LUT_3D_SIZE 2\n0 0 0\n"),               // too few entries
                                  "DOMAIN_MAX 2 2 2\n" + swap,                             // another domain
                                  "LUT_1D_SIZE 2\n0 0 0\n1 1 1\n" + swap,                // a 1D part
                                  std::string("LUT_3D_SIZE 2\n") + std::string(8, 'x'),  // not numbers
                                  std::string("")}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(cubeShader(bad).has_value());
    }
}

}  // namespace
