#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "analysis/VisualAnalyzerFrames.h"
#include "platform/media/Image.h"
#include "platform/vision/RgbImage.h"
#include "platform/vision/Vision.h"

// What the vision service says about the faces and the scene of one frame.
namespace orvane::VisualAnalyzer {

struct VisionFrameResult {
    // Normalised 0 to 1, origin at the lower left, in detector order.
    std::vector<vision::Rect> boxes{};
    std::int64_t faceCount = 0;
    double primaryFaceHeightRatio = 0;
    // Midpoint between the primary face's eye centres, normalised like the boxes.
    std::optional<Point> eyeCenter{};
    std::optional<double> yaw{};
    std::optional<double> roll{};
    std::optional<double> mouthOpenness{};
    std::optional<double> faceQuality{};
    double eyesOpenRatio = 1.0;
    std::vector<std::pair<std::string, float>> sceneLabels{};
};

// Scene labels below this confidence are dropped; at most this many are kept.
inline constexpr float kSceneLabelThreshold = 0.28f;
inline constexpr std::size_t kSceneLabelLimit = 6;

// Faces and, when `classifyScene` is true, scene labels of one frame. Never throws.
VisionFrameResult inspectVision(const media::Image& frame, bool classifyScene);
VisionFrameResult inspectVision(const vision::RgbImage& frame, bool classifyScene);

// The frame result from what the detector and labeller returned (the rules of inspectVision).
VisionFrameResult visionFrameResult(const std::vector<vision::FaceObservation>& faces,
                                    const std::vector<vision::SceneLabel>& labels, bool classifyScene);

// The RGB pixels of a decoded frame (its alpha dropped).
vision::RgbImage rgbImage(const media::Image& frame);

}  // namespace orvane::VisualAnalyzer
