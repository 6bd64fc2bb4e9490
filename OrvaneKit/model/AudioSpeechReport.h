#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "model/CrewComment.h"
#include "model/TranscriptWord.h"
#include "platform/core/Record.h"

namespace orvane {

// A clip's sound and speech: levels in dBFS, times in seconds from the clip's start, scores 0 to 100.
// A new report holds the defaults that stand until the analysis measures a value.
struct AudioSpeechReport {
    bool hasAudioTrack = false;
    std::int64_t channels = 0;
    std::int64_t sampleRate = 48000;
    double meanRMSdB = -60;
    double truePeakdB = -60;
    std::int64_t clippedSampleCount = 0;
    std::vector<double> clippedTimestamps{};
    double speechRatio = 0;
    std::string transcript{};
    // The transcript without a crew remark that trails it.
    std::string talentLineTranscript{};
    std::vector<TranscriptWord> words{};
    std::int64_t stumbleCount = 0;
    std::int64_t longPauseCount = 0;
    double speakingRateWPM = 0;
    double vocalConfidenceScore = 0;
    std::vector<CrewComment> crewComments{};
    // Absent when no speech was timed (and then not the same as 0).
    std::optional<double> speechStart{};
    std::optional<double> speechEnd{};
    bool usedOnDeviceASR = false;

    static constexpr std::string_view recordName = "AudioSpeechReport";
    static constexpr auto fields() {
        return std::tuple{
            field("hasAudioTrack", &AudioSpeechReport::hasAudioTrack),
            field("channels", &AudioSpeechReport::channels),
            field("sampleRate", &AudioSpeechReport::sampleRate),
            field("meanRMSdB", &AudioSpeechReport::meanRMSdB),
            field("truePeakdB", &AudioSpeechReport::truePeakdB),
            field("clippedSampleCount", &AudioSpeechReport::clippedSampleCount),
            field("clippedTimestamps", &AudioSpeechReport::clippedTimestamps),
            field("speechRatio", &AudioSpeechReport::speechRatio),
            field("transcript", &AudioSpeechReport::transcript),
            field("talentLineTranscript", &AudioSpeechReport::talentLineTranscript),
            field("words", &AudioSpeechReport::words),
            field("stumbleCount", &AudioSpeechReport::stumbleCount),
            field("longPauseCount", &AudioSpeechReport::longPauseCount),
            field("speakingRateWPM", &AudioSpeechReport::speakingRateWPM),
            field("vocalConfidenceScore", &AudioSpeechReport::vocalConfidenceScore),
            field("crewComments", &AudioSpeechReport::crewComments),
            field("speechStart", &AudioSpeechReport::speechStart),
            field("speechEnd", &AudioSpeechReport::speechEnd),
            field("usedOnDeviceASR", &AudioSpeechReport::usedOnDeviceASR),
        };
    }
    friend bool operator==(const AudioSpeechReport& a, const AudioSpeechReport& b) { return sameFields(a, b); }
};

}  // namespace orvane
