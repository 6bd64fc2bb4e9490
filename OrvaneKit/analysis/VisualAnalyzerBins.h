#pragma once

#include <optional>
#include <span>
#include <utility>

#include "model/AudioSpeechReport.h"
#include "model/QualityFlag.h"
#include "model/ShotBin.h"
#include "model/TimelineSample.h"
#include "model/VideoTechnicalMetadata.h"
#include "model/VisualQualityReport.h"

// The two decisions that close a clip's analysis: its bin, and its clean in and out points.
namespace orvane::VisualAnalyzer {

// The bin by fixed rules over the probe, the picture and sound reports and the quality flags;
// the first rule that holds decides. The hour rules read the capture date in local time.
ShotBin classifyBin(const VideoTechnicalMetadata& metadata, const VisualQualityReport& visual,
                    const AudioSpeechReport& audio, std::span<const QualityFlag> flags);

// The longest run of clean samples as (in, out) seconds, narrowed to the speech when its bounds are
// known; the whole clip when nothing longer than 0.3 s is left. Samples in time order.
std::pair<double, double> computeCleanTrimRange(std::span<const TimelineSample> samples, double duration,
                                                std::optional<double> speechStart, std::optional<double> speechEnd);

}  // namespace orvane::VisualAnalyzer
