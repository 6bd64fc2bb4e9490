/*
 * Tests `ProductionSync`. `envelope` turns a movie or wave into 100 log-scaled level values a
 * second, optionally for a range, gives an empty curve when there is no sound, and throws on
 * unreadable input or cancellation. `correlation` finds the shift between a camera curve and a
 * sound curve in seconds (sound time minus camera time), along with a score and a `clear` flag,
 * and refuses short, flat or unrelated curves. `bwfStart` walks the RIFF chunks of a wave file and
 * converts the bext time reference into seconds using the fmt sample rate. The curves are seeded
 * random values, so every run is the same.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "analysis/MediaFixtures.h"
#include "platform/core/Error.h"
#include "soundalign/ProductionSync.h"
#include "support/TempFolder.h"

using namespace orvane;
using namespace orvane::testing;

namespace {

std::filesystem::path write(const TempFolder& folder, const char* name, media::MovieRecipe recipe) {
    const auto path = folder / name;
    media::writeMovie(path, recipe);
    return path;
}

// A mono 16-bit PCM track at 8 kHz, the simplest sound for exact envelope values.
media::AudioTrackRecipe mono8k(std::vector<float> samples) { return {media::AudioCodec::pcm16, 8000, 1, std::move(samples)}; }

TEST(Envelope, HundredValuesASecondOnALogScale) {
    TempFolder folder;
    const float level = 0.5f;
    // The expected envelope value for a level of 0.5: log(1 + 50) ≈ 3.93.
    const double loud = std::log(1.0 + 100.0 * 0.5);

    const std::filesystem::path second = write(folder, "one.mov", {std::nullopt, {mono8k(constant(level, 1.0, 8000, 1))}, {}});
    const auto curve = ProductionSync::envelope(second, 0, std::nullopt);
    // One second at 8 kHz gives 100 blocks of 80 samples each.
    ASSERT_EQ(curve.size(), 100u);
    for (const float v : curve) EXPECT_NEAR(v, loud, 1e-5);

    // 5 ms more: the last 40 samples make no value.
    const std::filesystem::path longer = write(folder, "longer.mov", {std::nullopt, {mono8k(constant(level, 1.005, 8000, 1))}, {}});
    // 1.005 s is 8040 samples, and the 40 left over do not fill another 80-sample block.
    EXPECT_EQ(ProductionSync::envelope(longer, 0, std::nullopt).size(), 100u);

    // Silence, sound, silence: a range picks the sound; without a length `from` is not applied.
    std::vector<float> three = constant(0, 1, 8000, 1);
    const auto middle = constant(level, 1, 8000, 1);
    three.insert(three.end(), middle.begin(), middle.end());
    // One second of silence, one of level 0.5, then zeros up to 24000 samples (3 s).
    three.resize(24000, 0.0f);
    const std::filesystem::path stepped = write(folder, "stepped.mov", {std::nullopt, {mono8k(three)}, {}});
    // `from` 1.0 with length 1.0 selects exactly the loud second; indices 1 and 98 stay clear of
    // the edge blocks.
    const auto range = ProductionSync::envelope(stepped, 1.0, 1.0);
    ASSERT_EQ(range.size(), 100u);
    EXPECT_NEAR(range[1], loud, 1e-3);
    EXPECT_NEAR(range[98], loud, 1e-3);
    // The same through AAC at 48 kHz: the range still starts where it was asked to.
    std::vector<float> threeAac = constant(0, 1, 48000, 1);
    const auto middleAac = tone(1000, 0.5, 1, 48000, 1);
    threeAac.insert(threeAac.end(), middleAac.begin(), middleAac.end());
    threeAac.resize(3 * 48000, 0.0f);
    const std::filesystem::path steppedAac = write(folder, "stepped.mp4", {std::nullopt, {{media::AudioCodec::aac, 48000, 1, threeAac}}, {}});
    // `from` 0.5 with length 2.0 gives 200 values covering 0.5 to 2.5 s, so index 45 is 0.95 s and
    // index 55 is 1.05 s.
    const auto rangeAac = ProductionSync::envelope(steppedAac, 0.5, 2.0);
    ASSERT_EQ(rangeAac.size(), 200u);
    EXPECT_LT(rangeAac[45], 0.2);  // 0.95 s: still silent
    // The expected level uses the sine's root mean square, 0.5 / √2 ≈ 0.354, giving log(1 + 35.4)
    // ≈ 3.59; the wide tolerance allows for AAC loss.
    EXPECT_NEAR(rangeAac[55], std::log(1.0 + 100.0 * 0.5 / std::sqrt(2.0)), 0.1);
    EXPECT_NEAR(rangeAac[145], std::log(1.0 + 100.0 * 0.5 / std::sqrt(2.0)), 0.1);
    EXPECT_LT(rangeAac[155], 0.2);  // 2.05 s: silent again

    // With no length, `from` 2.0 is ignored and the whole 3 s comes back; index 50 lies in the
    // silent first second and is exactly zero.
    const auto whole = ProductionSync::envelope(stepped, 2.0, std::nullopt);
    ASSERT_EQ(whole.size(), 300u);
    EXPECT_EQ(whole[50], 0.0f);
    EXPECT_NEAR(whole[150], loud, 1e-5);

    // Another rate and a stereo AAC track still give the rate of 100 a second.
    const std::filesystem::path aac = write(folder, "aac.mp4",
                          {std::nullopt, {media::AudioTrackRecipe{media::AudioCodec::aac, 48000, 2, tone(440, 0.5, 2.0, 48000, 2)}}, {}});
    const auto fromAac = ProductionSync::envelope(aac, 0, std::nullopt);
    // AAC may add or drop a few blocks at the edges, hence ±3 values around 2 s × 100.
    EXPECT_NEAR(static_cast<double>(fromAac.size()), 200.0, 3.0);
    EXPECT_NEAR(fromAac[100], std::log(1.0 + 100.0 * 0.5 / std::sqrt(2.0)), 0.05);
}

TEST(Envelope, NoSoundIsEmptyAndUnreadableThrows) {
    TempFolder folder;
    const std::filesystem::path silent = write(folder, "picture.mov", {video(media::VideoCodec::h264, 25, 1, 10), {}, {}});
    // A picture-only movie gives an empty curve rather than an error.
    EXPECT_TRUE(ProductionSync::envelope(silent, 0, std::nullopt).empty());
    writeFile(folder / "text.wav", std::string("not sound at all"));
    EXPECT_THROW(ProductionSync::envelope(folder / "text.wav", 0, std::nullopt), Error);
    const std::filesystem::path sound = write(folder, "s.mov", {std::nullopt, {mono8k(constant(0.1f, 1, 8000, 1))}, {}});
    // A cancel check that always returns true stops the read with `Cancelled`.
    EXPECT_THROW(ProductionSync::envelope(sound, 0, std::nullopt, [] { return true; }), Cancelled);
}

// Uniform values in [0, 4) from a seeded generator; different seeds give unrelated curves.
std::vector<float> randomCurve(std::size_t count, unsigned seed) {
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> value(0.0f, 4.0f);
    std::vector<float> curve(count);
    for (float& v : curve) v = value(generator);
    return curve;
}

TEST(Correlation, FindsTheShiftAsSoundTimeMinusCameraTime) {
    const auto camera = randomCurve(1000, 1);
    const auto same = ProductionSync::correlation(camera, camera);
    ASSERT_TRUE(same);
    EXPECT_EQ(same->offset, 0);
    EXPECT_NEAR(same->score, 1.0, 1e-5);
    EXPECT_TRUE(same->clear);

    // The recorder started 2.5 s before the camera.
    std::vector<float> recorder = randomCurve(250, 2);
    // 250 values of other sound (2.5 s) come first, so camera time 0 lines up with sound time 2.5
    // s.
    recorder.insert(recorder.end(), camera.begin(), camera.end());
    const auto later = ProductionSync::correlation(camera, recorder);
    ASSERT_TRUE(later);
    EXPECT_NEAR(later->offset, 2.5, 1e-9);
    EXPECT_TRUE(later->clear);

    // The camera rolled 3 s before the recorder: the recorder's curve is the shorter one.
    std::vector<float> longCamera = randomCurve(300, 3);
    const auto take = randomCurve(600, 4);
    longCamera.insert(longCamera.end(), take.begin(), take.end());
    // The take starts 300 values (3 s) into the camera curve, and the tail is padded with a flat
    // 1.0, so the offset comes out as −3.
    longCamera.resize(1200, 1.0f);
    const auto earlier = ProductionSync::correlation(longCamera, take);
    ASSERT_TRUE(earlier);
    EXPECT_NEAR(earlier->offset, -3.0, 1e-9);
}

TEST(Correlation, ShortFlatOrUnrelatedCurvesGiveNothing) {
    const auto longer = randomCurve(2000, 5);
    // 79 values starting at index 700 are refused; the same slice with 80 values is found at 7.0
    // s, so 80 values is the shortest accepted curve here.
    const std::vector<float> shortCurve(longer.begin() + 700, longer.begin() + 779);
    EXPECT_FALSE(ProductionSync::correlation(shortCurve, longer));
    const std::vector<float> enough(longer.begin() + 700, longer.begin() + 780);
    const auto found = ProductionSync::correlation(enough, longer);
    ASSERT_TRUE(found);
    EXPECT_NEAR(found->offset, 7.0, 1e-9);
    // A flat curve has nothing to line up, and curves from unrelated seeds give no match either.
    EXPECT_FALSE(ProductionSync::correlation(std::vector<float>(600, 2.0f), longer));
    EXPECT_FALSE(ProductionSync::correlation(randomCurve(600, 6), randomCurve(700, 7)));
}

TEST(Correlation, RepeatingCurveIsFoundButNotClear) {
    // A pattern repeating every 2 s matches equally well one period away.
    std::vector<float> pattern = randomCurve(200, 8);
    std::vector<float> sound;
    for (int i = 0; i < 6; ++i) sound.insert(sound.end(), pattern.begin(), pattern.end());
    // The slice starts 50 values into a 200-value pattern, so it matches equally at 0.5, 2.5 and
    // 4.5 s.
    const std::vector<float> camera(sound.begin() + 50, sound.begin() + 650);
    const auto found = ProductionSync::correlation(camera, sound);
    ASSERT_TRUE(found);
    EXPECT_NEAR(found->score, 1.0, 1e-5);
    EXPECT_FALSE(found->clear);
}

// A RIFF/WAVE file assembled chunk by chunk.
struct Wav {
    // The "RIFF" tag, a zero size field and "WAVE": 12 bytes.
    std::string bytes = std::string("RIFF\0\0\0\0WAVE", 12);

    // The low `width` bytes of `value`, least significant first.
    static std::string le(std::uint64_t value, int width) {
        std::string out;
        for (int i = 0; i < width; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
        return out;
    }
    Wav& chunk(const char* id, const std::string& body, std::optional<std::uint32_t> statedSize = std::nullopt) {
        bytes += std::string(id, 4) + le(statedSize.value_or(static_cast<std::uint32_t>(body.size())), 4) + body;
        // RIFF chunks are padded to an even length; when a stated size is forced, no pad is added,
        // so the size can disagree with the body.
        if (body.size() % 2 == 1 && !statedSize) bytes += '\0';
        return *this;
    }
    // PCM format 1, one channel, `rate`, a byte rate of rate × 2, block align 2 and 16 bits per
    // sample.
    Wav& fmt(std::uint32_t rate) { return chunk("fmt ", le(1, 2) + le(1, 2) + le(rate, 4) + le(rate * 2, 4) + le(2, 2) + le(16, 2)); }
    Wav& bext(std::uint64_t timeReference, std::size_t size = 602) {
        std::string body(size, '\0');
        // In a BWF bext body the 8-byte time reference sits at offset 338; a body shorter than 346
        // bytes keeps it all zeros.
        if (size >= 346) body.replace(338, 8, le(timeReference, 8));
        return chunk("bext", body);
    }
};

TEST(BwfStart, WalksChunksToTheTimeReference) {
    TempFolder folder;
    // The expected start is the time reference divided by the fmt rate, for example 28,800,000 /
    // 8000 = 3600 s. There is no result when the bext is shorter than 346 bytes, fmt is missing or
    // has rate 0, a chunk runs past the end, or the form is not WAVE. The "RIFX" case shows the
    // leading tag itself is not required to be "RIFF".
    const struct {
        const char* name;
        std::string bytes;
        std::optional<double> expected;
    } cases[] = {
        {"fmt then bext", Wav{}.fmt(8000).bext(28'800'000).bytes, 3600.0},
        {"bext after a large data chunk", Wav{}.fmt(48000).chunk("data", std::string(200'000, '\x11')).bext(48000 * 90).bytes,
         90.0},
        {"odd chunk before", Wav{}.chunk("LIST", "abc").fmt(48000).bext(48000 * 7).bytes, 7.0},
        {"bext of 346 bytes", Wav{}.fmt(48000).bext(48000, 346).bytes, 1.0},
        {"bext of 345 bytes", Wav{}.fmt(48000).bext(48000, 345).bytes, std::nullopt},
        {"no bext", Wav{}.fmt(48000).chunk("data", std::string(100, '\0')).bytes, std::nullopt},
        {"no fmt", Wav{}.bext(48000).bytes, std::nullopt},
        {"sample rate 0", Wav{}.fmt(0).bext(48000).bytes, std::nullopt},
        {"chunk size past the end", Wav{}.fmt(48000).chunk("data", "xx", 0x7FFFFFF0).bytes + std::string("bext"), std::nullopt},
        {"truncated bext", Wav{}.fmt(48000).chunk("bext", std::string(100, '\0'), 602).bytes, std::nullopt},
        {"header cut short", Wav{}.fmt(48000).bytes + "bex", std::nullopt},
        {"another tag than RIFF", "RIFX" + Wav{}.fmt(8000).bext(8000 * 5).bytes.substr(4), 5.0},
        {"not WAVE", "RIFF\0\0\0\0AVI " + Wav{}.fmt(8000).bext(8000).bytes.substr(12), std::nullopt},
        {"shorter than a header", "RIFF\0\0\0\0WAV", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = folder / "take.wav";
        // Every case overwrites the same file.
        writeFile(path, c.bytes);
        EXPECT_EQ(ProductionSync::bwfStart(path), c.expected);
    }
    // A missing file throws, whereas malformed contents give no value.
    EXPECT_THROW(ProductionSync::bwfStart(folder / "missing.wav"), Error);
}

}  // namespace
