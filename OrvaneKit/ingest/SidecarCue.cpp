#include "ingest/SidecarCue.h"

#include <algorithm>
#include <cmath>

#include "platform/core/RecordJson.h"
#include "platform/fs/StoredFile.h"

namespace orvane::IngestPipeline {

namespace {

// Far above any real cue; only keeps a stray huge file from being read whole.
constexpr std::size_t kCueSizeLimit = 16u << 20;

// The scores the overrides replace live on 0…100.
double score(double value) { return std::clamp(value, 0.0, 100.0); }

std::optional<SidecarCue> readCue(const std::filesystem::path& media) noexcept {
    if (media.empty()) return std::nullopt;
    try {
        // A regular file only: a pipe or device standing in for the cue must not stall the analysis.
        return SidecarCue::decode(FileSystem::readStoredFile(SidecarCue::fileFor(media), kCueSizeLimit,
                                                             FileSystem::FinalLink::follow));
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace

std::filesystem::path SidecarCue::fileFor(const std::filesystem::path& media) {
    std::filesystem::path cue = media;
    cue.replace_extension();
    cue += ".slate.json";
    return cue;
}

std::optional<SidecarCue> SidecarCue::decode(std::string_view bytes) noexcept {
    try {
        return Json::decode<SidecarCue>(bytes);
    } catch (...) {
        return std::nullopt;
    }
}

std::string SidecarCue::encode() const { return Json::encode(*this); }

std::optional<SidecarCue> SidecarCue::lookup(const std::filesystem::path& file,
                                             const std::optional<std::filesystem::path>& cardFile) noexcept {
    if (auto cue = readCue(file)) return cue;
    // The landed copy's cue may not have been copied yet; the card still has it.
    if (cardFile) return readCue(*cardFile);
    return std::nullopt;
}

void applyCueTranscript(AudioSpeechReport& audio, const SidecarCue& cue,
                        const AudioAndSpeechAnalyzer::TranscriptAnalysis& analysis) {
    audio.transcript = analysis.fullTranscript;
    audio.talentLineTranscript = analysis.talentLine;
    audio.words = analysis.annotatedWords;
    audio.stumbleCount = analysis.stumbleCount;
    audio.longPauseCount = analysis.longPauseCount;
    audio.speakingRateWPM = analysis.speakingRateWPM;
    audio.crewComments = analysis.crewComments;
    audio.vocalConfidenceScore = cue.vocalConfidenceOverride ? score(*cue.vocalConfidenceOverride)
                                                             : analysis.vocalConfidenceScore;
    if (analysis.talentSpeechStart) audio.speechStart = analysis.talentSpeechStart;
    if (analysis.talentSpeechEnd) audio.speechEnd = analysis.talentSpeechEnd;
}

void applyCuePicture(VisualQualityReport& visual, const SidecarCue& cue) {
    if (cue.eyeLineOverride) visual.eyeLineStabilityScore = score(*cue.eyeLineOverride);
    if (cue.facialEnergyOverride) visual.facialEnergyScore = score(*cue.facialEnergyOverride);
    if (cue.hasInterviewFace.value_or(false)) {
        visual.faceFrameRatio = std::max(visual.faceFrameRatio, 0.85);
        visual.meanFaceHeightRatio = std::max(visual.meanFaceHeightRatio, 0.28);
    }
}

}  // namespace orvane::IngestPipeline
