#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/vision/RgbImage.h"

// The picture-understanding services the analysis asks for: faces with landmarks, face prints and
// scene labels. Coordinates follow one convention throughout: normalised 0 to 1 with the origin at
// the lower left of the image (landmark points: of the face box).
namespace orvane::vision {

struct Point {
    double x = 0;
    double y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    double minX() const noexcept { return x; }
    double minY() const noexcept { return y; }
    double maxX() const noexcept { return x + width; }
    double maxY() const noexcept { return y + height; }
    friend bool operator==(const Rect&, const Rect&) = default;
};

// One face found in an image.
struct FaceObservation {
    Rect boundingBox{};
    // Radians; yaw is positive when the face turns towards the image's right, roll when it leans clockwise.
    std::optional<double> yaw{};
    std::optional<double> roll{};
    // Contours normalised to the face box: the eye on the image's left, the other eye, the outer lips.
    std::optional<std::vector<Point>> leftEye{};
    std::optional<std::vector<Point>> rightEye{};
    std::optional<std::vector<Point>> outerLips{};
    // 0 to 1; this detector has no capture-quality estimate, so it stays absent.
    std::optional<double> captureQuality{};
};

struct SceneLabel {
    std::string identifier;
    float confidence = 0;
};

// Faces in the detector's order, most confident first. Faces from about 20 pixels wide are found
// in images up to 1280 pixels wide, from about 80 in larger ones. A detection is kept only when the
// face its landmarks outline, cut out upright, is found there again. Never throws: a failure gives no faces.
std::vector<FaceObservation> detectFaces(const RgbImage& image);

// Face print of a face crop whose face fills its middle two thirds (the crop is the face box grown
// by a quarter on each side). Unit length; nothing when no face outline can be placed.
std::optional<std::vector<float>> facePrint(const RgbImage& crop);
// The same for a crop whose face box is known in crop pixels (a crop clipped at the frame's edge).
std::optional<std::vector<float>> facePrint(const RgbImage& crop, PixelRect face);

// Scene labels from colour and brightness statistics, in descending confidence, possibly none.
// Identifiers are among "sky", "outdoor", "sunset" and "night".
std::vector<SceneLabel> classifyScene(const RgbImage& image);

// Loads the face models now (they load on first use otherwise, once per process).
// False when the landmark model is missing: faces are then never found.
bool loadFaceModels();

}  // namespace orvane::vision
