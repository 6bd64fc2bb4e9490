#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/speech/SpeechModels.h"

namespace orvane::speech {

// One recognised word; fillers, silences and noises are never words, and pronunciation variants
// come back as the plain word ("read(2)" is "read").
struct RecognizedWord {
    std::string text{};
    // Seconds from the first sample.
    double start = 0;
    double duration = 0;
    // Posterior probability, 0 to 1.
    double confidence = 0;
};

struct Transcription {
    // The words joined with single spaces.
    std::string text{};
    std::vector<RecognizedWord> words{};
};

// What the layer sets around the model. The defaults are the measured best on on-set speech
// (bench/SpeechRecognitionBench, on its tuning set only);
// `untuned()` is the model's own behaviour, kept for comparison.
struct RecognizerTuning {
    // A faint deterministic noise (RMS in dBFS) added before recognition: digitally silent passages
    // otherwise drag the cepstral mean far below speech and the words after them are misheard.
    std::optional<double> noiseFloorDBFS = -54.0;
    // Share of a small language model of set calls and crew remarks ("take three, marker",
    // "go again", "that was great") mixed into the model's general one; 0 leaves it out. Mixed into
    // every stretch of sound, any share turns words of dialogue into calls ("… again" into "go
    // again"), so it is left out of all but the short stretches below.
    double onSetWeight = 0;
    // Crew calls are said apart from the dialogue, as a short burst of sound of their own ("Cut!
    // That was great."). A stretch of sound no longer than `callStretchSeconds` (a call of up to four
    // words with the stretch's margins) is decoded with this share of the on-set model instead, so
    // that a call said alone is heard while the words of a line stay with the general model; a share
    // not above `onSetWeight` leaves the short stretches as the others. The smallest share that
    // does as well as any on the tuning set.
    double callWeight = 0.3;
    double callStretchSeconds = 2.2;
    // Language weight; nothing keeps the model's default.
    std::optional<double> languageWeight{};

    static RecognizerTuning untuned() {
        return {.noiseFloorDBFS = std::nullopt, .onSetWeight = 0, .callWeight = 0};
    }
};

// On-device recognition of mono speech at 16 kHz with one installed model. Safe to use from
// several threads at once: each recognition takes a decoder of its own from a small pool.
class SpeechRecognizer {
public:
    static constexpr int sampleRate = 16000;

    // Nothing when no model is installed for the locale.
    static std::shared_ptr<SpeechRecognizer> make(std::string_view locale, RecognizerTuning tuning = {},
                                                  const std::filesystem::path& modelRoot = defaultModelRoot());
    // The process's recogniser for a locale, default tuning, so that loaded decoders are reused from
    // one clip to the next. Nothing when no model is installed for the locale.
    static std::shared_ptr<SpeechRecognizer> shared(std::string_view locale);
    explicit SpeechRecognizer(SpeechModel model, RecognizerTuning tuning = {});
    ~SpeechRecognizer();
    SpeechRecognizer(const SpeechRecognizer&) = delete;
    SpeechRecognizer& operator=(const SpeechRecognizer&) = delete;

    const SpeechModel& model() const noexcept { return model_; }

    // Recognises samples in -1...1 at `sampleRate`. Nothing when the model cannot be loaded, the
    // decoder fails, or the time limit passes first (checked between blocks of a second of sound).
    // An empty transcription means nothing was said.
    std::optional<Transcription> recognize(std::span<const float> samples, std::chrono::milliseconds timeLimit);

private:
    struct Decoder;
    std::unique_ptr<Decoder> takeDecoder();
    void giveBack(std::unique_ptr<Decoder> decoder);

    SpeechModel model_;
    RecognizerTuning tuning_;
    struct Pool;
    std::unique_ptr<Pool> pool_;
};

}  // namespace orvane::speech
