#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <thread>

#include "platform/speech/RecognitionChunks.h"
#include "platform/speech/SpeechModels.h"
#include "platform/speech/SpeechRecognizer.h"
#include "support/PinnedCores.h"
#include "support/SpeechFixture.h"
#include "support/TempFolder.h"

using namespace orvane;
namespace fx = orvane::testing;
using namespace orvane::speech;
using namespace std::chrono_literals;

namespace {

std::shared_ptr<SpeechRecognizer> english() {
    static auto recognizer = SpeechRecognizer::make("en-US");
    return recognizer;
}

std::vector<float> spoken(const std::string& text) {
    fx::TempFolder folder;
    const auto wav = folder / "line.wav";
    fx::speakToWav(text, wav);
    return fx::resampled(fx::readWav(wav), SpeechRecognizer::sampleRate);
}

}  // namespace

TEST(SpeechModels, InstalledModelsAreTheLocales) {
    const auto models = installedModels();
    ASSERT_FALSE(models.empty());
    EXPECT_EQ(models.front().locale, "en-US");
    for (const char* id : {"en-US", "en_US", "EN-us"}) {
        SCOPED_TRACE(id);
        const auto model = modelForLocale(id);
        ASSERT_TRUE(model);
        EXPECT_EQ(model->locale, "en-US");
    }
    EXPECT_FALSE(modelForLocale("fr-FR"));
    EXPECT_FALSE(modelForLocale("en"));
}

TEST(SpeechModels, AFolderMissingAPartIsNoModel) {
    fx::TempFolder root;
    const auto complete = root / "de-de";
    std::filesystem::create_directories(complete / "de-de");
    for (const char* part : {"mdef", "means", "variances"}) std::ofstream(complete / "de-de" / part) << "x";
    std::ofstream(complete / "de.dict") << "x";
    std::ofstream(complete / "de-de-phone.lm.bin") << "x";
    // Only a phone model so far: not a word model.
    EXPECT_TRUE(installedModels(root.path()).empty());
    std::ofstream(complete / "de-de.lm.bin") << "x";
    std::filesystem::create_directories(root / "it-it" / "it-it");
    std::ofstream(root / "it-it" / "it.dict") << "x";

    const auto models = installedModels(root.path());
    ASSERT_EQ(models.size(), 1u);
    EXPECT_EQ(models[0].locale, "de-DE");
    EXPECT_EQ(models[0].acousticModel, complete / "de-de");
    EXPECT_EQ(models[0].dictionary, complete / "de.dict");
    EXPECT_EQ(models[0].languageModel, complete / "de-de.lm.bin");
    EXPECT_TRUE(installedModels(root / "absent").empty());
    EXPECT_EQ(SpeechRecognizer::make("it-IT", {}, root.path()), nullptr);
}

TEST(SpeechRecognizer, SpokenLineGivesTimedWords) {
    auto recognizer = english();
    ASSERT_TRUE(recognizer);
    const auto samples = spoken("Let's go again from the top.");
    const double seconds = static_cast<double>(samples.size()) / SpeechRecognizer::sampleRate;

    const auto result = recognizer->recognize(samples, 60s);
    ASSERT_TRUE(result);
    // The recogniser may mishear a word of synthetic speech; the line's key words come through.
    for (const char* word : {"go", "again", "top"})
        EXPECT_NE((" " + result->text + " ").find(std::string(" ") + word + " "), std::string::npos)
            << word << " in " << result->text;
    std::string joined;
    double previousEnd = 0;
    for (const auto& w : result->words) {
        SCOPED_TRACE(w.text);
        // Fillers, silences and pronunciation variants never show.
        EXPECT_EQ(w.text.find_first_of("<[+("), std::string::npos);
        EXPECT_GE(w.start, previousEnd - 1e-9);
        EXPECT_GT(w.duration, 0);
        EXPECT_LE(w.start + w.duration, seconds + 0.05);
        EXPECT_GE(w.confidence, 0);
        EXPECT_LE(w.confidence, 1);
        previousEnd = w.start + w.duration;
        joined += (joined.empty() ? "" : " ") + w.text;
    }
    EXPECT_EQ(joined, result->text);

    // The same sound gives the same words again, on a decoder taken back from the pool.
    const auto again = recognizer->recognize(samples, 60s);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->text, result->text);
}

TEST(SpeechRecognizer, SilenceHasNoWords) {
    auto recognizer = english();
    ASSERT_TRUE(recognizer);
    const std::vector<float> silence(SpeechRecognizer::sampleRate * 2, 0.0f);
    const auto quiet = recognizer->recognize(silence, 60s);
    ASSERT_TRUE(quiet);
    EXPECT_TRUE(quiet->words.empty());
    EXPECT_EQ(quiet->text, "");

}

// A search option the decoder does not take is a recogniser that cannot load, never one that
// quietly runs on the model's own search.
TEST(SpeechRecognizer, AnUnknownSearchOptionLeavesNoDecoder) {
    RecognizerTuning tuning;
    tuning.search.emplace_back("-no-such-option", "1");
    const auto recognizer = SpeechRecognizer::make("en-US", tuning);
    ASSERT_TRUE(recognizer);
    const auto result = recognizer->recognize(std::vector<float>(SpeechRecognizer::sampleRate, 0.1f), 60s);
    EXPECT_EQ(result.failure(), RecognitionFailure::noDecoder);
}

TEST(SpeechRecognizer, LongSoundIsCutAtItsQuietestMoments) {
    constexpr std::size_t rate = 100;  // a low rate keeps the fixture small; the rules scale with it
    EXPECT_TRUE(recognitionChunks({}, rate).empty());
    const std::vector<float> short10(10 * rate, 0.5f);
    EXPECT_EQ(recognitionChunks(short10, rate), (std::vector<std::pair<std::size_t, std::size_t>>{{0, 10 * rate}}));

    // 25 s of sound with a quiet tenth at 7.0 s, one at 11.0 s (too early for the second cut, which
    // looks at 12.05 to 17.05 s) and one at 15.05 s.
    std::vector<float> sound(25 * rate, 0.5f);
    for (std::size_t i = 0; i < rate / 10; ++i) sound[700 + i] = sound[1100 + i] = sound[1505 + i] = 0;
    const auto chunks = recognitionChunks(sound, rate);
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_EQ(chunks[0], (std::pair<std::size_t, std::size_t>{0, 705}));
    EXPECT_EQ(chunks[1], (std::pair<std::size_t, std::size_t>{705, 1510 - 705}));
    EXPECT_EQ(chunks[2], (std::pair<std::size_t, std::size_t>{1510, 2500 - 1510}));
}

TEST(SpeechRecognizer, OnlyStretchesWithSoundAreDecoded) {
    constexpr std::size_t rate = 1000;  // 10 samples a frame; the rules scale with the rate
    using Stretches = std::vector<std::pair<std::size_t, std::size_t>>;
    auto noise = [](double seconds, float level) {
        std::vector<float> out(static_cast<std::size_t>(seconds * rate));
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = (i % 2 ? level : -level) * (1 + 0.1f * (i % 7));
        return out;
    };
    auto burst = [](std::vector<float>& into, double from, double to) {
        for (auto i = static_cast<std::size_t>(from * rate); i < static_cast<std::size_t>(to * rate); ++i)
            into[i] = (i % 2 ? 0.3f : -0.3f);
    };
    EXPECT_TRUE(soundStretches({}, rate).empty());
    EXPECT_TRUE(soundStretches(std::vector<float>(10 * rate, 0.0f), rate).empty());
    EXPECT_TRUE(soundStretches(noise(10, 0.01f), rate).empty());

    // Bursts at 2-3 s and 3.4-4 s (a short pause: one stretch), and at 8-8.5 s; each widened by
    // 0.25 s, the last one cut at the end of the sound.
    auto sound = noise(8.6, 0.001f);
    burst(sound, 2, 3);
    burst(sound, 3.4, 4);
    burst(sound, 8, 8.5);
    EXPECT_EQ(soundStretches(sound, rate), (Stretches{{1750, 2500}, {7750, 850}}));
    // A pause of 0.6 s parts them.
    burst(sound, 5, 5.5);
    burst(sound, 6.1, 6.5);
    EXPECT_EQ(soundStretches(sound, rate), (Stretches{{1750, 2500}, {4750, 1000}, {5850, 900}, {7750, 850}}));
}

TEST(SpeechRecognizer, ClipsAnalysedAtOnceHearWhatOneAloneHears) {
    auto recognizer = english();
    ASSERT_TRUE(recognizer);
    const auto samples = spoken("Check the gate, we got it.");
    const auto alone = recognizer->recognize(samples, 60s);
    ASSERT_TRUE(alone);
    std::vector<std::optional<Recognition>> results(3);
    std::vector<std::thread> threads;
    for (auto& r : results) threads.emplace_back([&] { r = recognizer->recognize(samples, 60s); });
    for (auto& t : threads) t.join();
    for (const auto& r : results) {
        ASSERT_TRUE(r && *r);
        EXPECT_EQ((*r)->text, alone->text);
    }
}

TEST(SpeechRecognizer, DecodersSharingTheSoundHearWhatOneHears) {
    // Three lines apart: three stretches of sound, decoded by one decoder in turn or by three at once.
    std::vector<float> sound(SpeechRecognizer::sampleRate, 0.0f);
    for (const char* line : {"Check the gate, we got it.", "We have to find her.", "Rolling, speed."}) {
        const auto said = spoken(line);
        sound.insert(sound.end(), said.begin(), said.end());
        sound.resize(sound.size() + SpeechRecognizer::sampleRate * 3 / 2, 0.0f);
    }
    auto one = SpeechRecognizer::make("en-US", {.decoders = 1});
    auto three = SpeechRecognizer::make("en-US", {.decoders = 3});
    ASSERT_TRUE(one && three);
    const auto alone = one->recognize(sound, 60s);
    const auto shared = three->recognize(sound, 60s);
    ASSERT_TRUE(alone && shared);
    EXPECT_GE(alone->words.size(), 6u) << alone->text;
    EXPECT_EQ(shared->text, alone->text);
    ASSERT_EQ(shared->words.size(), alone->words.size());
    for (std::size_t i = 0; i < alone->words.size(); ++i) {
        EXPECT_EQ(shared->words[i].start, alone->words[i].start) << alone->words[i].text;
        EXPECT_EQ(shared->words[i].duration, alone->words[i].duration) << alone->words[i].text;
    }

    // A limit that passes before the sound is decoded is a failure that says so, not an empty
    // transcription.
    const auto late = three->recognize(sound, 0ms);
    EXPECT_FALSE(late);
    EXPECT_EQ(late.failure(), RecognitionFailure::timeLimit);
}

// A process narrowed to fewer processors (taskset, a container's CPU set) keeps as many decoders.
TEST(SpeechRecognizer, DecodersFollowTheProcessorsThisProcessMayUse) {
    for (const int narrowed : {1, 2}) {
        orvane::testing::PinnedCores pin(narrowed);
        ASSERT_TRUE(pin.pinned());
        EXPECT_EQ(SpeechRecognizer::maxDecoders(), static_cast<std::size_t>(pin.count()));
    }
}
