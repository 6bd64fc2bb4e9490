#pragma once

#include <optional>
#include <span>
#include <vector>

#include "platform/media/Image.h"

// The frame-level building blocks of a clip's picture analysis: where frames are taken, the six
// measures of one frame, and small statistics over points and values. Pure functions.
namespace orvane::VisualAnalyzer {

struct Point {
    double x = 0;
    double y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

// The measures of one frame; the neutral values stand when the frame cannot be drawn.
struct FrameMetrics {
    double sharpness = 50;     // 0 to 100
    double luma = 0.5;         // 0 to 1
    double highlightClip = 0;  // fraction of pixels at luma 247 and above
    double shadowClip = 0;     // fraction of pixels at luma 8 and below
    double motion = 0;         // 0 to 1.5, against the previous measured frame
    double warmth = 0;         // mean red minus mean blue, -0.5 to 0.5
    friend bool operator==(const FrameMetrics&, const FrameMetrics&) = default;
};

// Every frame is measured on a fixed bitmap, so a frame costs the same whatever its size.
inline constexpr int measureWidth = 256;
inline constexpr int measureHeight = 144;
// The motion grid: every fourth pixel of the measuring bitmap, row by row.
inline constexpr int gridColumns = 64;
inline constexpr int gridRows = 36;

// Instants to sample, ascending, never empty: spread evenly from a small margin to the same margin
// before the end, about every half second (every second past 12 s), at most `maxSamples`.
std::vector<double> frameSampleTimes(double duration, int maxSamples);

// Measures one frame (stretched onto the measuring bitmap). `previousDownsampledLuma` is the motion
// grid of the previous measured frame of the clip (nothing before the first); it is replaced by
// this frame's grid whenever the frame can be drawn.
FrameMetrics measureFrame(const media::Image& frame, std::optional<std::vector<float>>& previousDownsampledLuma);

// Height over width of a point set; 0.25 for fewer than 4 points or no width.
double aspectRatio(std::span<const Point> points);
// Mean point; (0.5, 0.5) for none.
Point centroid(std::span<const Point> points);
// Root mean squared distance from the centroid; 0 for fewer than 2 points.
double pointStdDev(std::span<const Point> points);
// Population standard deviation; 0 for fewer than 2 values.
double stdDev(std::span<const double> values);

}  // namespace orvane::VisualAnalyzer
