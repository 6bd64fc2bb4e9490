#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "analysis/AudioAndSpeechAnalyzer.h"
#include "platform/media/MovieWriter.h"
#include "support/SpeechFixture.h"
#include "support/TempFolder.h"

using namespace orvane;
using namespace orvane::AudioAndSpeechAnalyzer;
namespace fx = orvane::testing;

// Takes that open on the slate's clap and are then speech for some share of their length.
namespace speechfill {

constexpr int rate = analysisSampleRate;

std::vector<float> room(double seconds, double dBFS, std::uint32_t seed) {
    std::vector<float> out(static_cast<std::size_t>(seconds * rate));
    const double amplitude = std::pow(10.0, dBFS / 20) * std::sqrt(3.0);
    for (auto& v : out) {
        seed = seed * 1664525u + 1013904223u;
        v = static_cast<float>((static_cast<double>(seed >> 8) / 8388608.0 - 1.0) * amplitude);
    }
    return out;
}

// A clap: 12 ms of noise dying away, peaking near `peak`.
void clap(std::vector<float>& take, double at, double peak) {
    std::uint32_t seed = 99;
    const auto first = static_cast<std::size_t>(at * rate);
    for (std::size_t i = 0; i < static_cast<std::size_t>(0.012 * rate) && first + i < take.size(); ++i) {
        seed = seed * 1664525u + 1013904223u;
        const double noise = static_cast<double>(seed >> 8) / 8388608.0 - 1.0;
        take[first + i] += static_cast<float>(peak * noise * std::exp(-static_cast<double>(i) / (0.003 * rate)));
    }
}

// A long passage said by espeak-ng, cut to its first and last audible sample.
const std::vector<float>& passage() {
    static const std::vector<float> said = [] {
        fx::TempFolder folder;
        fx::speakToWav("You said the boat would be here by noon, and now the whole harbour is empty. "
                       "Nobody on this island tells me anything, not my brother, not the priest, not you. "
                       "So tell me now, before the ferry goes, what did you see that night on the pier? "
                       "I waited by the lighthouse until the lamps went out, and still nobody came.",
                       folder / "passage.wav", 165);
        auto sound = fx::resampled(fx::readWav(folder / "passage.wav"), rate);
        auto loud = [](float v) { return std::fabs(v) > 0.01f; };
        const auto first = std::find_if(sound.begin(), sound.end(), loud);
        const auto last = std::find_if(sound.rbegin(), sound.rend(), loud).base();
        return std::vector<float>(first, last);
    }();
    return said;
}

// The voice as a room gives it back: three feedback echoes fill the gaps between its words.
std::vector<float> reverberant(const std::vector<float>& dry) {
    std::vector<float> out(dry.size());
    std::vector<std::vector<float>> combs(3, std::vector<float>(dry.size()));
    const std::size_t delays[] = {static_cast<std::size_t>(0.029 * rate), static_cast<std::size_t>(0.037 * rate),
                                  static_cast<std::size_t>(0.043 * rate)};
    for (std::size_t i = 0; i < dry.size(); ++i) {
        out[i] = 0.5f * dry[i];
        for (std::size_t c = 0; c < 3; ++c) {
            combs[c][i] = dry[i] + (i >= delays[c] ? 0.8f * combs[c][i - delays[c]] : 0.0f);
            out[i] += 0.2f * combs[c][i];
        }
    }
    return out;
}

const std::vector<float>& voice(bool reverb) {
    static const std::vector<float> wet = reverberant(passage());
    return reverb ? wet : passage();
}

struct Take {
    std::vector<float> sound;
    double truthRatio = 0;
};

// `seconds` long: room tone, a clap at 0.4 s, then speech from 1.0 s for `share` of the rest,
// scaled to `speechGain` of the passage's level.
Take take(double seconds, double share, double roomDB, double speechGain, bool reverb) {
    Take t{room(seconds, roomDB, 17), 0};
    clap(t.sound, 0.4, 0.6);
    const double speechSeconds = share * (seconds - 1);
    const auto& said = voice(reverb);
    const auto count = std::min(said.size(), static_cast<std::size_t>(speechSeconds * rate));
    for (std::size_t i = 0; i < count && rate + i < t.sound.size(); ++i)
        t.sound[rate + i] += static_cast<float>(speechGain * said[i]);
    t.truthRatio = std::min(speechSeconds, static_cast<double>(said.size()) / rate) / seconds;
    return t;
}

// A file holding `sound` alone, as a recorder or a camera without picture would give it.
void writeSound(const std::filesystem::path& file, const std::vector<float>& sound) {
    media::MovieRecipe recipe;
    recipe.audio.push_back({.codec = media::AudioCodec::pcm16, .sampleRate = rate, .channels = 1, .samples = sound});
    media::writeMovie(file, recipe);
}

TEST(SpeechFill, TakesThatAreMostlySpeechAfterTheClap) {
    ASSERT_GT(speechfill::passage().size(), static_cast<std::size_t>(19 * rate));
    struct Case {
        double seconds, share, roomDB, gain;
        bool reverb;
    };
    std::vector<Case> cases;
    for (const double seconds : {7.0, 12.0, 20.0})
        for (const double share : {0.0, 0.2, 0.5, 0.85, 1.0})
            for (const double roomDB : {-62.0, -50.0})
                for (const double gain : {1.0, 0.3})
                    for (const bool reverb : {false, true}) cases.push_back({seconds, share, roomDB, gain, reverb});
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.seconds) + " s, " + std::to_string(c.share) + " speech, room " +
                     std::to_string(c.roomDB) + " dBFS, voice x" + std::to_string(c.gain) + (c.reverb ? ", live room" : ""));
        const auto t = speechfill::take(c.seconds, c.share, c.roomDB, c.gain, c.reverb);
        const auto m = measureSound(t.sound, c.seconds);
        EXPECT_NEAR(m.speechRatio, t.truthRatio, 0.15);
        // The clap alone is no speech.
        if (c.share == 0) {
            EXPECT_EQ(m.speechRatio, 0);
            EXPECT_FALSE(m.speechStart);
        } else {
            EXPECT_EQ(m.speechStart, 1.0);
        }
    }
}

TEST(SpeechFill, ASevenSecondTakeOfSpeechAfterItsClapIsTranscribed) {
    // Room tone with a distant clap, then six seconds of a voice in a live room at -25, -22, -20,
    // -23, -23 and -21 dBFS.
    auto take = speechfill::room(7, -58, 5);
    speechfill::clap(take, 0.6, 0.01);
    const auto& voice = speechfill::voice(true);
    const double levels[] = {-25, -22, -20, -23, -23, -21};
    for (std::size_t s = 0; s < 6; ++s) {
        double squares = 0;
        for (std::size_t i = s * rate; i < (s + 1) * rate; ++i) squares += static_cast<double>(voice[i]) * voice[i];
        const double gain = std::pow(10.0, levels[s] / 20) / std::sqrt(squares / rate);
        for (std::size_t i = s * rate; i < (s + 1) * rate; ++i) take[rate + i] += static_cast<float>(gain * voice[i]);
    }
    const auto m = measureSound(take, 7);
    ASSERT_EQ(m.perSecond.size(), 7u);
    const double expected[] = {-58, -25, -22, -20, -23, -23, -21};
    for (std::size_t s = 0; s < 7; ++s) EXPECT_NEAR(m.perSecond[s].rmsDB, expected[s], 0.5) << s;
    EXPECT_NEAR(m.speechRatio, 6.0 / 7, 0.15);

    // The whole analysis asks the recogniser and hears the words.
    fx::TempFolder folder;
    speechfill::writeSound(folder / "take.mov", take);
    VideoTechnicalMetadata meta;
    meta.duration = 7;
    meta.audioChannels = 1;
    meta.audioSampleRate = rate;
    const auto out = analyze({.file = folder / "take.mov", .metadata = meta, .enableOnDeviceSpeech = true,
                              .transcriptLocale = "en-US"});
    EXPECT_NEAR(out.report.speechRatio, 6.0 / 7, 0.15);
    EXPECT_TRUE(out.report.usedOnDeviceASR);
    EXPECT_FALSE(out.report.words.empty());
}

TEST(SpeechFill, SteadySoundAboveAQuietStretchIsNoSpeech) {
    // Two seconds of a quiet room, then a generator's steady noise and hum: loud, but no voice.
    auto take = speechfill::room(10, -70, 3);
    const auto noise = speechfill::room(8, -36, 4);
    for (std::size_t i = 0; i < noise.size(); ++i)
        take[2 * rate + i] += noise[i] + static_cast<float>(0.02 * std::sin(2 * M_PI * 50 * static_cast<double>(i) / rate));
    EXPECT_EQ(measureSound(take, 10).speechRatio, 0);
    // A file that opens on digital silence before its room tone.
    auto late = speechfill::room(10, -36, 6);
    std::fill(late.begin(), late.begin() + 3 * rate / 2, 0.0f);
    EXPECT_EQ(measureSound(late, 10).speechRatio, 0);
}

}  // namespace speechfill
