/*
 * Turns a decoded frame into the vision service's input and folds the faces and scene labels it
 * returns into one frame result. inspectVision drops alpha, runs face detection and, when asked,
 * scene classification, then hands both lists to visionFrameResult. That function takes the
 * per-face values from the tallest face, averages capture quality over the faces that report one,
 * and keeps the confident labels.
 */
#include "analysis/VisualAnalyzerVision.h"

#include <algorithm>

namespace orvane::VisualAnalyzer {
namespace {

// Converts landmarks so the shared aspectRatio and centroid helpers can be used.
std::vector<Point> points(const std::vector<vision::Point>& from) {
    std::vector<Point> out;
    out.reserve(from.size());
    for (const auto& p : from) out.push_back({p.x, p.y});
    return out;
}

}  // namespace

vision::RgbImage rgbImage(const media::Image& frame) {
    // An empty or short buffer gives a default image, which still goes to the detectors.
    if (frame.empty() || frame.rgba.size() < static_cast<std::size_t>(frame.width) * frame.height * 4) return {};
    vision::RgbImage out(frame.width, frame.height);
    const std::size_t n = static_cast<std::size_t>(frame.width) * frame.height;
    for (std::size_t i = 0; i < n; ++i) {
        out.pixels[i * 3] = frame.rgba[i * 4];
        out.pixels[i * 3 + 1] = frame.rgba[i * 4 + 1];
        out.pixels[i * 3 + 2] = frame.rgba[i * 4 + 2];
    }
    return out;
}

VisionFrameResult visionFrameResult(const std::vector<vision::FaceObservation>& faces,
                                    const std::vector<vision::SceneLabel>& labels, bool classifyScene) {
    VisionFrameResult result;
    for (const auto& face : faces) result.boxes.push_back(face.boundingBox);
    result.faceCount = static_cast<std::int64_t>(faces.size());

    if (!faces.empty()) {
        // The tallest face; the first one in detector order among equals.
        const vision::FaceObservation* primary = &faces.front();
        for (const auto& face : faces) {
            if (face.boundingBox.height > primary->boundingBox.height) primary = &face;
        }
        const vision::Rect& box = primary->boundingBox;
        result.primaryFaceHeightRatio = box.height;
        result.yaw = primary->yaw;
        result.roll = primary->roll;
        // Eye landmarks are treated as box-relative: their centroids are scaled by the box size
        // and offset by its corner. Eye openness maps a mean aspect of 0.12 to 0 and 0.34 to 1, so
        // 0.23 gives 0.5; without both eyes it stays 1.
        if (primary->leftEye && primary->rightEye) {
            const auto left = points(*primary->leftEye);
            const auto right = points(*primary->rightEye);
            const double aL = aspectRatio(left);
            const double aR = aspectRatio(right);
            const Point cL = centroid(left);
            const Point cR = centroid(right);
            result.eyesOpenRatio = std::clamp(((aL + aR) / 2 - 0.12) / 0.22, 0.0, 1.0);
            result.eyeCenter = Point{box.minX() + (cL.x + cR.x) / 2 * box.width, box.minY() + (cL.y + cR.y) / 2 * box.height};
        }
        // The raw lip aspect ratio, 0.25 when fewer than four points are given.
        if (primary->outerLips) result.mouthOpenness = aspectRatio(points(*primary->outerLips));
    }

    float qualitySum = 0;
    int qualityCount = 0;
    for (const auto& face : faces) {
        if (!face.captureQuality) continue;
        qualitySum += static_cast<float>(*face.captureQuality);
        ++qualityCount;
    }
    // Stays absent when no face reports a capture quality.
    if (qualityCount > 0) result.faceQuality = static_cast<double>(qualitySum / static_cast<float>(qualityCount));

    if (classifyScene) {
        for (const auto& label : labels) {
            // The negated test also drops a NaN confidence; labels are kept in service order, the
            // first six that pass, with underscores turned into spaces.
            if (!(label.confidence >= kSceneLabelThreshold)) continue;
            if (result.sceneLabels.size() == kSceneLabelLimit) break;
            std::string name = label.identifier;
            std::replace(name.begin(), name.end(), '_', ' ');
            result.sceneLabels.emplace_back(std::move(name), label.confidence);
        }
    }
    return result;
}

VisionFrameResult inspectVision(const vision::RgbImage& frame, bool classifyScene) {
    const auto faces = vision::detectFaces(frame);
    const auto labels = classifyScene ? vision::classifyScene(frame) : std::vector<vision::SceneLabel>{};
    return visionFrameResult(faces, labels, classifyScene);
}

VisionFrameResult inspectVision(const media::Image& frame, bool classifyScene) {
    return inspectVision(rgbImage(frame), classifyScene);
}

}  // namespace orvane::VisualAnalyzer
