#include <algorithm>
#include <cmath>

#include "platform/vision/Vision.h"

// A small labeller from colour and brightness statistics. It only knows the few words the bin rules
// and search read, and says nothing when unsure:
//   sky     share of the upper half that is smooth, light and blue (blue above red and green);
//   sunset  share of the upper half that glows warm (orange-red, saturated, lit) in a frame that is
//           not bright overall;
//   night   a dark frame (mean brightness under 0.18) with a few point lights in it;
//   outdoor the strongest of sky, sunset and the share of the frame that is foliage green.
// Each confidence is a share of pixels (0 to 1); labels under 0.05 are left out.
namespace orvane::vision {
namespace {

constexpr int kGridW = 64;
constexpr int kGridH = 36;

struct Px {
    float r, g, b, lum, sat, hue;  // hue in degrees, 0 to 360
};

Px describe(float r, float g, float b) {
    const float mx = std::max({r, g, b});
    const float mn = std::min({r, g, b});
    const float delta = mx - mn;
    float hue = 0;
    if (delta > 1e-6f) {
        if (mx == r) hue = 60.0f * std::fmod((g - b) / delta, 6.0f);
        else if (mx == g) hue = 60.0f * ((b - r) / delta + 2.0f);
        else hue = 60.0f * ((r - g) / delta + 4.0f);
        if (hue < 0) hue += 360.0f;
    }
    return {r, g, b, 0.2126f * r + 0.7152f * g + 0.0722f * b, mx > 1e-6f ? delta / mx : 0.0f, hue};
}

}  // namespace

std::vector<SceneLabel> classifyScene(const RgbImage& image) {
    if (image.empty()) return {};
    const RgbImage small = image.scaled(kGridW, kGridH);
    std::vector<Px> px;
    px.reserve(kGridW * kGridH);
    for (int y = 0; y < kGridH; ++y) {
        for (int x = 0; x < kGridW; ++x) {
            const auto* p = small.pixel(x, y);
            px.push_back(describe(p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f));
        }
    }
    auto at = [&](int x, int y) -> const Px& { return px[static_cast<std::size_t>(y) * kGridW + x]; };

    double meanLum = 0;
    int lights = 0, green = 0;
    int upperSky = 0, upperGlow = 0;
    const int upperRows = kGridH / 2;
    for (int y = 0; y < kGridH; ++y) {
        for (int x = 0; x < kGridW; ++x) {
            const Px& p = at(x, y);
            meanLum += p.lum;
            if (p.lum > 0.6f) ++lights;
            if (p.hue >= 70 && p.hue <= 160 && p.sat > 0.25f && p.lum > 0.1f && p.g > p.r && p.g > p.b) ++green;
            if (y >= upperRows) continue;
            // Smooth: close to its right and lower neighbours.
            const Px& right = at(std::min(x + 1, kGridW - 1), y);
            const Px& below = at(x, y + 1);
            const bool smooth = std::abs(p.lum - right.lum) < 0.06f && std::abs(p.lum - below.lum) < 0.06f;
            if (smooth && p.lum > 0.35f && p.b > p.r + 0.04f && p.b >= p.g - 0.02f && p.hue >= 185 && p.hue <= 250)
                ++upperSky;
            if (p.lum > 0.25f && p.sat > 0.35f && (p.hue <= 50 || p.hue >= 345) && p.r > p.b + 0.2f) ++upperGlow;
        }
    }
    const double cells = kGridW * kGridH;
    const double upperCells = kGridW * upperRows;
    meanLum /= cells;

    const double sky = upperSky / upperCells;
    const double sunset = meanLum < 0.6 ? upperGlow / upperCells : 0.0;
    const double lightShare = lights / cells;
    const double night = (meanLum < 0.18 && lightShare >= 0.002 && lightShare < 0.2)
                             ? 0.3 + 0.7 * std::clamp((0.18 - meanLum) / 0.13, 0.0, 1.0)
                             : 0.0;
    const double outdoor = std::max({sky, sunset, std::min(green / cells / 0.5, 1.0)});

    std::vector<SceneLabel> labels;
    for (const auto& [name, confidence] :
         {std::pair{"sky", sky}, std::pair{"sunset", sunset}, std::pair{"night", night}, std::pair{"outdoor", outdoor}}) {
        if (confidence >= 0.05) labels.push_back({name, static_cast<float>(std::min(confidence, 1.0))});
    }
    std::stable_sort(labels.begin(), labels.end(),
                     [](const SceneLabel& a, const SceneLabel& b) { return a.confidence > b.confidence; });
    return labels;
}

}  // namespace orvane::vision
