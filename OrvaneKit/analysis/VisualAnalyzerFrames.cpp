/*
 * Picks the instants a clip is sampled at, and turns each decoded frame into its six measures by
 * first stretching it onto the fixed measuring bitmap, then deriving luma, warmth, clipping, tile
 * sharpness and motion from it. measureFrame is called once per frame in clip order and shares the
 * motion grid through its second argument, so the first drawn frame has no motion and each later
 * one is compared with the last drawn frame. The point and value statistics give fixed results for
 * too few inputs.
 */
#include "analysis/VisualAnalyzerFrames.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>

namespace orvane::VisualAnalyzer {

// Worked case: duration 10 s with a budget of 45 gives margin 0.15, span 9.7, step 0.5, wanted
// ceil(19.4) + 1 = 21, so 21 instants from 0.15 to 9.85.
std::vector<double> frameSampleTimes(double duration, int maxSamples) {
    // Callers pass at least 0.1 s; anything that is not a positive number samples its start.
    if (!std::isfinite(duration) || duration <= 0) return {0.0};
    const double margin = std::min(0.1 * duration, 0.15);
    const double span = duration - 2 * margin;
    const double step = duration <= 12 ? 0.5 : 1.0;
    const double wanted = std::ceil(span / step) + 1;
    const double budget = std::max(maxSamples, 1);
    const int n = static_cast<int>(std::min(wanted, budget));
    // The margin is at most a tenth of the duration, so span is positive and wanted is at least 2;
    // only a budget of 1 or less lands here, on the middle.
    if (n <= 1) return {duration * 0.5};
    std::vector<double> times(static_cast<std::size_t>(n));
    // Dividing by n - 1 puts the first instant at the margin and the last at duration minus the
    // margin.
    for (int i = 0; i < n; ++i) times[static_cast<std::size_t>(i)] = margin + span * i / (n - 1);
    return times;
}

namespace {

constexpr int pixelCount = measureWidth * measureHeight;

// Nearest-pixel stretch onto the measuring bitmap: the cheap drawing the measures are made for.
bool draw(const media::Image& frame, std::vector<std::uint8_t>& bitmap) {
    // A buffer shorter than width × height × 4 bytes is refused, so the frame keeps the neutral
    // measures.
    if (frame.empty() || frame.rgba.size() < static_cast<std::size_t>(frame.width) * frame.height * 4) return false;
    if (frame.width == measureWidth && frame.height == measureHeight) {
        bitmap.assign(frame.rgba.begin(), frame.rgba.begin() + pixelCount * 4);
        return true;
    }
    bitmap.assign(static_cast<std::size_t>(pixelCount) * 4, 0);
    std::array<int, measureWidth> sourceX{};
    for (int x = 0; x < measureWidth; ++x)
        sourceX[static_cast<std::size_t>(x)] = std::min(frame.width - 1, static_cast<int>((x + 0.5) * frame.width / measureWidth));
    for (int y = 0; y < measureHeight; ++y) {
        const int sy = std::min(frame.height - 1, static_cast<int>((y + 0.5) * frame.height / measureHeight));
        std::uint8_t* out = bitmap.data() + static_cast<std::size_t>(y) * measureWidth * 4;
        for (int x = 0; x < measureWidth; ++x) std::copy_n(frame.pixel(sourceX[static_cast<std::size_t>(x)], sy), 4, out + x * 4);
    }
    return true;
}

}  // namespace

FrameMetrics measureFrame(const media::Image& frame, std::optional<std::vector<float>>& previousDownsampledLuma) {
    std::vector<std::uint8_t> bitmap;
    if (!draw(frame, bitmap)) return FrameMetrics{};

    std::vector<float> luma(static_cast<std::size_t>(pixelCount));
    double sumY = 0, sumR = 0, sumB = 0;
    int highlights = 0, shadows = 0;
    for (int i = 0; i < pixelCount; ++i) {
        const std::uint8_t* p = bitmap.data() + static_cast<std::size_t>(i) * 4;
        const float r = p[0], g = p[1], b = p[2];
        // Rec. 709 weights on 0 to 255 values; both clipping thresholds are inclusive.
        const float y = 0.2126f * r + 0.7152f * g + 0.0722f * b;
        luma[static_cast<std::size_t>(i)] = y;
        if (y >= 247.0f) ++highlights;
        if (y <= 8.0f) ++shadows;
        sumY += y;
        sumR += r;
        sumB += b;
    }
    FrameMetrics m;
    m.luma = sumY / pixelCount / 255.0;
    m.warmth = std::clamp(sumR / pixelCount / 255.0 - sumB / pixelCount / 255.0, -0.5, 0.5);
    m.highlightClip = static_cast<double>(highlights) / pixelCount;
    m.shadowClip = static_cast<double>(shadows) / pixelCount;

    // Sharpness: Laplacian variance of 8 × 4 tiles, leaving out the outermost pixel, mean of the sharpest quarter.
    const auto Y = [&](int x, int y) { return static_cast<double>(luma[static_cast<std::size_t>(y * measureWidth + x)]); };
    std::vector<double> variances;
    variances.reserve(32);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 8; ++c) {
            // The 32 × 36 tiles cover 256 × 144 exactly; clamping to 1 and size - 1 keeps every
            // neighbour inside the bitmap, so the edge tiles lose their outer row or column.
            const int x0 = std::max(32 * c, 1), x1 = std::min(32 * c + 32, measureWidth - 1);
            const int y0 = std::max(36 * r, 1), y1 = std::min(36 * r + 36, measureHeight - 1);
            double sum = 0, sumSquares = 0;
            int count = 0;
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x) {
                    const double l = Y(x - 1, y) + Y(x + 1, y) + Y(x, y - 1) + Y(x, y + 1) - 4 * Y(x, y);
                    sum += l;
                    sumSquares += l * l;
                    ++count;
                }
            // Each tile keeps at least 31 × 35 pixels, so count is never zero.
            const double mean = sum / count;
            variances.push_back(std::max(sumSquares / count - mean * mean, 0.0));
        }
    std::sort(variances.begin(), variances.end(), std::greater<>());
    // With 32 tiles the sharpest 8 are averaged.
    const std::size_t k = std::max<std::size_t>(1, variances.size() / 4);
    double top = 0;
    for (std::size_t i = 0; i < k; ++i) top += variances[i];
    const double meanTop = top / static_cast<double>(k);
    // A mean of 1000 gives (3 - 0.8) × 32 = 70.4; the score is 0 at or below 10^0.8 and 100 from
    // about 10^3.925.
    m.sharpness = std::clamp((std::log10(std::max(meanTop, 1.0)) - 0.8) * 32, 0.0, 100.0);

    std::vector<float> grid(static_cast<std::size_t>(gridColumns * gridRows));
    for (int j = 0; j < gridRows; ++j)
        for (int i = 0; i < gridColumns; ++i)
            grid[static_cast<std::size_t>(j * gridColumns + i)] = luma[static_cast<std::size_t>((4 * j) * measureWidth + 4 * i)];
    // Without a previous grid, or with one of another size, motion stays 0.
    if (previousDownsampledLuma && previousDownsampledLuma->size() == grid.size()) {
        float total = 0;
        for (std::size_t i = 0; i < grid.size(); ++i) total += std::fabs(grid[i] - (*previousDownsampledLuma)[i]);
        // Mean absolute luma difference in 0 to 255 units over 55: a mean change of 27.5 gives
        // 0.5, and the result is capped at 1.5.
        m.motion = std::min(static_cast<double>(total / static_cast<float>(grid.size())) / 55.0, 1.5);
    }
    // An undrawable frame returns before this, so the previous grid then survives for the next
    // frame.
    previousDownsampledLuma = std::move(grid);
    return m;
}

double aspectRatio(std::span<const Point> points) {
    if (points.size() < 4) return 0.25;
    const auto [minX, maxX] = std::minmax_element(points.begin(), points.end(), [](Point a, Point b) { return a.x < b.x; });
    const auto [minY, maxY] = std::minmax_element(points.begin(), points.end(), [](Point a, Point b) { return a.y < b.y; });
    const double width = maxX->x - minX->x;
    // The negated test also sends a NaN width to 0.25.
    if (!(width > 0.0001)) return 0.25;
    // The extremes of x and y are taken separately, so this is the ratio of the bounding box.
    return (maxY->y - minY->y) / width;
}

Point centroid(std::span<const Point> points) {
    if (points.empty()) return {0.5, 0.5};
    Point sum;
    for (const Point& p : points) sum.x += p.x, sum.y += p.y;
    const double n = static_cast<double>(points.size());
    return {sum.x / n, sum.y / n};
}

double pointStdDev(std::span<const Point> points) {
    if (points.size() < 2) return 0;
    const Point c = centroid(points);
    double sum = 0;
    for (const Point& p : points) sum += (p.x - c.x) * (p.x - c.x) + (p.y - c.y) * (p.y - c.y);
    return std::sqrt(sum / static_cast<double>(points.size()));
}

double stdDev(std::span<const double> values) {
    if (values.size() < 2) return 0;
    double mean = 0;
    for (const double v : values) mean += v;
    mean /= static_cast<double>(values.size());
    double sum = 0;
    for (const double v : values) sum += (v - mean) * (v - mean);
    // Divides by n: {1, 3} has mean 2, squared deviations summing to 2, and gives 1.
    return std::sqrt(sum / static_cast<double>(values.size()));
}

}  // namespace orvane::VisualAnalyzer
