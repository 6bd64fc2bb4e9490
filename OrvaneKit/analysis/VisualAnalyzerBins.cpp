/*
 * Makes the two decisions that close a clip's analysis. classifyBin walks a fixed list of rules
 * over the probe metadata, the picture and sound reports and the quality flags, and returns at the
 * first rule that holds, so the order of the checks is the priority of the bins.
 * computeCleanTrimRange finds the longest run of clean samples, turns it into seconds, snaps it to
 * the clip's edges and narrows it to the speech.
 */
#include "analysis/VisualAnalyzerBins.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Lowercase.h"

namespace orvane::VisualAnalyzer {

namespace {

bool has(std::span<const QualityFlag> flags, QualityFlag flag) { return std::find(flags.begin(), flags.end(), flag) != flags.end(); }

// Some lower-cased label contains one of the words.
bool anyLabel(const std::vector<std::string>& labels, std::initializer_list<std::string_view> words) {
    // A plain substring test, so the labels must already be lower-cased; classifyBin lower-cases
    // them once before calling.
    for (const std::string& label : labels)
        for (const std::string_view w : words)
            if (label.find(w) != std::string::npos) return true;
    return false;
}

// A non-finite or far out-of-range date gives no hour, and every hour-based rule then fails.
std::optional<int> localHour(Date date) {
    const double unix = date.unixSeconds();
    if (!std::isfinite(unix) || std::fabs(unix) > 1e15) return std::nullopt;
    const std::time_t t = static_cast<std::time_t>(std::floor(unix));
    std::tm local{};
    if (!::localtime_r(&t, &local)) return std::nullopt;
    return local.tm_hour;
}

}  // namespace

ShotBin classifyBin(const VideoTechnicalMetadata& metadata, const VisualQualityReport& visual, const AudioSpeechReport& audio,
                    std::span<const QualityFlag> flags) {
    for (const QualityFlag f : flags)
        if (isFatalGarbage(f)) return ShotBin::garbage;
    if (has(flags, QualityFlag::overexposed) && has(flags, QualityFlag::clippedAudio)) return ShotBin::garbage;
    if (metadata.isDroneHint) return ShotBin::drone;

    std::vector<std::string> labels;
    labels.reserve(visual.sceneLabels.size());
    for (const std::string& l : visual.sceneLabels) labels.push_back(Unicode::lowercased(l));

    for (const std::string& l : labels)
        if (l.find("aerial") != std::string::npos || (l.find("bird") != std::string::npos && l.find("view") != std::string::npos) ||
            l.find("drone") != std::string::npos)
            return ShotBin::drone;
    if (visual.faceFrameRatio >= 0.45 && (audio.speechRatio >= 0.22 || !audio.talentLineTranscript.empty()) &&
        visual.meanMotion < 0.35)
        return ShotBin::interviews;
    if (visual.faceFrameRatio >= 0.35 && visual.meanFaceHeightRatio >= 0.24) return ShotBin::closeUp;
    if (visual.meanWarmth >= 0.14) return ShotBin::goldenHour;
    if (anyLabel(labels, {"sunset", "sunrise", "dusk", "dawn"})) return ShotBin::goldenHour;
    // Milder warmth, from 0.08 up to 0.14, counts only with a local capture hour of 6 to 8 or 17
    // to 20 and an outdoor, sky or landscape label.
    if (visual.meanWarmth >= 0.08) {
        const std::optional<int> hour = localHour(metadata.captureDate);
        const bool goldenHour = hour && (*hour == 6 || *hour == 7 || *hour == 8 || (*hour >= 17 && *hour <= 20));
        if (goldenHour && anyLabel(labels, {"outdoor", "sky", "landscape"})) return ShotBin::goldenHour;
    }
    if (visual.faceFrameRatio >= 0.15) return ShotBin::bRoll;
    if (anyLabel(labels, {"landscape", "mountain", "sky", "architecture", "city", "outdoor", "ocean"})) return ShotBin::wide;
    // Whatever is left splits on sharpness: 28 or more is wide, anything softer is b-roll.
    return visual.meanSharpness >= 28 ? ShotBin::wide : ShotBin::bRoll;
}

std::pair<double, double> computeCleanTrimRange(std::span<const TimelineSample> samples, double duration,
                                                std::optional<double> speechStart, std::optional<double> speechEnd) {
    if (samples.empty()) return {0, duration};

    // The longest run of usable samples; the first of equally long runs; the whole list when none is usable.
    std::size_t bestStart = 0, bestLength = 0;
    for (std::size_t i = 0; i < samples.size();) {
        if (!samples[i].isCleanFrame()) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < samples.size() && samples[j].isCleanFrame()) ++j;
        if (j - i > bestLength) bestStart = i, bestLength = j - i;
        i = j;
    }
    if (bestLength == 0) bestStart = 0, bestLength = samples.size();
    const std::size_t last = bestStart + bestLength - 1;

    // The run starts at its first sample's time, or at 0 when it begins the list. It ends at the
    // next sample's time, at most half a second after its last sample. Samples at 0, 1, 2, 3, 4
    // with 1 and 2 clean over 5 s give 1 to min(5, 3, 2.5) = 2.5.
    double start = bestStart == 0 ? 0 : samples[bestStart].second;
    double end = duration;
    if (last + 1 < samples.size()) end = std::min({duration, samples[last + 1].second, samples[last].second + 0.5});

    // A bound within 0.35 s of either edge snaps to that edge.
    if (start < 0.35) start = 0;
    if (end > duration - 0.35) end = duration;
    // Speech can only move the in point later, to a quarter second before speech starts and never
    // before 0. The out point moves to 0.35 s after speech ends only if more than 0.5 s would
    // remain.
    if (speechStart) start = std::max(start, std::max(*speechStart - 0.25, 0.0));
    if (speechEnd) {
        const double c = std::min(*speechEnd + 0.35, duration);
        if (start + 0.5 < c) end = std::min(end, c);
    }
    // A range that is too short falls back to the whole clip instead of an empty trim.
    if (end <= start + 0.3) return {0, duration};
    return {start, end};
}

}  // namespace orvane::VisualAnalyzer
