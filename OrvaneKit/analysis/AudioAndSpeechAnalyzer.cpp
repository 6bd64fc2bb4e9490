#include "analysis/AudioAndSpeechAnalyzer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <variant>

#include "platform/media/AudioReader.h"
#include "platform/media/MediaInfo.h"
#include "platform/speech/SpeechRecognizer.h"

namespace orvane::AudioAndSpeechAnalyzer {

namespace {

constexpr std::size_t windowLength = analysisSampleRate;
constexpr float clippedLevel = 0.985f;
constexpr int clippedRunLength = 3;

// Mixed to one channel at 16 kHz, at most the first 900 seconds; empty when no reader can be made.
// A decode that fails half-way keeps what was read before it.
std::vector<float> decodeMonoPCM(const std::filesystem::path& path) {
    std::vector<float> samples;
    const auto budget = static_cast<std::size_t>(analysisSampleRate * measuredSeconds);
    try {
        media::AudioReader reader(path, {.sampleRate = analysisSampleRate, .channels = 1, .tracks = media::AudioTracks::mixed});
        std::vector<float> block;
        while (samples.size() < budget && reader.read(block)) {
            const std::size_t take = std::min(block.size(), budget - samples.size());
            samples.insert(samples.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(take));
        }
    } catch (const std::exception&) {
    }
    return samples;
}

struct Transcribed {
    std::string transcript;
    std::vector<TranscriptWord> words;
};

// The recogniser may take its time on long clips, but a stuck one must not hold the clip's analysis.
// The limit counts decoding only, not the wait for a model to load.
std::chrono::milliseconds recognitionTimeLimit(std::size_t sampleCount) {
    const double seconds = static_cast<double>(sampleCount) / analysisSampleRate;
    return std::chrono::milliseconds(static_cast<long long>((60 + 2 * seconds) * 1000));
}

// The transcription, or the sentence saying why speech was not recognised; nothing when no model is
// installed for the locale (that is a setting, not a failure).
std::optional<std::variant<Transcribed, std::string>> transcribeOnDevice(std::span<const float> samples,
                                                                         std::string_view locale,
                                                                         std::chrono::milliseconds timeLimit) {
    auto recognizer = speech::SpeechRecognizer::shared(locale);
    if (!recognizer) return std::nullopt;
    auto result = recognizer->recognize(samples, timeLimit);
    if (const auto failure = result.failure())
        return std::string("Speech not recognised \u00B7 ") + std::string(speech::describe(*failure));
    Transcribed out{.transcript = std::move(result->text), .words = {}};
    for (auto& w : result->words)
        out.words.push_back({.id = Uuid::random(),
                             .text = std::move(w.text),
                             .start = w.start,
                             .duration = w.duration,
                             .confidence = w.confidence > 0 ? w.confidence : 0.85,
                             .isFillerOrStumble = false});
    return out;
}

// The value at fraction `q` of the sorted values; -96 for none.
double percentile(std::vector<double> values, double q) {
    if (values.empty()) return -96;
    const auto at = std::min(static_cast<std::size_t>(q * static_cast<double>(values.size())), values.size() - 1);
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(at), values.end());
    return values[at];
}

// How far the loud tenth of a second's short frames stand above its quiet tenth in speech, which
// rises and falls with its syllables; room tone, hum and steady noise stay within a few dB.
constexpr double speechSwing = 6;
// How much of a second must be loud for it to be speech: a slate's clap is not.
constexpr std::size_t speechFrames = 5;
// Frames at or below this are digital silence, not the room.
constexpr double silentFrame = -90;

}  // namespace

double dBFS(double linear) noexcept {
    if (std::isnan(linear) || linear <= 1e-5) return -96;
    const double db = 20 * std::log10(linear);
    if (std::isnan(db)) return -96;
    return std::max(std::min(db, 0.0), -96.0);
}

namespace {

// Levels in dBFS of the 20 ms frames of some sound (a last partial frame of 10 ms or more included).
std::vector<double> frameLevels(std::span<const float> samples) {
    constexpr std::size_t frame = analysisSampleRate / 50;
    std::vector<double> out;
    for (std::size_t first = 0; first + frame / 2 <= samples.size(); first += frame) {
        const auto part = samples.subspan(first, std::min(frame, samples.size() - first));
        double squares = 0;
        for (float s : part) squares += static_cast<double>(s) * s;
        out.push_back(dBFS(std::sqrt(squares / static_cast<double>(part.size()))));
    }
    return out;
}

}  // namespace

SoundMeasures measureSound(std::span<const float> samples, double clipDuration) {
    SoundMeasures m;
    const std::size_t n = samples.size();
    if (n == 0) return m;
    const std::size_t windows = std::max<std::size_t>((n + windowLength - 1) / windowLength, 1);
    double weightedSquares = 0;
    float maxPeak = 0;
    for (std::size_t i = 0; i < windows; ++i) {
        const auto window = samples.subspan(i * windowLength, std::min(windowLength, n - i * windowLength));
        double squares = 0;
        float peak = 0;
        int run = 0;
        bool clipped = false;
        for (float s : window) {
            const float magnitude = std::fabs(s);
            squares += static_cast<double>(s) * s;
            peak = std::max(peak, magnitude);
            if (magnitude >= clippedLevel) {
                ++run;
                if (run == clippedRunLength) {
                    m.clippedSampleCount += clippedRunLength;
                    clipped = true;
                } else if (run > clippedRunLength) {
                    ++m.clippedSampleCount;
                }
            } else {
                run = 0;
            }
        }
        const auto rms = static_cast<float>(std::sqrt(squares / static_cast<double>(window.size())));
        if (clipped) m.clippedTimestamps.push_back(static_cast<double>(i));
        maxPeak = std::max(maxPeak, peak);
        weightedSquares += static_cast<double>(window.size()) * static_cast<double>(rms) * rms;
        m.perSecond.push_back({.second = static_cast<double>(i),
                               .rmsDB = dBFS(rms),
                               .peakDB = dBFS(peak),
                               .clipped = clipped,
                               .speech = false});
    }
    m.meanRMSdB = dBFS(std::sqrt(weightedSquares / static_cast<double>(n)));
    m.truePeakdB = dBFS(maxPeak);

    std::vector<double> levels;
    for (const auto& w : m.perSecond) levels.push_back(w.rmsDB);
    std::sort(levels.begin(), levels.end());
    const std::size_t count = levels.size();
    m.speechThreshold = std::max(levels[std::min(count / 5, count - 1)] + 7.5, -40.0);
    // The 20th-percentile second stands for the room only while some fifth of the take is room. A
    // short take that is speech after its clap has no such second: the room is then heard in the
    // gaps between words, the quietest tenth of the take's short frames. A second between that
    // lower threshold and the usual one is speech when it rises and falls like words, so that
    // steady noise above a quiet stretch stays what it is.
    std::vector<std::vector<double>> frames(count);
    std::vector<double> heard;
    for (std::size_t i = 0; i < count; ++i) {
        frames[i] = frameLevels(samples.subspan(i * windowLength, std::min(windowLength, n - i * windowLength)));
        for (double f : frames[i])
            if (f > silentFrame) heard.push_back(f);
    }
    const double gapThreshold = std::max(percentile(heard, 0.1) + 7.5, -40.0);
    bool belowUsual = false;
    std::size_t speechWindows = 0;
    for (std::size_t i = 0; i < count; ++i) {
        auto& w = m.perSecond[i];
        const auto& f = frames[i];
        const bool loud = w.rmsDB >= m.speechThreshold;
        const bool words = !loud && w.rmsDB >= gapThreshold && percentile(f, 0.9) - percentile(f, 0.1) >= speechSwing;
        const double threshold = loud ? m.speechThreshold : gapThreshold;
        const auto loudFrames = static_cast<std::size_t>(
            std::count_if(f.begin(), f.end(), [&](double level) { return level >= threshold; }));
        w.speech = (loud || words) && loudFrames >= std::min(speechFrames, f.size());
        if (!w.speech) continue;
        belowUsual = belowUsual || words;
        ++speechWindows;
        if (!m.speechStart) m.speechStart = w.second;
    }
    if (belowUsual) m.speechThreshold = gapThreshold;
    m.speechRatio = static_cast<double>(speechWindows) / static_cast<double>(std::max<std::size_t>(count, 1));
    const double decodedSeconds = static_cast<double>(n) / analysisSampleRate;
    if (clipDuration <= decodedSeconds + 0.1) {
        for (auto it = m.perSecond.rbegin(); it != m.perSecond.rend(); ++it)
            if (it->speech) {
                m.speechEnd = std::min(it->second + 1, clipDuration);
                break;
            }
    }
    return m;
}

std::vector<QualityFlag> audioFlags(const AudioSpeechReport& report) {
    std::vector<QualityFlag> flags;
    if (report.truePeakdB < -54 && report.meanRMSdB < -60) flags.push_back(QualityFlag::silentRoll);
    if (!report.clippedTimestamps.empty()) flags.push_back(QualityFlag::clippedAudio);
    return flags;
}

AudioAnalysisOutput analyze(const AnalyzeRequest& request) {
    AudioAnalysisOutput out;
    auto& report = out.report;
    report.hasAudioTrack = false;
    report.channels = request.metadata.audioChannels;
    report.sampleRate = request.metadata.audioSampleRate;
    report.meanRMSdB = -60;
    report.truePeakdB = -60;

    const std::optional<std::string> path =
        request.file.empty() ? std::nullopt : std::optional(request.file.string());
    bool hasAudio = false;
    try {
        hasAudio = path && !media::probeMedia(*path).audioTracks.empty();
    } catch (const std::exception&) {
        hasAudio = false;
    }
    if (!hasAudio) {
        out.audioFlags = {QualityFlag::silentRoll};
        return out;
    }
    report.hasAudioTrack = true;
    std::vector<float> samples = decodeMonoPCM(*path);
    if (samples.empty()) {
        out.audioFlags = {QualityFlag::silentRoll};
        return out;
    }

    SoundMeasures m = measureSound(samples, request.metadata.duration);
    report.meanRMSdB = m.meanRMSdB;
    report.truePeakdB = m.truePeakdB;
    report.clippedSampleCount = m.clippedSampleCount;
    report.clippedTimestamps = m.clippedTimestamps;
    report.speechRatio = m.speechRatio;

    std::optional<Transcribed> transcribed;
    if (request.enableOnDeviceSpeech && m.speechRatio >= 0.05) {
        auto heard = transcribeOnDevice(samples, request.transcriptLocale,
                                        request.recognitionTimeLimit.value_or(recognitionTimeLimit(samples.size())));
        if (heard && std::holds_alternative<Transcribed>(*heard)) transcribed = std::get<Transcribed>(std::move(*heard));
        if (heard && std::holds_alternative<std::string>(*heard)) out.speechIssue = std::get<std::string>(std::move(*heard));
    }
    samples = {};

    const std::vector<TranscriptWord> noWords;
    const auto analysis = analyzeTranscript({.transcript = transcribed ? std::string_view(transcribed->transcript) : "",
                                             .words = transcribed ? transcribed->words : noWords,
                                             .duration = request.metadata.duration,
                                             .perSecondAudio = m.perSecond,
                                             .speechThreshold = m.speechThreshold});
    report.transcript = analysis.fullTranscript;
    report.talentLineTranscript = analysis.talentLine;
    report.words = analysis.annotatedWords;
    report.stumbleCount = analysis.stumbleCount;
    report.longPauseCount = analysis.longPauseCount;
    report.speakingRateWPM = analysis.speakingRateWPM;
    report.vocalConfidenceScore = analysis.vocalConfidenceScore;
    report.crewComments = analysis.crewComments;
    report.speechStart = analysis.talentSpeechStart ? analysis.talentSpeechStart : m.speechStart;
    report.speechEnd = analysis.talentSpeechEnd ? analysis.talentSpeechEnd : m.speechEnd;
    report.usedOnDeviceASR = transcribed.has_value();

    out.audioFlags = audioFlags(report);
    out.perSecondAudio = std::move(m.perSecond);
    return out;
}

}  // namespace orvane::AudioAndSpeechAnalyzer
