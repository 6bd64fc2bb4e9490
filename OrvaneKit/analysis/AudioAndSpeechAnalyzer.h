#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/AudioSpeechReport.h"
#include "model/CrewComment.h"
#include "model/QualityFlag.h"
#include "model/TranscriptWord.h"
#include "model/VideoTechnicalMetadata.h"

// The sound of one clip: levels and clipping per second, which seconds carry speech, the on-device
// transcript, and what the transcript says about the take (talent line, stumbles, pauses, crew
// remarks, vocal confidence). No state; safe to call from many threads at once.
namespace orvane::AudioAndSpeechAnalyzer {

// One second of decoded sound; `second` is the window's index and start time.
struct PerSecondAudio {
    double second = 0;
    double rmsDB = -96;
    double peakDB = -96;
    bool clipped = false;
    bool speech = false;
    friend bool operator==(const PerSecondAudio&, const PerSecondAudio&) = default;
};

struct AudioAnalysisOutput {
    AudioSpeechReport report{};
    // Nothing, silentRoll, clippedAudio, or both in that order.
    std::vector<QualityFlag> audioFlags{};
    std::vector<PerSecondAudio> perSecondAudio{};
    // "Speech not recognised · …" when the recogniser was asked and failed or ran out of time; the
    // report then holds no transcript, as for a clip in which nothing was said.
    std::optional<std::string> speechIssue{};
};

struct AnalyzeRequest {
    std::filesystem::path file{};
    // audioChannels, audioSampleRate and duration are read.
    VideoTechnicalMetadata metadata{};
    bool enableOnDeviceSpeech = false;
    // "en-US"; a locale without an installed model gives no transcript.
    std::string transcriptLocale{};
    // How long the recogniser may decode; nothing: a minute plus twice the sound's length.
    std::optional<std::chrono::milliseconds> recognitionTimeLimit{};
};

// Decodes the clip's sound (all tracks mixed, one channel, 16 kHz, at most the first 900 s), measures
// it, transcribes it when allowed and when at least 5 % of it is speech, and analyses the transcript.
// Never throws: an unreadable clip gives a report without measurements and the flag silentRoll.
AudioAnalysisOutput analyze(const AnalyzeRequest& request);

// The sampling rate of the decoded sound, and how much of it is measured.
inline constexpr int analysisSampleRate = 16000;
inline constexpr double measuredSeconds = 900;

// Levels in dBFS: 20 log10(v), capped at 0 and floored at -96; -96 for 1e-5 or less and for NaN.
double dBFS(double linear) noexcept;

// The measures of decoded samples (one channel at 16 kHz).
struct SoundMeasures {
    std::vector<PerSecondAudio> perSecond{};
    double meanRMSdB = -60;
    double truePeakdB = -60;
    std::int64_t clippedSampleCount = 0;
    std::vector<double> clippedTimestamps{};
    // 20th percentile of the window levels + 7.5 dB, never below -40 dBFS. A take that is speech
    // nearly throughout has no such quiet second: a window below that but 7.5 dB above the quietest
    // tenth of the take's 20 ms frames (digital silence aside) is speech too when its frames rise
    // and fall like words, and the threshold is then that lower one. A window is speech only when
    // 0.1 s of it is at the threshold or above, so a clap is not.
    double speechThreshold = -40;
    double speechRatio = 0;
    // From the speech windows; the end only when the sound reaches the clip's end.
    std::optional<double> speechStart{};
    std::optional<double> speechEnd{};
};

// One-second windows: RMS and peak levels, runs of 3 or more samples at 0.985 or above (counted
// within a window), and the speech windows. `clipDuration` is the clip's length in seconds.
SoundMeasures measureSound(std::span<const float> samples, double clipDuration);

// silentRoll when truePeakdB < -54 and meanRMSdB < -60; clippedAudio when a window holds a clipped run.
std::vector<QualityFlag> audioFlags(const AudioSpeechReport& report);

struct TranscriptAnalysis {
    std::string fullTranscript{};
    std::string talentLine{};
    std::vector<TranscriptWord> annotatedWords{};
    std::int64_t stumbleCount = 0;
    std::int64_t longPauseCount = 0;
    double speakingRateWPM = 0;
    // Empty or exactly one.
    std::vector<CrewComment> crewComments{};
    double vocalConfidenceScore = 50;
    std::optional<double> talentSpeechStart{};
    std::optional<double> talentSpeechEnd{};
};

struct TranscriptInput {
    std::string_view transcript{};
    std::span<const TranscriptWord> words{};
    // The clip's duration in seconds.
    double duration = 0;
    std::span<const PerSecondAudio> perSecondAudio{};
    // dBFS; the measured threshold, or -38 for a transcript that came with a cue file.
    double speechThreshold = -38;
};

// What was said: words synthesised evenly over the clip when only a text is given; fillers and
// repeated words marked; pauses of 0.65 s to under 3 s counted; a crew remark after a gap of 0.45 s
// in the second half split off; at most one crew comment from the praise and reset phrase tables;
// the speaking rate and a vocal confidence of 5 to 100 (from the words) or 15 to 92 (from the levels).
TranscriptAnalysis analyzeTranscript(const TranscriptInput& input);

}  // namespace orvane::AudioAndSpeechAnalyzer
