// Word error rate of the on-device recogniser on ten sentences of on-set speech spoken by espeak-ng
// (American voice, 140 words a minute), decoded to 16 kHz through the media layer as the analysis
// does it, and the recognition time as a fraction of the sound's duration. Prints the model's own
// behaviour beside each tuning the speech layer applies, alone and together.

#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "platform/media/AudioReader.h"
#include "platform/speech/SpeechRecognizer.h"

namespace {

const char* const sentences[] = {
    "Take three, marker.",
    "Scene twelve, take four, mark it.",
    "Rolling, speed.",
    "I never wanted to leave this town, but the river took everything we had.",
    "You told me the letter was already gone.",
    "We have to find her before the storm comes in.",
    "Cut! That was great.",
    "Let's go again from the top.",
    "Nailed it, moving on.",
    "Check the gate, we got it.",
};

std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> out;
    std::string current;
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (std::isalnum(u) || c == '\'') {
            current += static_cast<char>(std::tolower(u));
        } else if (!current.empty()) {
            out.push_back(current);
            current.clear();
        }
    }
    if (!current.empty()) out.push_back(current);
    return out;
}

std::size_t editDistance(const std::vector<std::string>& ref, const std::vector<std::string>& hyp) {
    std::vector<std::size_t> row(hyp.size() + 1);
    for (std::size_t j = 0; j <= hyp.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= ref.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= hyp.size(); ++j) {
            const std::size_t up = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (ref[i - 1] != hyp[j - 1])});
            diagonal = up;
        }
    }
    return row[hyp.size()];
}

struct Variant {
    const char* name;
    orvane::speech::RecognizerTuning tuning;
};

}  // namespace

int main(int argc, char** argv) {
    const bool verbose = argc > 1 && std::string(argv[1]) == "-v";
    char pattern[] = "/tmp/orvane-speech-bench-XXXXXX";
    if (!::mkdtemp(pattern)) return 1;
    const std::filesystem::path folder = pattern;

    std::vector<std::vector<float>> sounds;
    double audioSeconds = 0;
    for (std::size_t i = 0; i < std::size(sentences); ++i) {
        const auto wav = folder / ("line" + std::to_string(i) + ".wav");
        if (!bench::run({"espeak-ng", "-v", "en-us", "-s", "140", "-w", wav.string(), sentences[i]})) return 1;
        sounds.push_back(orvane::media::decodeAudio(
            wav, {.sampleRate = orvane::speech::SpeechRecognizer::sampleRate, .channels = 1}));
        audioSeconds += static_cast<double>(sounds.back().size()) / orvane::speech::SpeechRecognizer::sampleRate;
    }
    std::filesystem::remove_all(folder);

    auto model = orvane::speech::modelForLocale("en-US");
    if (!model) {
        std::printf("no en-US model installed\n");
        return 1;
    }
    const orvane::speech::RecognizerTuning tuned{};
    const Variant variants[] = {
        {"model defaults", orvane::speech::RecognizerTuning::untuned()},
        {"noise floor only", {.noiseFloorDBFS = tuned.noiseFloorDBFS, .onSetWeight = 0}},
        {"on-set words only", {.noiseFloorDBFS = std::nullopt, .onSetWeight = tuned.onSetWeight}},
        {"tuned (layer defaults)", tuned},
    };
    std::printf("%zu sentences, %.1f s of speech\n", std::size(sentences), audioSeconds);
    std::printf("%-24s %8s %12s %14s\n", "recogniser", "WER", "time/audio", "with loading");
    for (const auto& v : variants) {
        const auto loadStart = std::chrono::steady_clock::now();
        orvane::speech::SpeechRecognizer recognizer(*model, v.tuning);
        // Loads the decoder; its time is counted apart.
        (void)recognizer.recognize(std::vector<float>(1600, 0.0f), std::chrono::minutes(1));
        const auto start = std::chrono::steady_clock::now();
        std::size_t errors = 0, total = 0;
        for (std::size_t i = 0; i < sounds.size(); ++i) {
            const auto result = recognizer.recognize(sounds[i], std::chrono::minutes(1));
            const auto ref = words(sentences[i]);
            const auto hyp = result ? words(result->text) : std::vector<std::string>{};
            errors += editDistance(ref, hyp);
            total += ref.size();
            if (verbose) std::printf("    %-72s | %s\n", sentences[i], result ? result->text.c_str() : "(none)");
        }
        const auto end = std::chrono::steady_clock::now();
        const double seconds = std::chrono::duration<double>(end - start).count();
        const double withLoad = std::chrono::duration<double>(end - loadStart).count();
        std::printf("%-24s %7.1f%% %12.3f %14.3f\n", v.name, 100.0 * static_cast<double>(errors) / static_cast<double>(total),
                    seconds / audioSeconds, withLoad / audioSeconds);
    }
    return 0;
}
