#include "platform/speech/SpeechRecognizer.h"

#include <pocketsphinx.h>
#include <sphinxbase/cmd_ln.h>
#include <sphinxbase/cmn.h>
#include <sphinxbase/err.h>
#include <sphinxbase/fe.h>
#include <sphinxbase/logmath.h>
#include <sphinxbase/ngram_model.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <atomic>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "platform/concurrency/ParallelFor.h"
#include "platform/concurrency/UsableCores.h"
#include "platform/speech/OnSetLanguageModel.h"
#include "platform/speech/EditDistance.h"
#include "platform/speech/RecognitionChunks.h"

namespace orvane::speech {

namespace {

// The recogniser writes its progress to standard error unless told otherwise.
void silenceLogging() {
    static std::once_flag once;
    std::call_once(once, [] { err_set_logfp(nullptr); });
}

// Model loading touches process-wide state of the library; decoders are built one at a time.
std::mutex& loadMutex() {
    static std::mutex m;
    return m;
}

// Reads ARPA text through an anonymous in-memory file, so that nothing lands on disk.
ngram_model_t* readArpa(cmd_ln_t* config, logmath_t* lmath, const std::string& text) {
    const int fd = ::memfd_create("onset-lm", MFD_CLOEXEC);
    if (fd < 0) return nullptr;
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n <= 0) {
            ::close(fd);
            return nullptr;
        }
        written += static_cast<std::size_t>(n);
    }
    const std::string path = fmt::format("/proc/self/fd/{}", fd);
    ngram_model_t* lm = ngram_model_read(config, path.c_str(), NGRAM_ARPA, lmath);
    ::close(fd);
    return lm;
}

// "read(2)" is the second pronunciation of "read".
std::string plainWord(std::string_view word) {
    if (word.ends_with(')')) {
        if (const auto open = word.rfind('('); open != std::string_view::npos && open > 0) word = word.substr(0, open);
    }
    return std::string(word);
}

// Sentence marks "<s>", silence "<sil>", noise words such as "[NOISE]" or "+SPN+", and a grammar's
// empty steps "(NULL)".
bool isFiller(std::string_view word) {
    return word.empty() || word.front() == '<' || word.front() == '[' || word.front() == '+' || word.front() == '(';
}

// The sounds of the words in a row, as the dictionary spells them ("HH OW L D").
std::vector<std::string> phonesOf(ps_decoder_t* ps, const std::vector<std::string>& words) {
    std::vector<std::string> out;
    for (const auto& w : words) {
        char* phones = ps_lookup_word(ps, w.c_str());
        if (!phones) continue;
        for (std::string_view rest = phones; !rest.empty();) {
            const auto space = rest.find(' ');
            if (space != 0) out.emplace_back(rest.substr(0, space));
            if (space == std::string_view::npos) break;
            rest.remove_prefix(space + 1);
        }
        std::free(phones);
    }
    return out;
}

std::vector<std::string> phonesOf(ps_decoder_t* ps, const std::vector<RecognizedWord>& words) {
    std::vector<std::string> texts;
    for (const auto& w : words) texts.push_back(w.text);
    return phonesOf(ps, texts);
}

// The last utterance's `count` best readings that differ in their words, best first, without
// fillers. The decoder lists a reading once per way of timing it, so a few more are looked at.
std::vector<std::vector<std::string>> bestReadings(ps_decoder_t* ps, std::size_t count) {
    std::vector<std::vector<std::string>> out;
    ps_nbest_t* nbest = ps_nbest(ps);
    for (int looked = 0; nbest && out.size() < count && looked < 10 * static_cast<int>(count); ++looked) {
        int32 score = 0;
        std::vector<std::string> reading;
        if (const char* hyp = ps_nbest_hyp(nbest, &score))
            for (std::string_view rest = hyp; !rest.empty();) {
                const auto space = rest.find(' ');
                if (const auto word = rest.substr(0, space); !isFiller(word)) reading.push_back(plainWord(word));
                if (space == std::string_view::npos) break;
                rest.remove_prefix(space + 1);
            }
        if (std::find(out.begin(), out.end(), reading) == out.end()) out.push_back(std::move(reading));
        nbest = ps_nbest_next(nbest);
    }
    if (nbest) ps_nbest_free(nbest);
    return out;
}

// Sounds to change, insert or delete to turn one row into the other, per sound of `to`.
double soundDistance(const std::vector<std::string>& from, const std::vector<std::string>& to) {
    return static_cast<double>(editDistance(from, to)) / static_cast<double>(std::max<std::size_t>(to.size(), 1));
}

// The general model and the on-set one mixed with `share` of the latter. The set takes its own
// references to both models.
ngram_model_t* mixed(cmd_ln_t* config, ngram_model_t* general, ngram_model_t* onSet, double share) {
    ngram_model_t* models[] = {general, onSet};
    const char* names[] = {"general", "onset"};
    float32 weights[] = {static_cast<float32>(1.0 - share), static_cast<float32>(share)};
    return ngram_model_set_init(config, models, const_cast<char**>(names), weights, 2);
}

}  // namespace

struct SpeechRecognizer::Decoder {
    // The options the configuration was parsed from; it may point into them.
    std::vector<std::string> options;
    cmd_ln_t* config = nullptr;
    ps_decoder_t* ps = nullptr;
    ngram_model_t* words = nullptr;
    ngram_model_t* general = nullptr;
    ngram_model_t* onSet = nullptr;
    // The mix for short stretches that may be a call said alone; null when it is `words`.
    ngram_model_t* calls = nullptr;
    // The channel estimate the decoder starts from; each recognition starts from it again, so that
    // a decoder taken from the pool hears a clip as a fresh one would.
    std::vector<mfcc_t> initialCepstralMean;
    // A "grammar" search of the calls alone is loaded.
    bool grammar = false;
    // The search in use: "words", "calls" for a short stretch, or "grammar".
    std::string_view search = "words";

    ~Decoder() {
        if (ps) ps_free(ps);
        if (calls) ngram_model_free(calls);
        if (words && words != general) ngram_model_free(words);
        if (general) ngram_model_free(general);
        if (onSet) ngram_model_free(onSet);
        if (config) cmd_ln_free_r(config);
    }
};

struct SpeechRecognizer::Pool {
    std::mutex mutex;
    // Loaded and free; all of them are kept between recognitions.
    std::vector<std::unique_ptr<Decoder>> idle;
    // Idle, busy, or being loaded.
    std::size_t alive = 0;
};

// A piece of the sound decoded on its own, and the state of the faint noise at its first sample.
struct SpeechRecognizer::Piece {
    std::size_t first = 0, count = 0;
    bool mayBeCall = false;
    std::uint32_t noiseState = 0;
};

// A piece's sound as a search takes it: its samples, or cepstra made of them.
struct SpeechRecognizer::Sound {
    std::span<const int16_t> pcm{};
    std::vector<mfcc_t> cepstra{};  // frame after frame, `width` values each
    std::size_t width = 0;

    std::vector<mfcc_t*> rows(std::vector<mfcc_t>& values) const {
        std::vector<mfcc_t*> out;
        for (std::size_t i = 0; width && i < values.size() / width; ++i) out.push_back(values.data() + i * width);
        return out;
    }
};

std::vector<std::pair<std::string, std::string>> RecognizerTuning::defaultSearch() {
    // A quarter less processor time on the tuning set for under two points of word error, no crew
    // call lost; narrower beams, a coarser acoustic scoring or no second pass cost far more words.
    return {{"-maxhmmpf", "5000"}, {"-maxwpf", "20"}};
}

std::size_t SpeechRecognizer::maxDecoders() noexcept {
    return std::clamp<std::size_t>(usableCores(), 1, 6);
}

std::string_view describe(RecognitionFailure failure) noexcept {
    switch (failure) {
    case RecognitionFailure::noDecoder: return "the speech model could not be loaded";
    case RecognitionFailure::decoderFailed: return "the recogniser failed on the sound";
    case RecognitionFailure::timeLimit: return "the recogniser ran out of time";
    }
    return "the recogniser failed";
}

SpeechRecognizer::SpeechRecognizer(SpeechModel model, RecognizerTuning tuning)
    : model_(std::move(model)), tuning_(tuning), pool_(std::make_unique<Pool>()) {}

SpeechRecognizer::~SpeechRecognizer() = default;

std::shared_ptr<SpeechRecognizer> SpeechRecognizer::make(std::string_view locale, RecognizerTuning tuning,
                                                         const std::filesystem::path& modelRoot) {
    auto model = modelForLocale(locale, modelRoot);
    if (!model) return nullptr;
    return std::make_shared<SpeechRecognizer>(std::move(*model), tuning);
}

std::shared_ptr<SpeechRecognizer> SpeechRecognizer::shared(std::string_view locale) {
    static std::mutex mutex;
    static std::map<std::string, std::shared_ptr<SpeechRecognizer>> byLocale;
    auto model = modelForLocale(locale);
    if (!model) return nullptr;
    std::lock_guard lock(mutex);
    auto& slot = byLocale[model->locale];
    if (!slot) slot = std::make_shared<SpeechRecognizer>(std::move(*model));
    return slot;
}

std::unique_ptr<SpeechRecognizer::Decoder> SpeechRecognizer::takeDecoder(bool build) {
    {
        std::lock_guard lock(pool_->mutex);
        if (!pool_->idle.empty()) {
            auto d = std::move(pool_->idle.back());
            pool_->idle.pop_back();
            return d;
        }
        // A recognition always gets one decoder; more only while the process holds fewer than the
        // most it may.
        if (!build && pool_->alive >= maxDecoders()) return nullptr;
        ++pool_->alive;
    }
    auto d = loadDecoder();
    if (!d) {
        std::lock_guard lock(pool_->mutex);
        --pool_->alive;
    }
    return d;
}

std::unique_ptr<SpeechRecognizer::Decoder> SpeechRecognizer::loadDecoder() {
    silenceLogging();
    std::lock_guard lock(loadMutex());
    auto d = std::make_unique<Decoder>();
    // The front end drops the frames its voice detector calls silence by default, and the word times
    // then count only the frames kept: a word said at 14 s comes back at 3 s. Every frame is kept so
    // that a word's time is its time in the sound; the long quiet stretches are left out here instead
    // (soundStretches), each stretch decoded at its own offset.
    d->options = {"orvane", "-hmm", model_.acousticModel.string(), "-dict", model_.dictionary.string(),
                  "-remove_silence", "no"};
    if (tuning_.languageWeight) d->options.insert(d->options.end(), {"-lw", fmt::format("{}", *tuning_.languageWeight)});
    for (const auto& [name, value] : tuning_.search) d->options.insert(d->options.end(), {name, value});
    std::vector<char*> argv;
    for (auto& o : d->options) argv.push_back(o.data());
    d->config = cmd_ln_parse_r(nullptr, ps_args(), static_cast<int32>(argv.size()), argv.data(), TRUE);
    if (!d->config) return nullptr;
    d->ps = ps_init(d->config);
    if (!d->ps) return nullptr;
    logmath_t* lmath = ps_get_logmath(d->ps);
    d->general = ngram_model_read(d->config, model_.languageModel.c_str(), NGRAM_AUTO, lmath);
    if (!d->general) return nullptr;
    d->words = d->general;
    ps_decoder_t* ps = d->ps;
    const auto known = [ps](std::string_view w) {
        char* phones = ps_lookup_word(ps, std::string(w).c_str());
        const bool found = phones != nullptr;
        std::free(phones);
        return found;
    };
    if (tuning_.onSetWeight > 0 || tuning_.callWeight > 0) {
        d->onSet = readArpa(d->config, lmath, onSetLanguageModel(known));
        if (d->onSet && tuning_.onSetWeight > 0) {
            d->words = mixed(d->config, d->general, d->onSet, tuning_.onSetWeight);
            if (!d->words) return nullptr;
        }
    }
    // The searches of short stretches read the filler probability from the configuration when they
    // are made; the one for all other sound keeps the model's.
    const double fillerProbability = cmd_ln_float_r(d->config, "-fillprob");
    if (tuning_.callFillerProbability)
        cmd_ln_set_float_r(d->config, "-fillprob", *tuning_.callFillerProbability);
    if (d->onSet && tuning_.callWeight > tuning_.onSetWeight) {
        d->calls = mixed(d->config, d->general, d->onSet, tuning_.callWeight);
        if (!d->calls || ps_set_lm(d->ps, "calls", d->calls) < 0) return nullptr;
    }
    if (tuning_.callGrammarDistance) {
        const std::string grammar = callGrammar(known);
        if (!grammar.empty()) {
            if (ps_set_jsgf_string(d->ps, "grammar", grammar.c_str()) < 0) return nullptr;
            d->grammar = true;
        }
    }
    cmd_ln_set_float_r(d->config, "-fillprob", fillerProbability);
    if (ps_set_lm(d->ps, "words", d->words) < 0 || ps_set_search(d->ps, "words") < 0) return nullptr;
    feat_t* feat = ps_get_feat(d->ps);
    if (!feat || !feat->cmn_struct) return nullptr;
    d->initialCepstralMean.resize(static_cast<std::size_t>(feat->cmn_struct->veclen));
    cmn_live_get(feat->cmn_struct, d->initialCepstralMean.data());
    return d;
}

void SpeechRecognizer::giveBack(std::unique_ptr<Decoder> decoder, bool keep) {
    if (!decoder) return;
    std::lock_guard lock(pool_->mutex);
    if (keep && pool_->idle.size() < maxDecoders()) {
        pool_->idle.push_back(std::move(decoder));
    } else {
        --pool_->alive;
        decoder.reset();
    }
}

namespace {

// The faint noise's generator after `steps` draws from `state`: the pieces of a sound hear the same
// noise whether one decoder takes them in turn or several share them.
std::uint32_t noiseAfter(std::uint32_t state, std::size_t steps) {
    std::uint32_t multiplier = 1664525u, increment = 1013904223u;
    for (; steps; steps >>= 1) {
        if (steps & 1) state = state * multiplier + increment;
        increment = increment * (multiplier + 1);
        multiplier *= multiplier;
    }
    return state;
}

}  // namespace

// The cepstra of `samples` as one utterance, through the decoder's own front end, normalised by
// their mean over the frames louder than the mean of all: a short stretch is mostly room tone, and
// the channel is better told by its speech. The decoder's batch normalisation skips the frames
// below the mean's loudness, so a second pass of it is that mean.
bool SpeechRecognizer::speechNormalised(Decoder& decoder, std::span<const int16_t> samples, Sound& sound) {
    ps_decoder_t* ps = decoder.ps;
    fe_t* fe = ps_get_fe(ps);
    feat_t* feat = ps_get_feat(ps);
    if (!fe || !feat || !feat->cmn_struct) return false;
    sound.width = static_cast<std::size_t>(fe_get_output_size(fe));
    std::size_t left = samples.size();
    int32 count = 0;
    if (fe_start_utt(fe) < 0 || fe_process_frames(fe, nullptr, &left, nullptr, &count, nullptr) < 0) return false;
    // One more for the frame the end of the utterance makes of the samples left over.
    sound.cepstra.assign(static_cast<std::size_t>(count + 1) * sound.width, 0);
    auto rows = sound.rows(sound.cepstra);
    const int16* next = samples.data();
    left = samples.size();
    if (fe_process_frames(fe, &next, &left, rows.data(), &count, nullptr) < 0) return false;
    int32 tail = 0;
    if (fe_end_utt(fe, rows[static_cast<std::size_t>(count)], &tail) < 0) return false;
    const int32 frames = count + tail;
    sound.cepstra.resize(static_cast<std::size_t>(frames) * sound.width);
    if (frames > 0)
        cmn(feat->cmn_struct, rows.data(), cmd_ln_boolean_r(decoder.config, "-varnorm") ? 1 : 0, frames);
    return true;
}

bool SpeechRecognizer::decode(Decoder& decoder, std::span<const float> samples, const Piece& piece,
                              std::vector<RecognizedWord>& out) {
    std::uint32_t noiseState = piece.noiseState;
    const double noiseAmplitude =
        tuning_.noiseFloorDBFS ? std::pow(10.0, *tuning_.noiseFloorDBFS / 20.0) * 32768.0 * std::sqrt(3.0) : 0.0;
    auto noise = [&] {
        noiseState = noiseState * 1664525u + 1013904223u;
        return (static_cast<double>(noiseState >> 8) / 8388608.0 - 1.0) * noiseAmplitude;
    };
    std::vector<int16> pcm(piece.count);
    for (std::size_t i = 0; i < piece.count; ++i) {
        double v = static_cast<double>(samples[piece.first + i]);
        if (!std::isfinite(v)) v = 0;
        v = v * 32767.0 + noise();
        pcm[i] = static_cast<int16>(std::lround(std::clamp(v, -32768.0, 32767.0)));
    }
    const double offset = static_cast<double>(piece.first) / sampleRate;

    std::vector<RecognizedWord> heard;
    if (!run(decoder, piece.mayBeCall && decoder.calls ? "calls" : "words", {.pcm = pcm}, offset, heard)) return false;
    if (piece.mayBeCall && decoder.grammar && !heard.empty()) {
        // Taken before the grammar's search replaces the utterance.
        const auto others = tuning_.callReadings > 1 ? bestReadings(decoder.ps, tuning_.callReadings)
                                                     : std::vector<std::vector<std::string>>{};
        Sound sound{.pcm = pcm};
        if (tuning_.callGrammarSpeechMean && !speechNormalised(decoder, pcm, sound)) return false;
        std::vector<RecognizedWord> read;
        if (!run(decoder, "grammar", sound, offset, read)) return false;
        const auto callPhones = phonesOf(decoder.ps, read);
        bool alike = soundDistance(phonesOf(decoder.ps, heard), callPhones) <= *tuning_.callGrammarDistance;
        for (const auto& other : others) alike = alike || phonesOf(decoder.ps, other) == callPhones;
        if (!read.empty() && alike) heard = std::move(read);
    }
    out.insert(out.end(), std::make_move_iterator(heard.begin()), std::make_move_iterator(heard.end()));
    return true;
}

bool SpeechRecognizer::run(Decoder& decoder, const char* search, const Sound& sound, double offset,
                           std::vector<RecognizedWord>& out) {
    ps_decoder_t* ps = decoder.ps;
    if (std::string_view(search) != decoder.search) {
        if (ps_set_search(ps, search) < 0) return false;
        decoder.search = search;
    }
    cmn_live_set(ps_get_feat(ps)->cmn_struct, decoder.initialCepstralMean.data());
    // A whole segment at once lets the decoder normalise the channel over all of it.
    if (ps_start_stream(ps) < 0 || ps_start_utt(ps) < 0) return false;
    bool processed = false;
    if (sound.cepstra.empty()) {
        processed = ps_process_raw(ps, sound.pcm.data(), sound.pcm.size(), FALSE, TRUE) >= 0;
    } else {
        // The decoder normalises the cepstra where they lie: it gets a copy.
        std::vector<mfcc_t> cepstra = sound.cepstra;
        auto rows = sound.rows(cepstra);
        processed = ps_process_cep(ps, rows.data(), static_cast<int>(rows.size()), FALSE, TRUE) >= 0;
    }
    if (ps_end_utt(ps) < 0 || !processed) return false;

    const int frameRate = static_cast<int>(cmd_ln_int32_r(decoder.config, "-frate"));
    logmath_t* lmath = ps_get_logmath(ps);
    for (ps_seg_t* seg = ps_seg_iter(ps); seg; seg = ps_seg_next(seg)) {
        const char* raw = ps_seg_word(seg);
        if (!raw || isFiller(raw)) continue;
        int startFrame = 0, endFrame = 0;
        ps_seg_frames(seg, &startFrame, &endFrame);
        int32 acoustic = 0, language = 0, backoff = 0;
        const double posterior = logmath_exp(lmath, ps_seg_prob(seg, &acoustic, &language, &backoff));
        out.push_back({.text = plainWord(raw),
                       .start = offset + static_cast<double>(startFrame) / frameRate,
                       .duration = static_cast<double>(endFrame - startFrame + 1) / frameRate,
                       .confidence = std::isfinite(posterior) ? std::clamp(posterior, 0.0, 1.0) : 0.0});
    }
    return true;
}

Recognition SpeechRecognizer::recognize(std::span<const float> samples, std::chrono::milliseconds timeLimit) {
    std::vector<Piece> pieces;
    const auto callSamples = static_cast<std::size_t>(std::max(tuning_.callStretchSeconds, 0.0) * sampleRate);
    // A fixed-seed generator keeps a recognition repeatable.
    std::uint32_t noiseState = 0x9E3779B9u;
    for (const auto& [stretchFirst, stretchCount] : soundStretches(samples, sampleRate))
        for (const auto& [first, count] : recognitionChunks(samples.subspan(stretchFirst, stretchCount), sampleRate)) {
            pieces.push_back({stretchFirst + first, count, stretchCount <= callSamples, noiseState});
            noiseState = noiseAfter(noiseState, count);
        }

    auto first = takeDecoder();
    if (!first) return RecognitionFailure::noDecoder;
    const auto deadline = std::chrono::steady_clock::now() + timeLimit;

    std::vector<std::vector<RecognizedWord>> words(pieces.size());
    std::atomic<std::size_t> next{0};
    std::mutex failureMutex;
    std::optional<RecognitionFailure> failure;
    const auto fail = [&](RecognitionFailure f) {
        std::lock_guard lock(failureMutex);
        if (!failure) failure = f;
        next = pieces.size();
    };
    const auto work = [&](std::unique_ptr<Decoder> decoder) {
        for (std::size_t i; (i = next++) < pieces.size();) {
            if (std::chrono::steady_clock::now() >= deadline) {
                fail(RecognitionFailure::timeLimit);
                break;
            }
            if (!decode(*decoder, samples, pieces[i], words[i])) {
                fail(RecognitionFailure::decoderFailed);
                // Its state is unknown now; it is not kept.
                giveBack(std::move(decoder), false);
                return;
            }
        }
        giveBack(std::move(decoder));
    };
    // Helpers join while pieces remain; each one's first decoder may still have to load, and the
    // pieces are taken in order by whoever is free.
    const std::size_t wanted =
        std::min(tuning_.decoders ? tuning_.decoders : maxDecoders(), pieces.size());
    // The caller's own loop runs even without pieces: it gives its decoder back.
    parallelFor(std::max<std::size_t>(wanted, 1), wanted, [&](std::size_t worker) {
        if (worker == 0) return work(std::move(first));
        if (next >= pieces.size()) return;
        auto decoder = takeDecoder(false);
        if (decoder) work(std::move(decoder));
    });
    if (failure) return *failure;

    Transcription out;
    for (auto& piece : words)
        for (auto& word : piece) {
            if (!out.text.empty()) out.text += ' ';
            out.text += word.text;
            out.words.push_back(std::move(word));
        }
    return out;
}

}  // namespace orvane::speech
