/*
 * Tests the audio gate. RollAudio turns a stream of 16-bit samples, fed window by window, into
 * levels and mains-hum evidence. GateAudio::scan reads a movie's audio tracks and reports quiet
 * channels, hum, rumble and single-channel recordings as GateAlert entries. Test signals are sums
 * of sines at 8000 Hz, written as PCM16 into temporary movies by writeMovie, so every scan case
 * decodes a real file. The RollAudioStream tests call consume and flush directly and inspect the
 * struct's fields, while the GateAudioScan fixture always goes through a file.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "analysis/GateAudio.h"
#include "analysis/RollAudio.h"
#include "platform/media/MovieWriter.h"
#include "platform/core/Error.h"
#include "support/TempFolder.h"

using namespace orvane;
using namespace orvane::testing;

namespace {

// This is the sample rate of every synthetic signal and file here, so one second is 8000 samples.
constexpr int gateRate = 8000;

// A sum of sines (hertz, amplitude, phase) for `seconds`.
std::vector<float> sines(std::initializer_list<std::tuple<double, double, double>> parts, double seconds) {
    // The sample count truncates seconds × 8000. Each value sums level · sin(2π · hz · i / 8000 +
    // phase) and is not clipped to ±1, so callers keep the sums under full scale.
    std::vector<float> out(static_cast<std::size_t>(seconds * gateRate));
    for (std::size_t i = 0; i < out.size(); ++i) {
        double v = 0;
        for (const auto& [hz, level, phase] : parts) v += level * std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / gateRate + phase);
        out[i] = static_cast<float>(v);
    }
    return out;
}

// Produces the left, right, left, right order a two-channel track takes. right must be at least as
// long as left.
std::vector<float> interleave(const std::vector<float>& left, const std::vector<float>& right) {
    std::vector<float> out(left.size() * 2);
    for (std::size_t i = 0; i < left.size(); ++i) out[2 * i] = left[i], out[2 * i + 1] = right[i];
    return out;
}

// The hum is a fundamental plus its second and third harmonics, at half and a third of the level,
// each with its own phase.
std::vector<float> mainsHum(double hz, double seconds, double level = 0.05) {
    return sines({{hz, level, 0}, {2 * hz, level / 2, 0.3}, {3 * hz, level / 3, 0.7}}, seconds);
}

class GateAudioScan : public ::testing::Test {
protected:
    TempFolder folder;

    // Each call writes a movie holding only the given audio tracks and returns its file URL for
    // GateAudio::scan.
    Url write(const char* name, std::vector<media::AudioTrackRecipe> tracks) {
        const auto path = folder / name;
        media::writeMovie(path, media::MovieRecipe{std::nullopt, std::move(tracks), {}});
        return Url::fileURL(path.string());
    }
    Url stereo(const char* name, const std::vector<float>& left, const std::vector<float>& right) {
        return write(name, {media::AudioTrackRecipe{media::AudioCodec::pcm16, gateRate, 2, interleave(left, right)}});
    }
};

// Collects the alert labels so that a failed size check prints what was actually found.
std::vector<std::string> titles(const RollAudio& roll) {
    std::vector<std::string> out;
    for (const GateAlert& a : roll.gateAlerts) out.push_back(a.label());
    return out;
}

}  // namespace

// A label joins the title, the second with two decimals plus 's', and the detail with " · ". A
// missing second and an empty detail drop their parts, but an empty title still leaves the
// separator before the time.
TEST(GateAlertLabel, JoinsTitleSecondAndDetail) {
    EXPECT_EQ((GateAlert{"A", 3.456, "B"}.label()), "A \u00B7 3.46s \u00B7 B");
    EXPECT_EQ((GateAlert{"Check", std::nullopt, ""}.label()), "Check");
    EXPECT_EQ((GateAlert{"", 0.0, ""}.label()), " \u00B7 0.00s");
}

// Of the 12000 samples, the first 8000 are zero and the last 4000 alternate at full scale. consume
// adds ten levels for each complete 8000-sample window and keeps the 4000 left over, and the
// silent levels sit at the −100 floor. flush turns the partial window into five more levels, the
// last near 0 dBFS, and empties the window.
TEST(RollAudioStream, LevelsPerTenthAndPartialWindow) {
    RollAudio roll;
    std::vector<std::int16_t> samples(12000, 0);
    for (std::size_t i = 8000; i < samples.size(); ++i) samples[i] = i % 2 ? 32767 : -32768;
    roll.consume(samples, true);
    EXPECT_EQ(roll.levels.size(), 10u);
    EXPECT_EQ(roll.window.size(), 4000u);
    EXPECT_FLOAT_EQ(roll.levels[0], -100.0f);
    roll.flush();
    ASSERT_EQ(roll.levels.size(), 15u);
    EXPECT_NEAR(roll.levels[14], 0.0, 0.01);
    EXPECT_TRUE(roll.window.empty());
    EXPECT_FALSE(roll.hum);
}

TEST(RollAudioStream, HumNeedsThreeWindowsOfTheSameTone) {
    // Scales floats in −1..1 to int16 with rounding; the 0.1 peaks here stay far from the limits.
    const auto toInt = [](const std::vector<float>& v) {
        std::vector<std::int16_t> out;
        for (float x : v) out.push_back(static_cast<std::int16_t>(std::lround(x * 32767)));
        return out;
    };
    // Four seconds of a steady 50 or 60 Hz tone report hum at that frequency. The hum is dated at
    // firstSecond, set to 7, rather than at the stream's zero.
    for (int hz : {50, 60}) {
        RollAudio roll;
        roll.firstSecond = 7;
        roll.consume(toInt(sines({{double(hz), 0.1, 0}}, 4)), true);
        ASSERT_TRUE(roll.hum) << hz;
        EXPECT_EQ(roll.hum->hz, hz);
        EXPECT_DOUBLE_EQ(roll.hum->second, 7.0);
    }
    // One second of 50 Hz followed by three of 233 Hz gives no run of the same mains tone, so no
    // hum is reported.
    RollAudio tone;
    tone.consume(toInt(sines({{50, 0.1, 0}}, 1)), true);
    tone.consume(toInt(sines({{233, 0.1, 0}}, 3)), true);
    EXPECT_FALSE(tone.hum);

    RollAudio unchecked;
    // With the check flag false, no hum is looked for, but the 40 levels for four seconds are
    // still made.
    unchecked.consume(toInt(sines({{50, 0.1, 0}}, 4)), false);
    EXPECT_FALSE(unchecked.hum);
    EXPECT_EQ(unchecked.levels.size(), 40u);
}

TEST_F(GateAudioScan, QuietRightLavIsFlaggedOnItsChannel) {
    // The left channel at 0.3 peak has an RMS of 0.3/√2 ≈ 0.212, about −13.5 dBFS, and the levels
    // follow it. The right channel at 0.0003 is 60 dB lower, about −73.5 dBFS, which is why the
    // detail starts with '-7'.
    const Url url = stereo("lav.wav", sines({{440, 0.3, 0}}, 5), sines({{440, 0.0003, 0}}, 5));
    const RollAudio roll = GateAudio::scan(url);
    ASSERT_EQ(roll.gateAlerts.size(), 1u) << ::testing::PrintToString(titles(roll));
    const GateAlert& a = roll.gateAlerts[0];
    EXPECT_EQ(a.title, "Check quiet channel");
    EXPECT_EQ(a.second, 0.0);
    EXPECT_EQ(a.detail.rfind("Track 1, Ch 2 \u00B7 -7", 0), 0u) << a.detail;
    EXPECT_TRUE(a.detail.ends_with(" dBFS"));
    // Levels follow the loud channel, ten a second.
    EXPECT_EQ(roll.levels.size(), 50u);
    EXPECT_NEAR(roll.levels[20], -13.5, 0.2);
}

TEST_F(GateAudioScan, InvertedMainsMixIsHumOnBothChannelsWithOneFinding) {
    // The same mains mix goes on both channels with the right one negated, so the channels sum to
    // zero. The scan still finds hum on each channel separately: two alerts, but one shared
    // HumFinding at 60 Hz from 0 s.
    const auto mix = sines({{60, 0.1, 0}, {120, 0.05, 0.4}, {180, 0.03, 0.9}}, 5);
    std::vector<float> inverted(mix);
    for (float& v : inverted) v = -v;
    const RollAudio roll = GateAudio::scan(stereo("inverted.wav", mix, inverted));
    ASSERT_EQ(roll.gateAlerts.size(), 2u) << ::testing::PrintToString(titles(roll));
    EXPECT_EQ(roll.gateAlerts[0].label(), "Possible 60 Hz mains hum \u00B7 0.00s \u00B7 Track 1, Ch 1 \u00B7 Persistent spectral peak");
    EXPECT_EQ(roll.gateAlerts[1].detail, "Track 1, Ch 2 \u00B7 Persistent spectral peak");
    ASSERT_TRUE(roll.hum);
    EXPECT_EQ(*roll.hum, (HumFinding{60, 0}));
}

TEST_F(GateAudioScan, RumbleOnOneChannelOnly) {
    // A generator seeded with 7 gives the same phases, and so the same file, on every run.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> phase(0, 2 * std::numbers::pi);
    std::vector<float> rumble(static_cast<std::size_t>(5 * gateRate), 0.0f);
    // Sixteen tones from 18 to 93 Hz in 5 Hz steps, each at 0.04 peak, go only on the left
    // channel; the right carries a 440 Hz tone.
    for (double hz = 18; hz < 98; hz += 5) {
        const auto part = sines({{hz, 0.04, phase(random)}}, 5);
        for (std::size_t i = 0; i < rumble.size(); ++i) rumble[i] += part[i];
    }
    const RollAudio roll = GateAudio::scan(stereo("rumble.wav", rumble, sines({{440, 0.2, 0}}, 5)));
    ASSERT_EQ(roll.gateAlerts.size(), 1u) << ::testing::PrintToString(titles(roll));
    EXPECT_EQ(roll.gateAlerts[0].label(), "Check low-frequency rumble \u00B7 0.00s \u00B7 Track 1, Ch 1 \u00B7 Sustained energy below 100 Hz");
    EXPECT_FALSE(roll.hum);
}

TEST_F(GateAudioScan, MonoTrackFarBelowItsSibling) {
    // The second track's amplitude is 10^−1.5 times the first, and 20 · log10 of that is −30 dB,
    // so the detail reads 30.0 dB below the loudest mono track.
    const Url url = write("two-mono.mov", {
                                              media::AudioTrackRecipe{media::AudioCodec::pcm16, gateRate, 1, sines({{440, 0.3, 0}}, 5)},
                                              media::AudioTrackRecipe{media::AudioCodec::pcm16, gateRate, 1,
                                                                    sines({{440, 0.3 * std::pow(10.0, -1.5), 0}}, 5)},
                                          });
    const RollAudio roll = GateAudio::scan(url);
    ASSERT_EQ(roll.gateAlerts.size(), 1u) << ::testing::PrintToString(titles(roll));
    EXPECT_EQ(roll.gateAlerts[0].label(), "Check quiet channel \u00B7 0.00s \u00B7 Track 2, Ch 1 \u00B7 30.0 dB below the loudest mono track");
}

// Clean stereo raises nothing. A 73 Hz tone sits off both mains frequencies. Two seconds of 50 Hz
// hum under a voice tone, padded to six seconds, are not taken as hum.
TEST_F(GateAudioScan, CleanStereoAndShortOrOffFrequencyTonesGiveNothing) {
    struct Case {
        const char* name;
        std::vector<float> left, right;
    };
    std::vector<float> burst = mainsHum(50, 2);
    // resize pads the two seconds of hum with zeros to the six-second length of the voice.
    burst.resize(6 * gateRate, 0.0f);
    const auto voice = sines({{440, 0.2, 0}}, 6);
    std::vector<float> burstMix(voice);
    for (std::size_t i = 0; i < burstMix.size(); ++i) burstMix[i] += burst[i];
    const Case cases[] = {
        {"clean.wav", sines({{440, 0.2, 0}, {880, 0.05, 0}}, 6), sines({{660, 0.2, 0}}, 6)},
        {"off-frequency.wav", sines({{73, 0.1, 0}}, 6), sines({{73, 0.1, 0}}, 6)},
        {"burst.wav", burstMix, burstMix},
    };
    for (const Case& c : cases) {
        const RollAudio roll = GateAudio::scan(stereo(c.name, c.left, c.right));
        EXPECT_TRUE(roll.gateAlerts.empty()) << c.name << ::testing::PrintToString(titles(roll));
        EXPECT_FALSE(roll.hum) << c.name;
    }
}

TEST_F(GateAudioScan, MainsHumAtFiftyAndSixtyHertz) {
    // A lone mono track first gets 'Single-channel audio', which has no second and so no time in
    // its label, followed by the hum alert naming the right frequency.
    for (int hz : {50, 60}) {
        const auto voice = sines({{440, 0.1, 0}}, 6);
        auto hum = mainsHum(hz, 6);
        for (std::size_t i = 0; i < hum.size(); ++i) hum[i] += voice[i];
        const RollAudio roll = GateAudio::scan(write("hum.wav", {media::AudioTrackRecipe{media::AudioCodec::pcm16, gateRate, 1, hum}}));
        ASSERT_TRUE(roll.hum) << hz;
        EXPECT_EQ(roll.hum->hz, hz);
        EXPECT_EQ(roll.hum->second, 0.0);
        ASSERT_EQ(roll.gateAlerts.size(), 2u) << ::testing::PrintToString(titles(roll));
        EXPECT_EQ(roll.gateAlerts[0].label(), "Single-channel audio \u00B7 One recorded mono channel");
        EXPECT_EQ(roll.gateAlerts[1].title, "Possible " + std::to_string(hz) + " Hz mains hum");
    }
}

// The hum starts at 19 min 10 s, which is 1150 s, in a 20-minute roll of a 300 Hz tone. The
// finding must be dated exactly 1150, where the hum begins, and not where enough windows have
// built up to confirm it. Levels come ten a second, 1200 s × 10 = 12000.
TEST_F(GateAudioScan, LongRollHumFoundWhereItStarts) {
    constexpr double minutes = 20;
    constexpr double humStart = 19 * 60 + 10;
    std::vector<float> roll = sines({{300, 0.05, 0}}, minutes * 60);
    const auto hum = mainsHum(60, minutes * 60 - humStart);
    // The hum is added from sample 1150 × 8000 onward and lasts 50 s, so it runs to the end of the
    // roll.
    const auto from = static_cast<std::size_t>(humStart * gateRate);
    for (std::size_t i = 0; i < hum.size(); ++i) roll[from + i] += hum[i];
    const RollAudio result = GateAudio::scan(write("long.wav", {media::AudioTrackRecipe{media::AudioCodec::pcm16, gateRate, 1, roll}}));
    ASSERT_TRUE(result.hum);
    EXPECT_EQ(result.hum->hz, 60);
    EXPECT_EQ(result.hum->second, humStart);
    EXPECT_EQ(result.levels.size(), static_cast<std::size_t>(minutes * 600));
}

// A picture-only file gives an empty result with firstSecond still 0. A three-byte 'wav' cannot be
// read, so scan throws Error.
TEST_F(GateAudioScan, FileWithoutSoundAndUnreadableFile) {
    const auto silent = folder / "picture.mp4";
    media::VideoTrackRecipe v;
    media::writeMovie(silent, media::MovieRecipe{v, {}, {}});
    const RollAudio roll = GateAudio::scan(Url::fileURL(silent.string()));
    EXPECT_TRUE(roll.gateAlerts.empty());
    EXPECT_FALSE(roll.hum);
    EXPECT_EQ(roll.firstSecond, 0.0);
    writeFile(folder / "junk.wav", std::vector<std::uint8_t>{1, 2, 3});
    EXPECT_THROW(GateAudio::scan(Url::fileURL((folder / "junk.wav").string())), Error);
}

// The tone switches between 50 and 60 Hz every second, so no frequency repeats in consecutive
// windows. The streak therefore ends at 1 and hum is never reported.
TEST(RollAudioStream, AlternatingMainsTonesNeverPersist) {
    RollAudio roll;
    for (int second = 0; second < 6; ++second) {
        std::vector<std::int16_t> window;
        for (float x : sines({{second % 2 ? 60.0 : 50.0, 0.1, 0}}, 1)) window.push_back(static_cast<std::int16_t>(std::lround(x * 32767)));
        roll.consume(window, true);
    }
    EXPECT_FALSE(roll.hum);
    EXPECT_EQ(roll.streak, 1);
}
