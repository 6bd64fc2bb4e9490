// The only file that includes dlib: its headers take long to compile and stay out of every header.
#include <dlib/image_processing/frontal_face_detector.h>
#include <dlib/image_processing/shape_predictor.h>
#include <dlib/image_transforms.h>
#include <dlib/serialize.h>

#if defined(__x86_64__)
#include <immintrin.h>
#define ORVANE_FACES_AVX 1
#endif

#include <algorithm>
#include <cmath>
#include <optional>

#include "platform/vision/Vision.h"

namespace orvane::vision {
namespace {

// The detectors spend most of their time in separable filters over the fHOG planes. dlib is built
// for plain x86-64, where its 8-wide vectors are two 4-wide halves; on a processor with AVX these
// run the same sums, in the same order and without fused multiply-adds, on 8-wide registers, so
// that the scores are the same to the bit.
#ifdef ORVANE_FACES_AVX
bool haveAvx() {
    static const bool avx = __builtin_cpu_supports("avx");
    return avx;
}

struct Plane {
    const float* data;
    long stride;  // floats from one row to the next
};

// Eight neighbouring outputs of one filter pass: taps `step` floats apart, summed in three
// running sums the way dlib's own loop sums them, so the result is the same to the bit.
__attribute__((target("avx"))) inline __m256 tapSum(const float* first, long step, const float* filter, long taps) {
    __m256 t = _mm256_setzero_ps(), t2 = _mm256_setzero_ps(), t3 = _mm256_setzero_ps();
    long n = 0;
    for (; n < taps - 2; n += 3) {
        t = _mm256_add_ps(t, _mm256_mul_ps(_mm256_loadu_ps(first + n * step), _mm256_set1_ps(filter[n])));
        t2 = _mm256_add_ps(t2, _mm256_mul_ps(_mm256_loadu_ps(first + (n + 1) * step), _mm256_set1_ps(filter[n + 1])));
        t3 = _mm256_add_ps(t3, _mm256_mul_ps(_mm256_loadu_ps(first + (n + 2) * step), _mm256_set1_ps(filter[n + 2])));
    }
    for (; n < taps; ++n) t = _mm256_add_ps(t, _mm256_mul_ps(_mm256_loadu_ps(first + n * step), _mm256_set1_ps(filter[n])));
    return _mm256_add_ps(t, _mm256_add_ps(t2, t3));
}

// As dlib's float_spatially_filter_image_separable: the row pass over every row into scratch,
// then the column pass over the rows the column filter fits, written or added to out.
__attribute__((target("avx"))) void separableAvx(Plane in, long nr, long nc, const float* rowFilter, long rowTaps,
                                                 const float* colFilter, long colTaps, float* scratch, float* out,
                                                 long outStride, bool addTo) {
    const long firstRow = colTaps / 2;
    const long firstCol = rowTaps / 2;
    const long lastRow = nr - ((colTaps - 1) / 2);
    const long lastCol = nc - ((rowTaps - 1) / 2);
    for (long r = 0; r < nr; ++r) {
        const float* row = in.data + r * in.stride - firstCol;
        float* dest = scratch + r * nc;
        long c = firstCol;
        for (; c < lastCol - 7; c += 8) _mm256_storeu_ps(dest + c, tapSum(row + c, 1, rowFilter, rowTaps));
        for (; c < lastCol; ++c) {
            float temp = 0;
            for (long n = 0; n < rowTaps; ++n) temp += row[c + n] * rowFilter[n];
            dest[c] = temp;
        }
    }
    for (long r = firstRow; r < lastRow; ++r) {
        const float* top = scratch + (r - firstRow) * nc;
        float* dest = out + r * outStride;
        long c = firstCol;
        for (; c < lastCol - 7; c += 8) {
            __m256 t = tapSum(top + c, nc, colFilter, colTaps);
            if (addTo) t = _mm256_add_ps(t, _mm256_loadu_ps(dest + c));
            _mm256_storeu_ps(dest + c, t);
        }
        for (; c < lastCol; ++c) {
            float temp = 0;
            for (long m = 0; m < colTaps; ++m) temp += top[m * nc + c] * colFilter[m];
            if (addTo)
                dest[c] += temp;
            else
                dest[c] = temp;
        }
    }
}

#endif

dlib::rectangle filterSeparable(const dlib::array2d<float>& in, dlib::array2d<float>& out,
                                const dlib::matrix<float, 0, 1>& rowFilter, const dlib::matrix<float, 0, 1>& colFilter,
                                dlib::array2d<float>& scratch, bool addTo) {
#ifdef ORVANE_FACES_AVX
    const long rowTaps = rowFilter.size(), colTaps = colFilter.size();
    if (!haveAvx() || in.size() == 0 || rowTaps < 1 || colTaps < 1)
        return dlib::float_spatially_filter_image_separable(in, out, rowFilter, colFilter, scratch, addTo);
    out.set_size(in.nr(), in.nc());
    const dlib::rectangle nonBorder(rowTaps / 2, colTaps / 2, in.nc() - ((rowTaps - 1) / 2) - 1,
                                    in.nr() - ((colTaps - 1) / 2) - 1);
    if (!addTo) dlib::zero_border_pixels(out, nonBorder);
    scratch.set_size(in.nr(), in.nc());
    separableAvx({&in[0][0], in.width_step() / static_cast<long>(sizeof(float))}, in.nr(), in.nc(), &rowFilter(0),
                 rowTaps, &colFilter(0), colTaps, &scratch[0][0], &out[0][0],
                 out.width_step() / static_cast<long>(sizeof(float)), addTo);
    return nonBorder;
#else
    return dlib::float_spatially_filter_image_separable(in, out, rowFilter, colFilter, scratch, addTo);
#endif
}

}  // namespace
}  // namespace orvane::vision

// Every detector here scans through this step; it is dlib's own, with the separable filters run by
// filterSeparable(). Declared before any use, so that no detector instantiates dlib's version.
namespace dlib::impl {
using FaceFilterBank = scan_fhog_pyramid<pyramid_down<6>>::fhog_filterbank;
template <>
rectangle apply_filters_to_fhog<FaceFilterBank>(const FaceFilterBank& w, const array<array2d<float>>& feats,
                                                array2d<float>& saliency_image) {
    const unsigned long separable = w.num_separable_filters();
    rectangle area;
    if (separable > w.filters.size() * std::min(w.filters[0].nr(), w.filters[0].nc()) / 3.0) {
        area = spatially_filter_image(feats[0], saliency_image, w.filters[0]);
        for (unsigned long i = 1; i < w.filters.size(); ++i)
            spatially_filter_image(feats[i], saliency_image, w.filters[i], 1, false, true);
        return area;
    }
    saliency_image.clear();
    array2d<float> scratch;
    unsigned long i = 0;
    while (i < w.row_filters.size() && w.row_filters[i].size() == 0) ++i;
    for (; i < w.row_filters.size(); ++i)
        for (unsigned long j = 0; j < w.row_filters[i].size(); ++j)
            area = orvane::vision::filterSeparable(feats[i], saliency_image, w.row_filters[i][j], w.col_filters[i][j],
                                                   scratch, saliency_image.size() != 0);
    if (saliency_image.size() == 0) {
        saliency_image.set_size(feats[0].nr(), feats[0].nc());
        assign_all_pixels(saliency_image, 0);
    }
    return area;
}
}  // namespace dlib::impl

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
dlib::frontal_face_detector fineDetector(unsigned long levels) {
    const dlib::frontal_face_detector& d = faceModels().detector;
    dlib::scan_fhog_pyramid<dlib::pyramid_down<6>> scanner;
    scanner.copy_configuration(d.get_scanner());
    scanner.set_detection_window_size(scanner.get_detection_window_width() / 2, scanner.get_detection_window_height() / 2);
    scanner.set_cell_size(scanner.get_cell_size() / 2);
    scanner.set_max_pyramid_levels(levels);
    std::vector<dlib::frontal_face_detector::feature_vector_type> filters;
    for (unsigned long i = 0; i < d.num_detectors(); ++i) filters.push_back(d.get_w(i));
    return dlib::frontal_face_detector(scanner, d.get_overlap_tester(), filters);
}

// Eight levels, each 5/6 of the last: faces from about 30 to 115 pixels of the picture enlarged by a quarter.
dlib::frontal_face_detector& threadFineDetector() {
    thread_local dlib::frontal_face_detector detector = fineDetector(8);
    return detector;
}

// Two levels, for the second look at a spot where the fine detector saw a weak small face.
dlib::frontal_face_detector& threadSmallDetector() {
    thread_local dlib::frontal_face_detector detector = fineDetector(2);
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
// The second look takes what the detector itself takes for a face; at a spot looked at again for a
// small face, the small detector takes weaker hits (a mirrored face of 24 pixels scores about 0.03)
// and the second look wants a clear face (faces there score 0.45 and more, the patch on a suit 0.08).
constexpr double kCheckThreshold = 0.0;
constexpr double kSmallFaceThreshold = 0.0;
constexpr double kSmallFaceCheckThreshold = 0.3;
// Any detection narrower than this many pixels of the picture is held to the small face's second
// look: at that size a round patch on a suit checks at up to 0.28 and faces at 0.35 and more.
constexpr long kClearFaceWidth = 48;
// A face of 20 to 25 pixels in a compressed picture often checks at only 0.15 to 0.3, as a patch on
// a suit can. Such a faint face is kept where at least kSkinShare of its middle has the colour of
// skin (where faces measured 0.9 and more, patches 0.1 and less); in a picture without colour it is not.
constexpr double kFaintFaceCheckThreshold = 0.1;
constexpr double kSkinShare = 0.5;
// The second look: the face as its landmarks place it, cut out upright so that it spans about 75 of
// kCheckChipSize pixels, must be found there again by the plain detector, in the chip or in its
// mirror image. A detection whose landmarks sit on something else (the landmark model always
// returns a face's shape, wherever it is put) shows no face where they say one is.
constexpr unsigned long kCheckChipSize = 150;
constexpr double kCheckChipPadding = 0.5;
constexpr double kCheckCentreTolerance = 21;
// Faces of about 20 to 30 pixels (7 to 10 % of a 360-line frame, hairline to chin) are too small
// for the fine detector's window on the picture enlarged by a quarter, yet most of them still stir
// it at its two largest scales. Such a weak hit, above kSmallFaceHint, marks a spot that is looked
// at again enlarged by kSmallFaceEnlarge: scanning the whole picture that large would cost about
// as much again as every other scan together, a few spots cost a few percent.
constexpr double kSmallFaceHint = -1.2;
constexpr long kSmallFaceHintWidth = 48;  // the two largest scales of the 40-pixel window
constexpr double kSmallFaceEnlarge = 1.7;
constexpr std::size_t kSmallFaceSpots = 6;

// The best score of a face the plain detector finds at the chip's centre, at least `floor`.
std::optional<double> scoreAtCentre(const dlib::array2d<unsigned char>& chip, double floor) {
    std::vector<dlib::rect_detection> found;
    threadCheckDetector()(chip, found, floor);
    const double centre = kCheckChipSize / 2.0;
    std::optional<double> best;
    for (const auto& d : found) {
        const auto c = dlib::center(d.rect);
        if (std::abs(c.x() - centre) < kCheckCentreTolerance && std::abs(c.y() - centre) < kCheckCentreTolerance)
            best = std::max(best.value_or(d.detection_confidence), d.detection_confidence);
    }
    return best;
}

// Whether at least kSkinShare of the face box's middle (its middle half across, from 30 to 80 % down:
// cheeks, nose and mouth) has the colour of skin, a range in YCbCr that holds across complexions.
bool skinColoured(const RgbImage& image, const dlib::rectangle& box) {
    const long w = static_cast<long>(box.width()), h = static_cast<long>(box.height());
    const long left = std::max(0L, box.left() + w / 4), right = std::min<long>(image.width, box.left() + w * 3 / 4);
    const long top = std::max(0L, box.top() + h * 3 / 10), bottom = std::min<long>(image.height, box.top() + h * 8 / 10);
    long skin = 0, all = 0;
    for (long y = top; y < bottom; ++y)
        for (long x = left; x < right; ++x, ++all) {
            const std::uint8_t* p = image.pixel(static_cast<int>(x), static_cast<int>(y));
            const double luma = 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
            const double cb = 128 + 0.564 * (p[2] - luma), cr = 128 + 0.713 * (p[0] - luma);
            skin += cb >= 77 && cb <= 127 && cr >= 133 && cr <= 173 ? 1 : 0;
        }
    return all > 0 && static_cast<double>(skin) >= kSkinShare * static_cast<double>(all);
}

// Each hint's spot (twice the hint's size around its centre) enlarged and scanned at the small
// detector's two scales, as it is and in its mirror image (the detector's filters are not
// symmetric: a small face turned or lit to one side is found far more often in one of the two than
// in the other); the faces found there, in the coordinates of the
// picture enlarged by `enlarge`. Hints are taken strongest first; one inside a face in `found` or in
// a spot already looked at is passed over.
std::vector<dlib::rect_detection> lookAgainForSmallFaces(const dlib::array2d<unsigned char>& img,
                                                         std::vector<dlib::rect_detection> hints,
                                                         const std::vector<dlib::rect_detection>& found, double enlarge) {
    std::vector<dlib::rect_detection> faces;
    std::stable_sort(hints.begin(), hints.end(),
                     [](const auto& a, const auto& b) { return a.detection_confidence > b.detection_confidence; });
    std::vector<dlib::rectangle> looked;
    for (const auto& d : found) looked.push_back(d.rect);
    std::size_t spots = 0;
    for (const auto& hint : hints) {
        if (spots == kSmallFaceSpots) break;
        const auto centre = dlib::center(hint.rect);
        if (std::any_of(looked.begin(), looked.end(), [&](const dlib::rectangle& r) { return r.contains(centre); })) continue;
        const long cx = std::lround(centre.x() / enlarge), cy = std::lround(centre.y() / enlarge);
        const long half = std::lround(hint.rect.width() / enlarge);
        const dlib::rectangle spot = dlib::rectangle(cx - half, cy - half, cx + half, cy + half).intersect(dlib::get_rect(img));
        if (spot.is_empty()) continue;
        ++spots;
        looked.push_back(dlib::rectangle(std::lround(spot.left() * enlarge), std::lround(spot.top() * enlarge),
                                         std::lround((spot.right() + 1) * enlarge) - 1,
                                         std::lround((spot.bottom() + 1) * enlarge) - 1));
        dlib::array2d<unsigned char> chip;
        dlib::extract_image_chip(img,
                                 dlib::chip_details(dlib::drectangle(spot),
                                                    dlib::chip_dims(std::lround(spot.height() * kSmallFaceEnlarge),
                                                                    std::lround(spot.width() * kSmallFaceEnlarge))),
                                 chip);
        std::vector<dlib::rect_detection> small, mirrored;
        threadSmallDetector()(chip, small, kSmallFaceThreshold);
        dlib::array2d<unsigned char> flipped;
        dlib::flip_image_left_right(chip, flipped);
        threadSmallDetector()(flipped, mirrored, kSmallFaceThreshold);
        for (auto d : mirrored) {
            d.rect = dlib::rectangle(chip.nc() - 1 - d.rect.right(), d.rect.top(), chip.nc() - 1 - d.rect.left(),
                                     d.rect.bottom());
            small.push_back(d);
        }
        // Chip pixels to the enlarged picture's.
        const double k = enlarge / kSmallFaceEnlarge;
        for (auto& d : small) {
            const auto& r = d.rect;
            d.rect = dlib::rectangle(std::lround(spot.left() * enlarge + r.left() * k), std::lround(spot.top() * enlarge + r.top() * k),
                                     std::lround(spot.left() * enlarge + (r.right() + 1) * k) - 1,
                                     std::lround(spot.top() * enlarge + (r.bottom() + 1) * k) - 1);
            faces.push_back(d);
        }
    }
    return faces;
}

// The second look at a detection whose landmarks are `shape`: found again at the chip's centre,
// as it is or mirrored, scoring `threshold`; or, held to the small face's threshold, scoring as a
// faint face with the colour of skin.
bool plausible(const dlib::array2d<unsigned char>& img, const RgbImage& image, const dlib::rectangle& box,
               const dlib::full_object_detection& shape, double threshold) {
    if (shape.num_parts() != 68) return false;
    dlib::array2d<unsigned char> chip;
    dlib::extract_image_chip(img, dlib::get_face_chip_details(shape, kCheckChipSize, kCheckChipPadding), chip);
    const bool faintCounts = threshold >= kSmallFaceCheckThreshold;
    const double floor = faintCounts ? kFaintFaceCheckThreshold : threshold;
    std::optional<double> best = scoreAtCentre(chip, floor);
    if (best && *best >= threshold) return true;
    dlib::array2d<unsigned char> mirrored;
    dlib::flip_image_left_right(chip, mirrored);
    if (const auto other = scoreAtCentre(mirrored, floor)) best = std::max(best.value_or(*other), *other);
    if (!best) return false;
    return *best >= threshold || (faintCounts && skinColoured(image, box));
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
        // enlarging them by a quarter: faces from about 30 pixels at less cost than scanning the
        // picture enlarged twice, and from about 20 at the spots its weak hits mark. Larger faces
        // are left to the plain detector on the picture reduced to two thirds, where they are 80
        // pixels and more.
        std::vector<dlib::rect_detection> found;
        // Faces found by looking again at a spot, which the second look holds to a higher score.
        std::vector<dlib::rect_detection> small;
        if (image.width <= 1280) {
            constexpr double kEnlarge = 1.25;
            dlib::array2d<unsigned char> up(std::lround(img.nr() * kEnlarge), std::lround(img.nc() * kEnlarge));
            dlib::resize_image(img, up);
            std::vector<dlib::rect_detection> fine;
            threadFineDetector()(up, fine, kSmallFaceHint);
            std::vector<dlib::rect_detection> hints;
            for (const auto& d : fine) {
                if (d.detection_confidence >= kDetectionThreshold) found.push_back(d);
                else if (d.rect.width() <= kSmallFaceHintWidth) hints.push_back(d);
            }
            small = lookAgainForSmallFaces(img, hints, found, kEnlarge);
            constexpr double kReduce = 2.0 / 3.0;
            dlib::array2d<unsigned char> down(std::lround(img.nr() * kReduce), std::lround(img.nc() * kReduce));
            dlib::resize_image(img, down);
            std::vector<dlib::rect_detection> large;
            threadDetector()(down, large, kDetectionThreshold);
            const auto unscale = [](std::vector<dlib::rect_detection>& detections, double k) {
                for (auto& d : detections) {
                    const auto r = d.rect;
                    d.rect = dlib::rectangle(std::lround(r.left() / k), std::lround(r.top() / k),
                                             std::lround((r.right() + 1) / k) - 1, std::lround((r.bottom() + 1) / k) - 1);
                }
            };
            unscale(found, kEnlarge);
            unscale(small, kEnlarge);
            unscale(large, kReduce);
            found.insert(found.end(), large.begin(), large.end());
        } else {
            threadDetector()(img, found, kDetectionThreshold);
        }
        // Most confident first; a face both detectors found is kept once, and a detection that is no
        // face does not hide one it overlaps.
        struct Candidate {
            dlib::rect_detection detection;
            double checkThreshold = kCheckThreshold;
        };
        std::vector<Candidate> candidates;
        for (const auto& d : found)
            candidates.push_back({d, d.rect.width() < kClearFaceWidth ? kSmallFaceCheckThreshold : kCheckThreshold});
        for (const auto& d : small) candidates.push_back({d, kSmallFaceCheckThreshold});
        std::stable_sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) {
            return a.detection.detection_confidence > b.detection.detection_confidence;
        });
        const auto& overlaps = models.detector.get_overlap_tester();
        std::vector<dlib::rectangle> kept;
        for (const auto& candidate : candidates) {
            const dlib::rectangle& rect = candidate.detection.rect;
            if (std::any_of(kept.begin(), kept.end(), [&](const dlib::rectangle& k) { return overlaps(k, rect); })) continue;
            const auto shape = models.predictor(img, rect);
            if (!plausible(img, image, rect, shape, candidate.checkThreshold)) continue;
            kept.push_back(rect);
            faces.push_back(observation(rect, shape, image.width, image.height));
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
