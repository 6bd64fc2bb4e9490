#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "analysis/AudioAndSpeechAnalyzer.h"
#include "model/AudioSpeechReport.h"
#include "model/TranscriptWord.h"
#include "model/VisualQualityReport.h"
#include "platform/core/Record.h"
#include "platform/core/Url.h"

namespace orvane::IngestPipeline {

// A small JSON file beside a media file ("<name>.slate.json") that says what was spoken in the
// clip and, optionally, what some picture and voice scores should be instead of the measured ones.
struct SidecarCue {
    std::string transcript{};
    std::optional<std::vector<TranscriptWord>> words{};
    // Each on the 0 to 100 scale of the score it replaces.
    std::optional<double> vocalConfidenceOverride{};
    std::optional<double> eyeLineOverride{};
    std::optional<double> facialEnergyOverride{};
    // True marks an interview framing.
    std::optional<bool> hasInterviewFace{};

    // The cue file of a media file: its extension (if any) replaced by "slate.json".
    static std::filesystem::path fileFor(const std::filesystem::path& media);

    // The cue in JSON bytes; nothing for anything that is not a valid cue.
    static std::optional<SidecarCue> decode(std::string_view bytes) noexcept;
    std::string encode() const;

    // The cue beside `file`, or, during an offload (given the card file) when that one is missing or
    // bad, the one beside `cardFile`. Nothing, silently, when neither decodes.
    static std::optional<SidecarCue> lookup(const std::filesystem::path& file,
                                            const std::optional<std::filesystem::path>& cardFile) noexcept;

    static constexpr std::string_view recordName = "SidecarCue";
    static constexpr auto fields() {
        return std::tuple{
            field("transcript", &SidecarCue::transcript),
            field("words", &SidecarCue::words),
            field("vocalConfidenceOverride", &SidecarCue::vocalConfidenceOverride),
            field("eyeLineOverride", &SidecarCue::eyeLineOverride),
            field("facialEnergyOverride", &SidecarCue::facialEnergyOverride),
            field("hasInterviewFace", &SidecarCue::hasInterviewFace),
        };
    }
};

// The speech threshold the cue's transcript is analysed with, in dBFS.
inline constexpr double kCueSpeechThreshold = -38.0;

// Replaces the sound report's transcript fields with the analysis of the cue's transcript; the
// vocal confidence becomes the cue's override (held to 0…100) or the analysis's score; the speech
// bounds change only where the analysis found them.
void applyCueTranscript(AudioSpeechReport& audio, const SidecarCue& cue,
                        const AudioAndSpeechAnalyzer::TranscriptAnalysis& analysis);

// The cue's picture overrides, each held to 0…100 like the scores they replace; an interview face
// lifts the face measures to at least 0.85 and 0.28.
void applyCuePicture(VisualQualityReport& visual, const SidecarCue& cue);

}  // namespace orvane::IngestPipeline
