// Tuning the on-device recogniser: the tuning set of bench/SpeechSets.h (set calls, crew remarks and
// dialogue that sounds like them) in seven espeak-ng voices, each line a take with a second of room
// tone either side, decoded to 16 kHz through the media layer as the analysis does it. For the
// model's own behaviour and each setting the speech layer may apply: the word error rate, the
// dialogue takes in which the transcript analysis finds a crew call that is not there, the takes
// with a crew call in which it is found, and the recognition's wall and processor time as a fraction
// of the sound's length. The held-out sets are never run here; bench/AnalysisAccuracyBench measures
// them.
// Usage: SpeechRecognitionBench [-v] [TEXT]   (-v prints every line; TEXT runs only the settings
// whose name holds it, or one of several separated by '|'; ORVANE_SEARCH_TRIALS adds search settings
// to try, see extraSearches; ORVANE_CALL_DISTANCES adds shares for the calls' grammar)

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <thread>
#include <utility>
#include <cstdio>
#include <string>
#include <vector>

#include <fmt/format.h>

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

double cpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Further search settings to try, from ORVANE_SEARCH_TRIALS: trials separated by ';', each a list of
// options separated by spaces ("-maxhmmpf 3000 -beam 1e-40;-fwdflat no").
std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>> extraSearches() {
    std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>> out;
    const char* env = std::getenv("ORVANE_SEARCH_TRIALS");
    if (!env) return out;
    std::stringstream trials(env);
    for (std::string trial; std::getline(trials, trial, ';');) {
        std::istringstream words(trial);
        std::vector<std::pair<std::string, std::string>> options;
        for (std::string name, value; words >> name >> value;) options.emplace_back(name, value);
        if (!options.empty()) out.emplace_back(trial, std::move(options));
    }
    return out;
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
    for (const auto& voice : speechsets::tuningVoices)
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
    const auto withSearch = [&](std::vector<std::pair<std::string, std::string>> search) {
        auto t = tuned;
        t.search = std::move(search);
        return t;
    };
    // The model's defaults with the tuned noise floor and the given on-set word shares.
    const auto noiseFloorWith = [&](double onSet, double call) {
        auto t = speech::RecognizerTuning::untuned();
        t.noiseFloorDBFS = tuned.noiseFloorDBFS;
        t.onSetWeight = onSet;
        t.callWeight = call;
        return t;
    };
    std::vector<Variant> variants = {{"model defaults", speech::RecognizerTuning::untuned()},
                                     {"noise floor only", noiseFloorWith(0, 0)}};
    for (double w : {0.05, 0.1, 0.2, 0.4})
        variants.push_back({"noise floor, on-set words " + std::to_string(w).substr(0, 4), noiseFloorWith(w, w)});
    // A larger share only for short stretches that may be a call said alone.
    for (double w : {0.0, 0.05, 0.1})
        for (double c : {0.3, 0.5, 0.7})
            variants.push_back({"on-set " + std::to_string(w).substr(0, 4) + ", short " + std::to_string(c).substr(0, 3),
                                noiseFloorWith(w, c)});
    // Short stretches also read against the grammar of calls, taken when they sound like the words
    // heard (ORVANE_CALL_DISTANCES: shares separated by spaces, added to those below).
    // A negative share leaves the grammar out.
    std::vector<double> distances = {-1, 0.2, 0.3, 0.35, 0.4, 0.45, 0.5};
    if (const char* env = std::getenv("ORVANE_CALL_DISTANCES")) {
        std::istringstream in(env);
        for (double d; in >> d;) distances.push_back(d);
    }
    for (double c : {0.0, 0.2, 0.3, 0.5})
        for (double m : distances) {
            auto t = tuned;
            t.callWeight = c;
            t.callGrammarDistance = m < 0 ? std::nullopt : std::optional(m);
            variants.push_back({"short " + std::to_string(c).substr(0, 3) + ", call grammar " +
                                    (m < 0 ? std::string("never") : "within " + std::to_string(m).substr(0, 4)),
                                t});
        }
    // The calls also taken when they sound like one of the free reading's best few.
    for (std::size_t n : {1, 2, 3, 5}) {
        auto t = tuned;
        t.callReadings = n;
        variants.push_back({"call grammar, " + std::to_string(n) + " best readings", t});
    }
    // The grammar's hearing normalised by the mean of the stretch's speech.
    {
        auto t = tuned;
        t.callGrammarSpeechMean = !t.callGrammarSpeechMean;
        variants.push_back({std::string("call grammar, speech mean ") + (t.callGrammarSpeechMean ? "on" : "off"), t});
    }
    // Fillers more likely in the searches of short stretches; 0 keeps the model's.
    for (double f : {0.0, 1e-5, 1e-4, 1e-3, 1e-2}) {
        auto t = tuned;
        t.callFillerProbability = f > 0 ? std::optional(f) : std::nullopt;
        variants.push_back({fmt::format("short stretches, fillers {:g}", f), t});
    }
    // The search: the model's own options against narrower beams and fewer paths per frame.
    variants.push_back({"search: model's own", withSearch({})});
    for (const char* hmms : {"10000", "5000", "3000", "2000", "1000"})
        variants.push_back({std::string("search: maxhmmpf ") + hmms, withSearch({{"-maxhmmpf", hmms}})});
    for (const char* wpf : {"20", "10", "5"})
        variants.push_back({std::string("search: maxhmmpf 3000 maxwpf ") + wpf, withSearch({{"-maxhmmpf", "3000"}, {"-maxwpf", wpf}})});
    for (const char* beam : {"1e-40", "1e-35", "1e-30"})
        variants.push_back({std::string("search: beam ") + beam, withSearch({{"-beam", beam}, {"-pbeam", beam}})});
    for (const char* wbeam : {"1e-25", "1e-20"})
        variants.push_back({std::string("search: wbeam ") + wbeam, withSearch({{"-wbeam", wbeam}})});
    variants.push_back({"search: no fwdflat", withSearch({{"-fwdflat", "no"}})});
    variants.push_back({"search: pl_window 10", withSearch({{"-pl_window", "10"}})});
    variants.push_back({"search: pl_window 0", withSearch({{"-pl_window", "0"}})});
    variants.push_back({"search: topn 2", withSearch({{"-topn", "2"}})});
    variants.push_back({"search: ds 2", withSearch({{"-ds", "2"}})});
    for (const char* lw : {"5.5", "7.5", "8.5"})
        variants.push_back({std::string("search: lw ") + lw, withSearch({{"-lw", lw}})});
    // Combinations of the single changes that cost no words on their own.
    for (const auto& [name, search] : extraSearches()) variants.push_back({"search: " + name, withSearch(search)});
    variants.push_back({"tuned (layer defaults)", tuned});
    // TEXT may name several settings, separated by '|'.
    std::erase_if(variants, [&](const Variant& v) {
        std::stringstream names(only);
        for (std::string name; std::getline(names, name, '|');)
            if (v.name.find(name) != std::string::npos) return false;
        return !only.empty();
    });

    std::size_t dialogue = 0, calls = 0;
    for (const auto& t : takes) (t.call ? calls : dialogue) += 1;
    // Takes are recognised several at once, as clips of a card are; the processor time of all of
    // them is what a setting costs.
    const std::size_t threads = std::clamp<std::size_t>(std::thread::hardware_concurrency() / 2, 1, 4);
    std::printf("tuning set: %zu lines x %zu voices, %zu takes with a crew call, %zu without; %.1f s of sound; "
                "%zu takes at once; load average%s\n",
                speechsets::tuningSet.size(), speechsets::tuningVoices.size(), calls, dialogue, audioSeconds, threads,
                bench::loadAverage().c_str());
    std::printf("%-40s %7s %12s %12s %11s %10s\n", "recogniser", "WER", "false calls", "calls found", "wall/audio",
                "cpu/audio");
    for (const auto& v : variants) {
        speech::SpeechRecognizer recognizer(*model, v.tuning);
        // Loads the decoders; their time is not counted.
        {
            std::vector<std::thread> loaders;
            for (std::size_t i = 0; i < threads; ++i)
                loaders.emplace_back([&] { (void)recognizer.recognize(std::vector<float>(16000, 0.01f), std::chrono::minutes(1)); });
            for (auto& l : loaders) l.join();
        }
        std::vector<std::string> heardText(takes.size());
        std::vector<int> heardCall(takes.size());
        std::atomic<std::size_t> next{0};
        const double cpuStart = cpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        std::vector<std::thread> workers;
        for (std::size_t w = 0; w < threads; ++w)
            workers.emplace_back([&] {
                for (std::size_t i; (i = next++) < takes.size();) {
                    const auto& t = takes[i];
                    const auto result = recognizer.recognize(t.sound, std::chrono::minutes(2));
                    heardText[i] = result ? result->text : "(none)";
                    heardCall[i] = result ? crewCall(*result, static_cast<double>(t.sound.size()) / 16000) : 0;
                }
            });
        for (auto& w : workers) w.join();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double cpu = cpuSeconds() - cpuStart;
        std::size_t errors = 0, total = 0, falseCalls = 0, found = 0;
        for (std::size_t i = 0; i < takes.size(); ++i) {
            const auto& t = takes[i];
            const auto ref = speechsets::words(t.text);
            errors += speechsets::editDistance(ref, speechsets::words(heardText[i]));
            total += ref.size();
            if (t.call == 0 && heardCall[i] != 0) ++falseCalls;
            if (t.call != 0 && heardCall[i] == t.call) ++found;
            if (verbose)
                std::printf("    %-5s %-66s | %s\n",
                            t.call == 0 ? (heardCall[i] != 0 ? "FALSE" : "") : (heardCall[i] == t.call ? "" : "MISS"),
                            t.text.c_str(), heardText[i].c_str());
        }
        std::printf("%-40s %6.1f%% %5zu of %-3zu %5zu of %-3zu %11.3f %10.3f\n", v.name.c_str(),
                    100.0 * static_cast<double>(errors) / static_cast<double>(total), falseCalls, dialogue, found, calls,
                    seconds / audioSeconds, cpu / audioSeconds);
        std::fflush(stdout);
    }
    return 0;
}
