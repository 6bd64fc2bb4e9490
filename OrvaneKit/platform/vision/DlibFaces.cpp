// The only file that includes dlib: its headers take long to compile and stay out of every header.
#include <dlib/image_processing/frontal_face_detector.h>
#include <dlib/image_processing/shape_predictor.h>
#include <dlib/image_transforms.h>
#include <dlib/serialize.h>

#include <algorithm>
#include <cmath>

#include "platform/vision/Vision.h"

namespace orvane::vision {
namespace {

struct FaceModels {
    dlib::frontal_face_detector detector;
    dlib::shape_predictor predictor;
    bool loaded = false;
};

// Loaded once per process (the landmark model takes about a second) and shared read-only.
const FaceModels& faceModels() {
    static const FaceModels models = [] {
        FaceModels m;
        try {
            m.detector = dlib::get_frontal_face_detector();
            dlib::deserialize(ORVANE_LANDMARK_MODEL) >> m.predictor;
            m.loaded = m.predictor.num_parts() == 68;
        } catch (...) {
            m.loaded = false;
        }
        return m;
    }();
    return models;
}

// The detector keeps scratch state while it scans, so each thread scans with its own copy of the
// shared one; copying is cheap, loading is not. The landmark model is read-only and shared as is.
dlib::frontal_face_detector& threadDetector() {
    thread_local dlib::frontal_face_detector detector = faceModels().detector;
    return detector;
}

dlib::array2d<unsigned char> grey(const RgbImage& image) {
    dlib::array2d<unsigned char> out(image.height, image.width);
    const std::uint8_t* p = image.pixels.data();
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x, p += 3) {
            out[y][x] = static_cast<unsigned char>((77u * p[0] + 150u * p[1] + 29u * p[2] + 128u) >> 8);
        }
    }
    return out;
}

dlib::dpoint centreOf(const dlib::full_object_detection& shape, unsigned from, unsigned to) {
    dlib::dpoint sum(0, 0);
    for (unsigned i = from; i <= to; ++i) sum += shape.part(i);
    return sum / static_cast<double>(to - from + 1);
}

std::vector<Point> contour(const dlib::full_object_detection& shape, unsigned from, unsigned to,
                           const dlib::rectangle& box) {
    const double w = static_cast<double>(box.width());
    const double h = static_cast<double>(box.height());
    std::vector<Point> points;
    for (unsigned i = from; i <= to; ++i) {
        const auto p = shape.part(i);
        points.push_back({(p.x() - box.left()) / w, (box.bottom() + 1 - p.y()) / h});
    }
    return points;
}

// Points of the 68-point outline: jaw 0-16, nose tip 30, eyes 36-41 and 42-47, outer lips 48-59.
FaceObservation observation(const dlib::rectangle& box, const dlib::full_object_detection& shape, int width,
                            int height) {
    FaceObservation face;
    const double w = static_cast<double>(box.width());
    const double h = static_cast<double>(box.height());
    face.boundingBox = {box.left() / static_cast<double>(width), 1.0 - (box.bottom() + 1) / static_cast<double>(height),
                        w / width, h / height};
    if (shape.num_parts() != 68) return face;
    face.leftEye = contour(shape, 36, 41, box);
    face.rightEye = contour(shape, 42, 47, box);
    face.outerLips = contour(shape, 48, 59, box);
    // Roll: the slope of the line through the eye centres.
    const auto eyeL = centreOf(shape, 36, 41);
    const auto eyeR = centreOf(shape, 42, 47);
    face.roll = std::atan2(eyeR.y() - eyeL.y(), eyeR.x() - eyeL.x());
    // Yaw: how far the nose tip sits off the middle between the jaw's two ends, read as the sine of
    // the turn of a round head (0 facing the camera, about ±0.7 at a half profile).
    const double left = shape.part(0).x();
    const double right = shape.part(16).x();
    const double nose = shape.part(30).x();
    if (right - left > 1) {
        const double offset = ((nose - left) - (right - nose)) / (right - left);
        face.yaw = std::asin(std::clamp(offset, -1.0, 1.0));
    }
    return face;
}

// Print layout, found by calibration on aligned faces: an 80-pixel chip with a fifth of padding,
// 10-pixel fHOG cells, the 13 contrast-insensitive and texture channels, square-rooted, centred and
// made unit length, then scaled by kPrintScale with a constant last element so that the whole
// stays unit length. The scale sets where same and different faces fall around 0.42.
constexpr unsigned long kChipSize = 80;
constexpr double kChipPadding = 0.2;
constexpr int kCellSize = 10;
constexpr int kFirstChannel = 18;
constexpr float kPrintScale = 0.63f;
// Detections scoring under this are dropped: weak responses are mostly face-like patterns (a round
// badge on a jacket scores below 0.1, faces the landmark model can place mostly above 0.3).
constexpr double kDetectionThreshold = 0.15;

}  // namespace

bool loadFaceModels() { return faceModels().loaded; }

std::vector<FaceObservation> detectFaces(const RgbImage& image) {
    std::vector<FaceObservation> faces;
    if (image.empty()) return faces;
    try {
        const FaceModels& models = faceModels();
        if (!models.loaded) return faces;
        const auto img = grey(image);
        // The detector's window is 80 pixels; doubling the picture finds faces from about 40 pixels.
        const bool upsample = image.width <= 1280;
        std::vector<dlib::rectangle> boxes;
        if (upsample) {
            dlib::array2d<unsigned char> up;
            dlib::pyramid_up(img, up, dlib::pyramid_down<2>());
            for (const auto& r : threadDetector()(up, kDetectionThreshold)) {
                boxes.emplace_back(r.left() / 2, r.top() / 2, r.right() / 2, r.bottom() / 2);
            }
        } else {
            boxes = threadDetector()(img, kDetectionThreshold);
        }
        for (const auto& box : boxes) {
            faces.push_back(observation(box, models.predictor(img, box), image.width, image.height));
        }
    } catch (...) {
        faces.clear();
    }
    return faces;
}

std::optional<std::vector<float>> facePrint(const RgbImage& crop, PixelRect face) {
    if (crop.empty() || face.empty()) return std::nullopt;
    try {
        const FaceModels& models = faceModels();
        if (!models.loaded) return std::nullopt;
        const auto img = grey(crop);
        const dlib::rectangle box(face.x, face.y, face.x + face.width - 1, face.y + face.height - 1);
        const auto shape = models.predictor(img, box);
        dlib::array2d<unsigned char> chip;
        dlib::extract_image_chip(img, dlib::get_face_chip_details(shape, kChipSize, kChipPadding), chip);
        dlib::array2d<dlib::matrix<float, 31, 1>> hog;
        dlib::extract_fhog_features(chip, hog, kCellSize);
        std::vector<float> v;
        v.reserve(static_cast<std::size_t>(hog.size()) * (31 - kFirstChannel) + 1);
        for (long r = 0; r < hog.nr(); ++r) {
            for (long c = 0; c < hog.nc(); ++c) {
                for (int k = kFirstChannel; k < 31; ++k) v.push_back(std::sqrt(std::max(0.0f, hog[r][c](k))));
            }
        }
        if (v.empty()) return std::nullopt;
        double mean = 0;
        for (float x : v) mean += x;
        mean /= static_cast<double>(v.size());
        double sumSquares = 0;
        for (float& x : v) {
            x = static_cast<float>(x - mean);
            sumSquares += static_cast<double>(x) * x;
        }
        const double norm = std::sqrt(sumSquares);
        if (!std::isfinite(norm) || !(sumSquares > 0)) return std::nullopt;
        for (float& x : v) x = static_cast<float>(x / norm) * kPrintScale;
        v.push_back(std::sqrt(1.0f - kPrintScale * kPrintScale));
        return v;
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<std::vector<float>> facePrint(const RgbImage& crop) {
    // The crop is the face box grown by a quarter of its size on every side.
    const int insetX = crop.width / 6;
    const int insetY = crop.height / 6;
    return facePrint(crop, {insetX, insetY, crop.width - 2 * insetX, crop.height - 2 * insetY});
}

}  // namespace orvane::vision
