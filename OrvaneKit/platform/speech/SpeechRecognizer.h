#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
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
    // A short stretch is also decoded against a grammar of the calls alone (one to three in a row),
    // and the calls it reads replace the words heard when the two sound alike: when the words heard,
    // spelt in the dictionary's sounds, differ from the calls' by at most this share of the calls'
    // sounds ("gold for sound" from "hold for sound": one sound in nine). Forced onto a line of
    // dialogue the grammar reads calls that sound unlike the line, so they are left out. Nothing
    // leaves the grammar out. The largest share that adds at most one false call on the tuning set.
    std::optional<double> callGrammarDistance = 0.4;
    // The grammar hears the stretch normalised by the mean of its louder frames, its speech, rather
    // than of all of them, most of which are room tone in a short stretch. On the tuning set: three
    // false calls fewer and three calls more.
    bool callGrammarSpeechMean = true;
    // The calls are also taken when they sound exactly like one of this many best readings of the
    // stretch ("to roll it" heard, "truck" the runner-up); 1 or less compares the words heard alone.
    // Two find seven more calls said alone on the tuning set and no more false ones; more find none.
    std::size_t callReadings = 2;
    // How likely a noise or breath is between words in the searches of short stretches; nothing keeps
    // the model's (1e-8). A stray sound that must be a word in a stretch of three is all too often a
    // call. The best on the tuning set: three false calls fewer and one call more than the model's.
    std::optional<double> callFillerProbability = 1e-3;
    // Language weight; nothing keeps the model's default.
    std::optional<double> languageWeight{};
    // Most decoders one recognition runs at once, each on a thread of its own over the pieces of
    // sound; 0 is one per core the process may use, up to `maxDecoders`. Pieces are decoded independently,
    // so the words do not depend on how many decoders share them.
    std::size_t decoders = 0;
    // The decoder's own search options, name and value ("-maxhmmpf", "3000"); those not named keep
    // the model's defaults. Narrower beams and fewer paths kept per frame cost fewer words on this
    // speech than they save in processor time.
    std::vector<std::pair<std::string, std::string>> search = defaultSearch();

    static std::vector<std::pair<std::string, std::string>> defaultSearch();
    static RecognizerTuning untuned() {
        return {.noiseFloorDBFS = std::nullopt, .onSetWeight = 0, .callWeight = 0, .callGrammarDistance = std::nullopt,
                .callGrammarSpeechMean = false,
                .callFillerProbability = std::nullopt, .search = {}};
    }
};

// Why a recognition gave no transcription.
enum class RecognitionFailure {
    // The model could not be loaded.
    noDecoder,
    // The decoder refused the sound.
    decoderFailed,
    // The time limit passed before every piece of sound was decoded.
    timeLimit,
};

// "the speech model could not be loaded", ...: a phrase for a sentence about the clip.
std::string_view describe(RecognitionFailure failure) noexcept;

// A transcription, or why there is none; tests as true when there is a transcription.
class Recognition {
public:
    Recognition(Transcription transcription) : value_(std::move(transcription)) {}
    Recognition(RecognitionFailure failure) : value_(failure) {}

    explicit operator bool() const noexcept { return std::holds_alternative<Transcription>(value_); }
    const Transcription& operator*() const { return std::get<Transcription>(value_); }
    Transcription& operator*() { return std::get<Transcription>(value_); }
    const Transcription* operator->() const { return &std::get<Transcription>(value_); }
    Transcription* operator->() { return &std::get<Transcription>(value_); }
    std::optional<RecognitionFailure> failure() const noexcept {
        if (const auto* f = std::get_if<RecognitionFailure>(&value_)) return *f;
        return std::nullopt;
    }

private:
    std::variant<Transcription, RecognitionFailure> value_;
};

// On-device recognition of mono speech at 16 kHz with one installed model. Safe to use from
// several threads at once: each recognition takes decoders of its own from a small pool.
class SpeechRecognizer {
public:
    static constexpr int sampleRate = 16000;
    // Decoders alive at once in the process, busy or kept idle; each holds about 95 MB.
    static std::size_t maxDecoders() noexcept;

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

    // Recognises samples in -1...1 at `sampleRate`: the stretches with sound, cut into pieces of at
    // most 10 s, decoded on up to `RecognizerTuning::decoders` threads. The time limit counts from
    // when the first decoder is ready and is checked before each piece; a recognition that finished
    // every piece is kept however long it took. A failure says which it was; an empty
    // transcription means nothing was said.
    Recognition recognize(std::span<const float> samples, std::chrono::milliseconds timeLimit);

private:
    struct Decoder;
    struct Piece;
    struct Sound;
    // `build`: load a new decoder when none is idle; otherwise nothing unless one is idle.
    std::unique_ptr<Decoder> takeDecoder(bool build = true);
    std::unique_ptr<Decoder> loadDecoder();
    // `keep` false: the decoder failed and is freed.
    void giveBack(std::unique_ptr<Decoder> decoder, bool keep = true);
    // The words of one piece, at their times in `samples`; false when the decoder fails.
    bool decode(Decoder& decoder, std::span<const float> samples, const Piece& piece, std::vector<RecognizedWord>& out);
    // The cepstra of a short stretch for the calls' grammar; false when the front end fails.
    static bool speechNormalised(Decoder& decoder, std::span<const int16_t> samples, Sound& sound);
    // Decodes the piece's sound with one search; false when the decoder fails.
    bool run(Decoder& decoder, const char* search, const Sound& sound, double offset,
             std::vector<RecognizedWord>& out);

    SpeechModel model_;
    RecognizerTuning tuning_;
    struct Pool;
    std::unique_ptr<Pool> pool_;
};

}  // namespace orvane::speech
