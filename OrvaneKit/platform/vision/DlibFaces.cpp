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

// The same filters over cells of half the size: its 40-pixel window sees what the detector sees in
// a picture enlarged twice, at about half the cost, since the features come from the pixels there
// are rather than from interpolated ones. It only looks for small faces: on faces of more than
// about 80 pixels it scores far lower than the plain detector does (a close-up it would miss on most
// frames), so those are left to the plain one.
dlib::frontal_face_detector& threadFineDetector() {
    thread_local dlib::frontal_face_detector detector = [] {
        const dlib::frontal_face_detector& d = faceModels().detector;
        dlib::scan_fhog_pyramid<dlib::pyramid_down<6>> scanner;
        scanner.copy_configuration(d.get_scanner());
        scanner.set_detection_window_size(scanner.get_detection_window_width() / 2, scanner.get_detection_window_height() / 2);
        scanner.set_cell_size(scanner.get_cell_size() / 2);
        // Eight levels, each 5/6 of the last: faces from about 30 to 115 pixels of the unenlarged picture.
        scanner.set_max_pyramid_levels(8);
        std::vector<dlib::frontal_face_detector::feature_vector_type> filters;
        for (unsigned long i = 0; i < d.num_detectors(); ++i) filters.push_back(d.get_w(i));
        return dlib::frontal_face_detector(scanner, d.get_overlap_tester(), filters);
    }();
    return detector;
}

// The plain detector over the three largest scales only, for the second look at a face cut out
// upright at about the size it was trained on (see plausible()).
dlib::frontal_face_detector& threadCheckDetector() {
    thread_local dlib::frontal_face_detector detector = [] {
        const dlib::frontal_face_detector& d = faceModels().detector;
        dlib::scan_fhog_pyramid<dlib::pyramid_down<6>> scanner;
        scanner.copy_configuration(d.get_scanner());
        scanner.set_max_pyramid_levels(3);
        std::vector<dlib::frontal_face_detector::feature_vector_type> filters;
        for (unsigned long i = 0; i < d.num_detectors(); ++i) filters.push_back(d.get_w(i));
        return dlib::frontal_face_detector(scanner, d.get_overlap_tester(), filters);
    }();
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
// stays unit length. The features of the chip and of its mirror image are added up, which drops
// what tells a face from its mirror image and narrows the spread of all prints a little; the scale
// widens it back, so that same and different faces fall around 0.42 where they did.
constexpr unsigned long kChipSize = 80;
constexpr double kChipPadding = 0.2;
constexpr int kCellSize = 10;
constexpr int kFirstChannel = 18;
constexpr float kPrintScale = 0.67f;
// Detections scoring under this are dropped: weaker ones are mostly the background, and a small face
// scored that low gives a print too unsteady to follow (one face became two tracks). Face-like patterns that score above it (a
// round patch on a suit) are told from faces by plausible().
constexpr double kDetectionThreshold = 0.05;
// The second look takes what the detector itself takes for a face.
constexpr double kCheckThreshold = 0.0;
// The second look: the face as its landmarks place it, cut out upright so that it spans about 75 of
// kCheckChipSize pixels, must be found there again by the plain detector, in the chip or in its
// mirror image. A detection whose landmarks sit on something else (the landmark model always
// returns a face's shape, wherever it is put) shows no face where they say one is.
constexpr unsigned long kCheckChipSize = 150;
constexpr double kCheckChipPadding = 0.5;
constexpr double kCheckCentreTolerance = 21;

bool foundAtCentre(const dlib::array2d<unsigned char>& chip) {
    std::vector<dlib::rect_detection> found;
    threadCheckDetector()(chip, found, kCheckThreshold);
    const double centre = kCheckChipSize / 2.0;
    for (const auto& d : found) {
        const auto c = dlib::center(d.rect);
        if (std::abs(c.x() - centre) < kCheckCentreTolerance && std::abs(c.y() - centre) < kCheckCentreTolerance) return true;
    }
    return false;
}

bool plausible(const dlib::array2d<unsigned char>& img, const dlib::full_object_detection& shape) {
    if (shape.num_parts() != 68) return false;
    dlib::array2d<unsigned char> chip;
    dlib::extract_image_chip(img, dlib::get_face_chip_details(shape, kCheckChipSize, kCheckChipPadding), chip);
    if (foundAtCentre(chip)) return true;
    dlib::array2d<unsigned char> mirrored;
    dlib::flip_image_left_right(chip, mirrored);
    return foundAtCentre(mirrored);
}

}  // namespace

bool loadFaceModels() { return faceModels().loaded; }

std::vector<FaceObservation> detectFaces(const RgbImage& image) {
    std::vector<FaceObservation> faces;
    if (image.empty()) return faces;
    try {
        const FaceModels& models = faceModels();
        if (!models.loaded) return faces;
        const auto img = grey(image);
        // The detector's window is 80 pixels. Pictures up to 1280 wide (the analysis frames) are
        // scanned for faces up to about 115 pixels with the fine detector's 40-pixel window after
        // enlarging them by a quarter: faces from about 30 pixels, 8 % of a 360-line frame, at less
        // cost than scanning the picture enlarged twice. Larger faces are left to the plain detector
        // on the picture reduced to two thirds, where they are 80 pixels and more.
        std::vector<dlib::rect_detection> found;
        if (image.width <= 1280) {
            constexpr double kEnlarge = 1.25;
            dlib::array2d<unsigned char> up(std::lround(img.nr() * kEnlarge), std::lround(img.nc() * kEnlarge));
            dlib::resize_image(img, up);
            threadFineDetector()(up, found, kDetectionThreshold);
            constexpr double kReduce = 2.0 / 3.0;
            dlib::array2d<unsigned char> down(std::lround(img.nr() * kReduce), std::lround(img.nc() * kReduce));
            dlib::resize_image(img, down);
            std::vector<dlib::rect_detection> large;
            threadDetector()(down, large, kDetectionThreshold);
            const std::size_t small = found.size();
            found.insert(found.end(), large.begin(), large.end());
            for (std::size_t i = 0; i < found.size(); ++i) {
                const double k = i < small ? kEnlarge : kReduce;
                const auto& r = found[i].rect;
                found[i].rect = dlib::rectangle(std::lround(r.left() / k), std::lround(r.top() / k),
                                                std::lround((r.right() + 1) / k) - 1, std::lround((r.bottom() + 1) / k) - 1);
            }
        } else {
            threadDetector()(img, found, kDetectionThreshold);
        }
        // Most confident first; a face both detectors found is kept once, and a detection that is no
        // face does not hide one it overlaps.
        std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
            return a.detection_confidence > b.detection_confidence;
        });
        const auto& overlaps = models.detector.get_overlap_tester();
        std::vector<dlib::rectangle> kept;
        for (const auto& d : found) {
            if (std::any_of(kept.begin(), kept.end(), [&](const dlib::rectangle& k) { return overlaps(k, d.rect); })) continue;
            const auto shape = models.predictor(img, d.rect);
            if (!plausible(img, shape)) continue;
            kept.push_back(d.rect);
            faces.push_back(observation(d.rect, shape, image.width, image.height));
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
        dlib::array2d<unsigned char> chip, mirrored;
        dlib::extract_image_chip(img, dlib::get_face_chip_details(shape, kChipSize, kChipPadding), chip);
        // The chip and its mirror image described together, cell by cell: a face and its mirror
        // image (a flipped shot, a reverse angle of a symmetric face) give the same print.
        dlib::flip_image_left_right(chip, mirrored);
        dlib::array2d<dlib::matrix<float, 31, 1>> hog, hogMirrored;
        dlib::extract_fhog_features(chip, hog, kCellSize);
        dlib::extract_fhog_features(mirrored, hogMirrored, kCellSize);
        if (hog.nr() != hogMirrored.nr() || hog.nc() != hogMirrored.nc()) return std::nullopt;
        std::vector<float> v;
        v.reserve(static_cast<std::size_t>(hog.size()) * (31 - kFirstChannel) + 1);
        for (long r = 0; r < hog.nr(); ++r) {
            for (long c = 0; c < hog.nc(); ++c) {
                for (int k = kFirstChannel; k < 31; ++k)
                    v.push_back(std::sqrt(std::max(0.0f, hog[r][c](k))) + std::sqrt(std::max(0.0f, hogMirrored[r][c](k))));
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
