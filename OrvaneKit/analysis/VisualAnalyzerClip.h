#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "model/FaceTrack.h"
#include "model/QualityFlag.h"
#include "model/TimelineSample.h"
#include "model/VideoTechnicalMetadata.h"
#include "model/VisualQualityReport.h"
#include "platform/core/Uuid.h"

// The picture analysis of one clip: sampled frames measured and looked at for faces and scene,
// turned into samples, a report, picture flags, a first clean range, a thumbnail and a filmstrip.
namespace orvane::VisualAnalyzer {

struct AnalysisOutput {
    VisualQualityReport report{};
    std::vector<TimelineSample> samples{};
    std::vector<QualityFlag> visualFlags{};
    double cleanIn = 0;
    double cleanOut = 0;
    std::optional<std::string> thumbnailPath{};
    std::vector<std::string> filmstripPaths{};
    // Absent when vision was off or no frame could be read.
    std::optional<std::vector<FaceTrack>> faceTracks{};
};

// The frame budget the ingest gives each clip.
inline constexpr int kDefaultFrameBudget = 45;
// Frames are decoded to fit within this size.
inline constexpr int kAnalysisFrameWidth = 640;
inline constexpr int kAnalysisFrameHeight = 360;

struct AnalyzeParams {
    std::filesystem::path file;
    // Only the duration is read.
    VideoTechnicalMetadata metadata{};
    std::filesystem::path thumbnailsDirectory;
    Uuid clipID{};
    int maxSamples = kDefaultFrameBudget;
    bool runVision = true;
    // As for media::VideoFrameReader: 0 takes a thread per core.
    int decoderThreads = 0;
};

// Never throws: a clip none of whose frames decode gets the "Visual Analysis Unavailable" result.
AnalysisOutput analyze(const AnalyzeParams& params);

}  // namespace orvane::VisualAnalyzer
