// Tuning the on-device recogniser: the tuning set of bench/SpeechSets.h (set calls, crew remarks and
// dialogue that sounds like them) in three espeak-ng voices, each line a take with a second of room
// tone either side, decoded to 16 kHz through the media layer as the analysis does it. For the
// model's own behaviour and each setting the speech layer may apply: the word error rate, the
// dialogue takes in which the transcript analysis finds a crew call that is not there, the takes
// with a crew call in which it is found, and the recognition time as a fraction of the sound's
// length. The held-out sets are never run here; bench/AnalysisAccuracyBench measures them.
// Usage: SpeechRecognitionBench [-v] [TEXT]   (-v prints every line; TEXT runs only the settings
// whose name holds it)

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "SpeechSets.h"
#include "analysis/AudioAndSpeechAnalyzer.h"
#include "platform/speech/SpeechRecognizer.h"

namespace {

using namespace orvane;

// The sentiment of the crew comment the transcript analysis finds: +1 praise, -1 reset, 0 none.
int crewCall(const speech::Transcription& heard, double seconds) {
    std::vector<TranscriptWord> words;
    for (const auto& w : heard.words)
        words.push_back({.id = Uuid::random(), .text = w.text, .start = w.start, .duration = w.duration,
                         .confidence = w.confidence > 0 ? w.confidence : 0.85});
    const auto a = AudioAndSpeechAnalyzer::analyzeTranscript({.transcript = heard.text, .words = words, .duration = seconds});
    return a.crewComments.empty() ? 0 : (a.crewComments.front().scoreDelta > 0 ? 1 : -1);
}

int truthCall(const std::string& text) {
    const auto a = AudioAndSpeechAnalyzer::analyzeTranscript({.transcript = text, .duration = 4});
    return a.crewComments.empty() ? 0 : (a.crewComments.front().scoreDelta > 0 ? 1 : -1);
}

struct Variant {
    std::string name;
    speech::RecognizerTuning tuning;
};

}  // namespace

int main(int argc, char** argv) {
    int arg = 1;
    const bool verbose = argc > arg && std::string(argv[arg]) == "-v";
    if (verbose) ++arg;
    const std::string only = argc > arg ? argv[arg] : "";
    bench::ScratchFolder scratch;
    struct Take {
        std::string text;
        std::vector<float> sound;
        int call;
    };
    std::vector<Take> takes;
    double audioSeconds = 0;
    for (const auto& voice : speechsets::voices)
        for (const auto& line : speechsets::tuningSet) {
            auto spoken = speechsets::speak(scratch.path, line, voice);
            if (spoken.empty()) return 1;
            std::vector<float> take(16000, 0.0f);
            take.insert(take.end(), spoken.begin(), spoken.end());
            take.resize(take.size() + 16000, 0.0f);
            audioSeconds += static_cast<double>(take.size()) / 16000;
            takes.push_back({line, std::move(take), truthCall(line)});
        }

    auto model = speech::modelForLocale("en-US");
    if (!model) {
        std::printf("no en-US model installed\n");
        return 1;
    }
    const speech::RecognizerTuning tuned{};
    std::vector<Variant> variants = {{"model defaults", speech::RecognizerTuning::untuned()},
                                     {"noise floor only", {.noiseFloorDBFS = tuned.noiseFloorDBFS, .onSetWeight = 0, .callWeight = 0}}};
    for (double w : {0.05, 0.1, 0.2, 0.4})
        variants.push_back({"noise floor, on-set words " + std::to_string(w).substr(0, 4),
                            {.noiseFloorDBFS = tuned.noiseFloorDBFS, .onSetWeight = w, .callWeight = w}});
    // A larger share only for short stretches that may be a call said alone.
    for (double w : {0.0, 0.05, 0.1})
        for (double c : {0.3, 0.5, 0.7})
            variants.push_back({"on-set " + std::to_string(w).substr(0, 4) + ", short " + std::to_string(c).substr(0, 3),
                                {.noiseFloorDBFS = tuned.noiseFloorDBFS, .onSetWeight = w, .callWeight = c}});
    variants.push_back({"tuned (layer defaults)", tuned});
    std::erase_if(variants, [&](const Variant& v) { return v.name.find(only) == std::string::npos; });

    std::size_t dialogue = 0, calls = 0;
    for (const auto& t : takes) (t.call ? calls : dialogue) += 1;
    std::printf("tuning set: %zu lines x %zu voices, %zu takes with a crew call, %zu without; %.1f s of sound\n",
                speechsets::tuningSet.size(), speechsets::voices.size(), calls, dialogue, audioSeconds);
    std::printf("%-34s %7s %12s %12s %11s\n", "recogniser", "WER", "false calls", "calls found", "time/audio");
    for (const auto& v : variants) {
        speech::SpeechRecognizer recognizer(*model, v.tuning);
        // Loads the decoder; its time is not counted.
        (void)recognizer.recognize(std::vector<float>(1600, 0.0f), std::chrono::minutes(1));
        const auto start = std::chrono::steady_clock::now();
        std::size_t errors = 0, total = 0, falseCalls = 0, found = 0;
        for (const auto& t : takes) {
            const auto result = recognizer.recognize(t.sound, std::chrono::minutes(1));
            const auto ref = speechsets::words(t.text);
            const auto hyp = result ? speechsets::words(result->text) : std::vector<std::string>{};
            errors += speechsets::editDistance(ref, hyp);
            total += ref.size();
            const int heard = result ? crewCall(*result, static_cast<double>(t.sound.size()) / 16000) : 0;
            if (t.call == 0 && heard != 0) ++falseCalls;
            if (t.call != 0 && heard == t.call) ++found;
            if (verbose) std::printf("    %-72s | %s\n", t.text.c_str(), result ? result->text.c_str() : "(none)");
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("%-34s %6.1f%% %5zu of %-3zu %5zu of %-3zu %11.3f\n", v.name.c_str(),
                    100.0 * static_cast<double>(errors) / static_cast<double>(total), falseCalls, dialogue, found, calls,
                    seconds / audioSeconds);
    }
    return 0;
}
