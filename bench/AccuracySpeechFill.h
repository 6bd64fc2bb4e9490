#pragma once

// Accuracy bench, speech ratio part: short takes that open on the slate's clap and are then speech
// for 0 %, 20 %, 50 %, 85 % or 100 % of the rest, said in the held-out dialogue by the three bench
// voices, in quiet and noisier rooms, dry and in a live room. Each take is written as a camera file
// and analysed as the ingest does (transcription on): its speech ratio against the truth, and
// whether a take with speech got words. The analyser's thresholds were set on other speech (one
// voice, another text, other lengths and rooms), so these figures are held out.

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "SpeechSets.h"
#include "analysis/AudioAndSpeechAnalyzer.h"
#include "platform/media/MovieWriter.h"

namespace accuracy_fill {

namespace fs = std::filesystem;
using namespace orvane;

constexpr int rate = 48000;

inline std::vector<float> noise(double seconds, double dBFS, std::uint32_t seed) {
    std::vector<float> out(static_cast<std::size_t>(seconds * rate));
    const double amplitude = std::pow(10.0, dBFS / 20) * std::sqrt(3.0);
    for (auto& v : out) {
        seed = seed * 22695477u + 1u;
        v = static_cast<float>((static_cast<double>(seed >> 8) / 8388608.0 - 1.0) * amplitude);
    }
    return out;
}

// A hand clap near the camera: 25 ms of noise dying away from about -3 dBFS.
inline void clap(std::vector<float>& take, double at) {
    const auto burst = noise(0.025, -6, 4242);
    const auto first = static_cast<std::size_t>(at * rate);
    for (std::size_t i = 0; i < burst.size() && first + i < take.size(); ++i)
        take[first + i] += static_cast<float>(burst[i] * std::exp(-static_cast<double>(i) / (0.006 * rate)));
}

// A live room: a short echo train (50 and 83 ms) under the dry voice.
inline std::vector<float> live(const std::vector<float>& dry) {
    std::vector<float> out(dry);
    const std::size_t a = static_cast<std::size_t>(0.050 * rate), b = static_cast<std::size_t>(0.083 * rate);
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (i >= a) out[i] += 0.55f * out[i - a];
        if (i >= b) out[i] += 0.35f * dry[i - b];
    }
    float peak = 0;
    for (float v : out) peak = std::max(peak, std::fabs(v));
    for (auto& v : out) v *= 0.5f / std::max(peak, 1e-6f);
    return out;
}

// Held-out lines said one after another by `voice`, with the pause a speaker leaves between
// sentences, until `seconds` of speech are there.
inline std::vector<float> dialogue(const fs::path& scratch, const std::string& voice, std::size_t firstLine, double seconds) {
    std::vector<float> out;
    for (std::size_t k = firstLine; out.size() < seconds * rate; ++k) {
        const auto said = speechsets::speak(scratch, speechsets::heldOutDialogue[k % speechsets::heldOutDialogue.size()],
                                            voice, rate);
        if (said.empty()) return {};
        out.insert(out.end(), said.begin(), said.end());
        out.insert(out.end(), static_cast<std::size_t>(0.35 * rate), 0.0f);
    }
    out.resize(static_cast<std::size_t>(seconds * rate));
    return out;
}

inline bool speechFill(const fs::path& scratch, bool verbose) {
    const double shares[] = {0, 0.2, 0.5, 0.85, 1.0};
    const double lengths[] = {6, 10};
    std::size_t takes = 0, within = 0, spokenTakes = 0, transcribed = 0, silentTakes = 0, silentKept = 0;
    double error = 0, audioSeconds = 0;
    std::size_t index = 0;
    const auto start = std::chrono::steady_clock::now();
    for (const auto& voice : speechsets::voices)
        for (const double seconds : lengths)
            for (const double share : shares) {
                ++index;
                const double roomDB = index % 2 ? -56 : -46;
                const bool reverberant = index % 3 == 0;
                auto take = noise(seconds, roomDB, static_cast<std::uint32_t>(index * 7919));
                clap(take, 0.45);
                const double said = share * (seconds - 1);
                if (said > 0) {
                    auto voiceSound = dialogue(scratch, voice, index * 3, said);
                    if (voiceSound.empty()) {
                        std::printf("espeak-ng failed\n");
                        return false;
                    }
                    if (reverberant) voiceSound = live(voiceSound);
                    for (std::size_t i = 0; i < voiceSound.size() && rate + i < take.size(); ++i) take[rate + i] += voiceSound[i];
                }
                const fs::path file = scratch / ("fill" + std::to_string(index) + ".mov");
                media::MovieRecipe recipe;
                recipe.audio.push_back({.codec = media::AudioCodec::pcm16, .sampleRate = rate, .channels = 1, .samples = take});
                media::writeMovie(file, recipe);
                VideoTechnicalMetadata meta;
                meta.duration = seconds;
                meta.audioChannels = 1;
                meta.audioSampleRate = rate;
                const auto out = AudioAndSpeechAnalyzer::analyze(
                    {.file = file, .metadata = meta, .enableOnDeviceSpeech = true, .transcriptLocale = "en-US"});
                fs::remove(file);
                audioSeconds += seconds;

                const double truth = said / seconds;
                const double ratio = out.report.speechRatio;
                ++takes;
                error += std::fabs(ratio - truth);
                within += std::fabs(ratio - truth) <= 0.15 ? 1 : 0;
                const bool heard = !out.report.words.empty();
                if (share > 0) ++spokenTakes, transcribed += heard ? 1 : 0;
                else ++silentTakes, silentKept += ratio < 0.05 ? 1 : 0;
                if (verbose || std::fabs(ratio - truth) > 0.15 || (share > 0 && !heard))
                    std::printf("  %-11s %3.0f s %3.0f %% speech, room %3.0f dBFS%s: ratio %.2f (truth %.2f)%s\n", voice.c_str(),
                                seconds, share * 100, roomDB, reverberant ? ", live room" : "", ratio, truth,
                                share > 0 && !heard ? "  NO WORDS" : "");
            }
    std::printf("speech after the clap: %zu takes of 6 and 10 s, 0-100 %% speech, %.0f s of sound\n", takes, audioSeconds);
    std::printf("  speech ratio within 0.15 of the truth: %zu of %zu (mean error %.3f)\n", within, takes,
                error / static_cast<double>(std::max<std::size_t>(takes, 1)));
    std::printf("  takes with speech given words:         %zu of %zu\n", transcribed, spokenTakes);
    std::printf("  takes of a clap and room tone kept so: %zu of %zu\n", silentKept, silentTakes);
    std::printf("  analysis: %.2f s a second of sound\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / audioSeconds);
    return true;
}

}  // namespace accuracy_fill
