#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/AudioAndSpeechAnalyzer.h"
#include "analysis/MediaFixtures.h"
#include "platform/media/MovieWriter.h"
#include "support/SpeechFixture.h"
#include "support/TempFolder.h"

using namespace orvane;
using namespace orvane::AudioAndSpeechAnalyzer;
namespace fx = orvane::testing;

namespace {

constexpr int rate = analysisSampleRate;

std::vector<float> quiet(double seconds, float level = 0) {
    return std::vector<float>(static_cast<std::size_t>(seconds * rate), level);
}

VideoTechnicalMetadata metadataFor(double duration) {
    VideoTechnicalMetadata m;
    m.duration = duration;
    m.audioChannels = 1;
    m.audioSampleRate = 48000;
    return m;
}

AudioAnalysisOutput analyzeFile(const std::filesystem::path& path, double duration, bool speech = true) {
    return analyze({.file = path,
                    .metadata = metadataFor(duration),
                    .enableOnDeviceSpeech = speech,
                    .transcriptLocale = "en-US"});
}

// Repeatable white noise at about `dBFS` RMS: room tone.
std::vector<float> roomTone(double seconds, double dBFS, int sampleRate = rate) {
    std::vector<float> out(static_cast<std::size_t>(seconds * sampleRate));
    std::uint32_t state = 7;
    const double amplitude = std::pow(10.0, dBFS / 20) * std::sqrt(3.0);
    for (auto& v : out) {
        state = state * 1664525u + 1013904223u;
        v = static_cast<float>((static_cast<double>(state >> 8) / 8388608.0 - 1.0) * amplitude);
    }
    return out;
}

// `text` said by espeak-ng, at `sampleRate`, cut to its first and last audible sample.
std::vector<float> said(const std::string& text, int sampleRate = rate) {
    fx::TempFolder folder;
    fx::speakToWav(text, folder / "said.wav");
    auto sound = fx::resampled(fx::readWav(folder / "said.wav"), sampleRate);
    auto loud = [](float v) { return std::fabs(v) > 0.01f; };
    const auto first = std::find_if(sound.begin(), sound.end(), loud);
    const auto last = std::find_if(sound.rbegin(), sound.rend(), loud).base();
    return first < last ? std::vector<float>(first, last) : std::vector<float>{};
}

void mixIn(std::vector<float>& into, const std::vector<float>& sound, double at, int sampleRate = rate) {
    const auto first = static_cast<std::size_t>(at * sampleRate);
    for (std::size_t i = 0; i < sound.size() && first + i < into.size(); ++i) into[first + i] += sound[i];
}

}  // namespace

TEST(SoundMeasures, WindowsLevelsAndThreshold) {
    EXPECT_EQ(dBFS(1), 0);
    EXPECT_EQ(dBFS(2), 0);
    EXPECT_EQ(dBFS(1e-5), -96);
    EXPECT_EQ(dBFS(NAN), -96);
    EXPECT_NEAR(dBFS(0.5), -6.0206, 1e-4);

    // 2.5 s: three windows, the last one half as long.
    auto samples = quiet(2.5, 0.1f);
    const auto m = measureSound(samples, 2.5);
    ASSERT_EQ(m.perSecond.size(), 3u);
    EXPECT_EQ(m.perSecond[2].second, 2);
    EXPECT_NEAR(m.perSecond[2].rmsDB, -20, 1e-4);
    EXPECT_NEAR(m.meanRMSdB, -20, 1e-4);

    // Digital silence.
    const auto silent = measureSound(quiet(3), 3);
    for (const auto& w : silent.perSecond) {
        EXPECT_EQ(w.rmsDB, -96);
        EXPECT_EQ(w.peakDB, -96);
        EXPECT_FALSE(w.speech);
    }
    EXPECT_EQ(silent.meanRMSdB, -96);
    EXPECT_EQ(silent.truePeakdB, -96);
    EXPECT_EQ(silent.speechThreshold, -40);
    EXPECT_EQ(silent.speechRatio, 0);
    EXPECT_FALSE(silent.speechStart);
    EXPECT_FALSE(silent.speechEnd);
}

TEST(SoundMeasures, ThresholdIsTheTwentiethPercentilePlusSevenAndAHalf) {
    // Ten windows; sorted, index 2 is -30 dBFS.
    const double levels[] = {-10, -60, -30, -50, -20, -25, -15, -12, -28, -5};
    std::vector<float> samples;
    for (double db : levels) {
        const auto v = static_cast<float>(std::pow(10.0, db / 20));
        samples.insert(samples.end(), rate, v);
    }
    const auto ten = measureSound(samples, 10);
    EXPECT_NEAR(ten.speechThreshold, -22.5, 1e-3);
    EXPECT_NEAR(ten.speechRatio, 0.5, 1e-12);
    EXPECT_EQ(ten.speechStart, 0.0);
    // The last second is speech and the sound reaches the clip's end.
    EXPECT_EQ(ten.speechEnd, 10.0);
    // A clip longer than its decoded sound has no sound-based end.
    EXPECT_FALSE(measureSound(samples, 10.2).speechEnd);
    EXPECT_EQ(measureSound(samples, 10.1).speechEnd, 10.0);
    EXPECT_EQ(measureSound(samples, 9.5).speechEnd, 9.5);

    // Four windows: the lowest; loud windows alone keep the floor at -40.
    std::vector<float> four;
    for (double db : {-20.0, -50.0, -20.0, -20.0}) four.insert(four.end(), rate, static_cast<float>(std::pow(10.0, db / 20)));
    EXPECT_NEAR(measureSound(four, 4).speechThreshold, -40, 1e-9);
    std::vector<float> lower;
    for (double db : {-45.0, -60.0, -45.0, -45.0}) lower.insert(lower.end(), rate, static_cast<float>(std::pow(10.0, db / 20)));
    EXPECT_NEAR(measureSound(lower, 4).speechThreshold, -40, 1e-9);
}

TEST(SoundMeasures, ATakeThatIsSpeechThroughoutIsSpeech) {
    // A second of room tone, then a voice from 1.0 s to the end of the take.
    const auto voice = said("I never wanted to leave this town, but the river took everything we had, and you "
                            "never came back for me. Why did you wait so long to tell me?");
    ASSERT_GT(voice.size(), static_cast<std::size_t>(9 * rate));
    const double seconds = 1 + static_cast<double>(voice.size()) / rate;
    auto take = roomTone(seconds, -58);
    mixIn(take, voice, 1.0);
    const auto m = measureSound(take, seconds);
    ASSERT_GE(m.perSecond.size(), 10u);
    EXPECT_FALSE(m.perSecond[0].speech);
    for (std::size_t s = 1; s + 1 < m.perSecond.size(); ++s) EXPECT_TRUE(m.perSecond[s].speech) << "second " << s;
    EXPECT_GT(m.speechRatio, 0.8);
    EXPECT_EQ(m.speechStart, 1.0);

    // The same take padded with silence marks the same seconds.
    auto padded = take;
    padded.resize(take.size() + 8 * rate, 0.0f);
    const auto p = measureSound(padded, seconds + 8);
    for (std::size_t s = 0; s < m.perSecond.size(); ++s) EXPECT_EQ(p.perSecond[s].speech, m.perSecond[s].speech) << s;

    // Steady sound without a voice stays quiet, however much of the take it fills.
    auto hum = roomTone(10, -50);
    const auto mains = fx::tone(60, 0.05, 10, rate, 1);
    for (std::size_t i = 0; i < hum.size(); ++i) hum[i] += mains[i];
    const std::vector<std::pair<const char*, std::vector<float>>> steady = {
        {"room tone", roomTone(10, -45)}, {"room tone and mains hum", hum}, {"silence", quiet(10)}};
    for (const auto& [name, sound] : steady) {
        SCOPED_TRACE(name);
        const auto q = measureSound(sound, 10);
        EXPECT_EQ(q.speechRatio, 0);
        EXPECT_FALSE(q.speechStart);
    }
    // A short line in a quiet take is speech where it is said and nowhere else.
    auto oneLine = roomTone(10, -55);
    mixIn(oneLine, said("Where is the car?"), 4.1);
    const auto line = measureSound(oneLine, 10);
    for (const auto& w : line.perSecond)
        if (w.second != 4 && w.second != 5) {
            EXPECT_FALSE(w.speech) << w.second;
        }
    EXPECT_TRUE(line.perSecond[4].speech);
}

TEST(SoundMeasures, ClippedRunsOfThreeOrMoreWithinAWindow) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::size_t, std::size_t>> runs;  // (first sample, length)
        std::int64_t count;
        std::vector<double> seconds;
    };
    const std::vector<Case> cases = {
        {"two in a row", {{100, 2}}, 0, {}},
        {"three", {{100, 3}}, 3, {0}},
        {"ten", {{100, 10}}, 10, {0}},
        {"two runs in one window", {{100, 4}, {500, 3}}, 7, {0}},
        // Split by the window boundary: 2 + 2 samples are no run; 3 + 3 are two.
        {"2 + 2 across the boundary", {{rate - 2, 4}}, 0, {}},
        {"3 + 3 across the boundary", {{rate - 3, 6}}, 6, {0, 1}},
        {"in the third second", {{2 * rate + 7, 5}}, 5, {2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto samples = quiet(3, 0.2f);
        for (auto [first, length] : c.runs)
            for (std::size_t i = 0; i < length; ++i) samples[first + i] = (i % 2) ? -0.985f : 1.0f;
        const auto m = measureSound(samples, 3);
        EXPECT_EQ(m.clippedSampleCount, c.count);
        EXPECT_EQ(m.clippedTimestamps, c.seconds);
        for (const auto& w : m.perSecond)
            EXPECT_EQ(w.clipped, std::find(c.seconds.begin(), c.seconds.end(), w.second) != c.seconds.end());
    }
    // Just below the clipping level is no run.
    auto near = quiet(1, 0.2f);
    for (int i = 0; i < 10; ++i) near[100 + i] = 0.9849f;
    EXPECT_EQ(measureSound(near, 1).clippedSampleCount, 0);
}

TEST(AudioAnalysis, SpokenClipGetsATranscriptWithTimedWords) {
    fx::TempFolder folder;
    const auto wav = folder / "take.wav";
    fx::speakToWav("Let's go again from the top.", wav);
    const double duration = static_cast<double>(fx::readWav(wav).samples.size()) / 22050;

    const auto out = analyzeFile(wav, duration);
    const auto& r = out.report;
    EXPECT_TRUE(r.hasAudioTrack);
    EXPECT_TRUE(r.usedOnDeviceASR);
    EXPECT_FALSE(out.speechIssue);
    EXPECT_TRUE(out.audioFlags.empty());
    EXPECT_GT(r.speechRatio, 0.05);
    EXPECT_EQ(out.perSecondAudio.size(), static_cast<std::size_t>(std::ceil(duration - 1e-6)));
    ASSERT_FALSE(r.words.empty());
    EXPECT_NE(r.transcript.find("again"), std::string::npos) << r.transcript;
    for (const auto& w : r.words) {
        SCOPED_TRACE(w.text);
        EXPECT_GE(w.start, 0);
        EXPECT_LE(w.start + w.duration, duration + 0.05);
        EXPECT_GT(w.confidence, 0);
    }
    // The line is a reset: a crew comment, a talent line and speech bounds from the words.
    ASSERT_EQ(r.crewComments.size(), 1u);
    EXPECT_EQ(r.crewComments[0].sentiment, CrewReactionSentiment::negative);
    EXPECT_EQ(r.speechStart, r.words.front().start);
    EXPECT_GT(r.vocalConfidenceScore, 0);

    // Transcription off: the same sound, no words, the sound-based bounds.
    const auto off = analyzeFile(wav, duration, false);
    EXPECT_FALSE(off.report.usedOnDeviceASR);
    EXPECT_TRUE(off.report.words.empty());
    EXPECT_EQ(off.report.transcript, "");
    EXPECT_EQ(off.report.speechStart, 0.0);
    EXPECT_EQ(off.report.meanRMSdB, r.meanRMSdB);
    EXPECT_FALSE(off.speechIssue);

    // A recogniser that runs out of time gives no words, and the analysis says it failed rather
    // than that nothing was said.
    const auto late = analyze({.file = wav,
                               .metadata = metadataFor(duration),
                               .enableOnDeviceSpeech = true,
                               .transcriptLocale = "en-US",
                               .recognitionTimeLimit = std::chrono::milliseconds(0)});
    EXPECT_FALSE(late.report.usedOnDeviceASR);
    EXPECT_TRUE(late.report.words.empty());
    EXPECT_EQ(late.speechIssue, "Speech not recognised \u00B7 the recogniser ran out of time");
    EXPECT_EQ(late.report.meanRMSdB, r.meanRMSdB);
}

TEST(AudioAnalysis, WordTimesAreTimesInTheClip) {
    // Two short phrases far apart in a 17 s take, each word said alone and placed so that its onset
    // is known: what lies between them must not be cut out of the times.
    struct Said {
        std::string word;
        double start;
    };
    std::vector<Said> truth;
    auto take = roomTone(17, -58, 48000);
    for (const auto& [phrase, at] : {std::pair{"we have to find her", 3.0}, std::pair{"before the storm comes in", 14.0}}) {
        double next = at;
        std::istringstream words{std::string(phrase)};
        for (std::string word; words >> word;) {
            const auto sound = said(word, 48000);
            mixIn(take, sound, next, 48000);
            truth.push_back({word, next});
            next += static_cast<double>(sound.size()) / 48000 + 0.09;
        }
    }
    fx::TempFolder folder;
    media::MovieRecipe recipe;
    recipe.audio.push_back({.codec = media::AudioCodec::pcm16, .sampleRate = 48000, .channels = 1, .samples = take});
    media::writeMovie(folder / "take.mov", recipe);
    const auto out = analyzeFile(folder / "take.mov", 17);
    ASSERT_TRUE(out.report.usedOnDeviceASR);

    // Each word heard is matched, in order, to the same word said; its time is where it was said.
    std::size_t matched = 0, late = 0, next = 0;
    for (const auto& w : out.report.words) {
        const auto it = std::find_if(truth.begin() + static_cast<std::ptrdiff_t>(next), truth.end(),
                                     [&](const Said& s) { return s.word == w.text; });
        if (it == truth.end()) continue;
        next = static_cast<std::size_t>(it - truth.begin()) + 1;
        ++matched;
        late += it->start >= 14 ? 1 : 0;
        EXPECT_NEAR(w.start, it->start, 0.15) << w.text;
    }
    EXPECT_GE(matched, 5u) << out.report.transcript;
    EXPECT_GE(late, 2u) << out.report.transcript;
    ASSERT_TRUE(out.report.speechStart && out.report.speechEnd);
    EXPECT_NEAR(*out.report.speechStart, 3.0, 0.15);
    EXPECT_GT(*out.report.speechEnd, 14.5);
}

TEST(AudioAnalysis, DialogueIsNotHeardAsCrewCalls) {
    // Each line a take of its own with room tone around it: dialogue that ends like a call or holds
    // a name gives no crew comment, while calls said alone still give theirs, also when they follow
    // a line after a pause.
    struct Case {
        const char* line;
        int sentiment;  // +1 praise, -1 reset, 0 none
        const char* call = nullptr;  // said 1.5 s after the line
    };
    const Case cases[] = {
        {"He missed the last bus home.", 0},
        {"She sang a song for her brother.", 0},
        {"Say that again and I will leave.", 0},
        {"The lights went out again last night.", 0},
        {"Let's go again from the top.", -1},
        {"Cut! That was great.", 1},
        {"Keeper.", 1},
        {"Hold for plane.", -1},
        // Misheard by the free reading ("gold for sound"), read right by the calls' grammar; a short
        // line ending like a call, which the grammar reads as "go again", is not taken for one.
        {"Hold for sound.", -1},
        {"Not again.", 0},
        {"Say that again and I will leave.", 1, "Nailed it."},
        // Heard as "to roll it", far from "truck" in sound; "truck" is the free reading's runner-up.
        {"Truck.", -1},
    };
    fx::TempFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.line) + (c.call ? std::string(" / ") + c.call : ""));
        const auto voice = said(c.line, 48000);
        const auto call = c.call ? said(c.call, 48000) : std::vector<float>{};
        const double lineEnd = 1 + static_cast<double>(voice.size()) / 48000;
        const double seconds = 1 + lineEnd + (c.call ? 1.5 + static_cast<double>(call.size()) / 48000 : 0);
        auto take = roomTone(seconds, -60, 48000);
        mixIn(take, voice, 1.0, 48000);
        if (c.call) mixIn(take, call, lineEnd + 1.5, 48000);
        media::MovieRecipe recipe;
        recipe.audio.push_back({.codec = media::AudioCodec::pcm16, .sampleRate = 48000, .channels = 1, .samples = take});
        media::writeMovie(folder / "take.mov", recipe);
        const auto out = analyzeFile(folder / "take.mov", seconds);
        ASSERT_TRUE(out.report.usedOnDeviceASR);
        if (c.sentiment == 0) {
            EXPECT_TRUE(out.report.crewComments.empty()) << out.report.transcript;
        } else {
            ASSERT_EQ(out.report.crewComments.size(), 1u) << out.report.transcript;
            EXPECT_EQ(out.report.crewComments[0].sentiment,
                      c.sentiment > 0 ? CrewReactionSentiment::positive : CrewReactionSentiment::negative);
        }
    }
}

TEST(AudioAnalysis, SilentClippedAndSoundlessClips) {
    fx::TempFolder folder;
    // Three seconds of silence in a movie with picture.
    media::MovieRecipe silent;
    silent.video = fx::video(media::VideoCodec::h264, 24, 1, 72);
    silent.audio.push_back({.codec = media::AudioCodec::pcm16, .sampleRate = 48000, .channels = 2,
                            .samples = fx::constant(0, 3, 48000, 2)});
    media::writeMovie(folder / "silent.mov", silent);
    const auto s = analyzeFile(folder / "silent.mov", 3);
    EXPECT_TRUE(s.report.hasAudioTrack);
    EXPECT_EQ(s.audioFlags, std::vector{QualityFlag::silentRoll});
    EXPECT_FALSE(s.report.usedOnDeviceASR);
    EXPECT_TRUE(s.report.words.empty());
    EXPECT_EQ(s.report.truePeakdB, -96);
    EXPECT_EQ(s.report.speechRatio, 0);
    EXPECT_EQ(s.perSecondAudio.size(), 3u);
    EXPECT_EQ(s.report.vocalConfidenceScore, 50);
    EXPECT_EQ(s.report.channels, 1);

    // A tone driven into full scale.
    auto loud = fx::tone(440, 1.5, 2, 48000, 1);
    for (auto& v : loud) v = std::clamp(v, -1.0f, 1.0f);
    media::MovieRecipe clipped;
    clipped.audio.push_back({.codec = media::AudioCodec::pcm16, .sampleRate = 48000, .channels = 1, .samples = loud});
    media::writeMovie(folder / "clipped.mov", clipped);
    const auto c = analyzeFile(folder / "clipped.mov", 2, false);
    EXPECT_EQ(c.audioFlags, std::vector{QualityFlag::clippedAudio});
    EXPECT_EQ(c.report.clippedTimestamps, (std::vector<double>{0, 1}));
    EXPECT_GT(c.report.clippedSampleCount, 0);
    EXPECT_EQ(c.report.truePeakdB, 0);

    // Picture only, and a file that is not media: no audio track, no measures.
    media::MovieRecipe pictureOnly;
    pictureOnly.video = fx::video(media::VideoCodec::h264, 24, 1, 24);
    media::writeMovie(folder / "mute.mov", pictureOnly);
    fx::writeFile(folder / "notes.mov", std::string("hi"));
    for (const char* name : {"mute.mov", "notes.mov", "absent.mov"}) {
        SCOPED_TRACE(name);
        const auto none = analyzeFile(folder / name, 1);
        EXPECT_FALSE(none.report.hasAudioTrack);
        EXPECT_EQ(none.report.meanRMSdB, -60);
        EXPECT_EQ(none.report.truePeakdB, -60);
        EXPECT_EQ(none.report.vocalConfidenceScore, 0);
        EXPECT_EQ(none.audioFlags, std::vector{QualityFlag::silentRoll});
        EXPECT_TRUE(none.perSecondAudio.empty());
    }
}
