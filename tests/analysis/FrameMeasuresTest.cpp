/*
 * Exercises the frame analysis helpers: how sample times are spread over a clip, the measures
 * measureFrame takes from each frame, and small statistics over points and numbers. The test
 * images are synthetic: flat fills, checkerboards that can be shifted sideways, and box-blurred
 * copies of them. measureFrame takes an optional grid that carries the previous frame's reduced
 * picture from one call to the next. The motion expectations therefore depend on call order and on
 * resetting that grid between runs.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "analysis/VisualAnalyzerFrames.h"

using namespace orvane;
using namespace orvane::VisualAnalyzer;
using media::Image;

namespace {

// Writes the same level to the first three channels of each pixel, giving a grey image whose value
// at (x, y) comes from the level function.
Image pattern(int width, int height, const std::function<std::uint8_t(int, int)>& level) {
    Image image = Image::filled(width, height, 0, 0, 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) std::fill_n(image.pixel(x, y), 3, level(x, y));
    return image;
}

// Builds a 256×144 board of black and white squares with side 'square'. A positive shift samples
// the pattern further right, so the squares appear moved left by shift pixels.
Image checkerboard(int square, int shift = 0) {
    return pattern(256, 144, [&](int x, int y) { return static_cast<std::uint8_t>((((x + shift) / square + y / square) % 2) * 255); });
}

// Each output pixel is the integer mean of channel 0 over the (2·radius + 1)² neighbourhood, so
// radius 2 averages 25 samples. Coordinates are clamped at the borders, which repeats the edge
// pixels instead of reading outside the image.
Image boxBlurred(const Image& source, int radius) {
    Image out = source;
    for (int y = 0; y < source.height; ++y)
        for (int x = 0; x < source.width; ++x) {
            int sum = 0, count = 0;
            for (int dy = -radius; dy <= radius; ++dy)
                for (int dx = -radius; dx <= radius; ++dx) {
                    const int sx = std::clamp(x + dx, 0, source.width - 1), sy = std::clamp(y + dy, 0, source.height - 1);
                    sum += source.pixel(sx, sy)[0];
                    ++count;
                }
            std::fill_n(out.pixel(x, y), 3, static_cast<std::uint8_t>(sum / count));
        }
    return out;
}

TEST(FrameSampleTimes, SpreadFromMarginToMarginWithinTheBudget) {
    // Each case gives a duration, a budget, the expected count and the first and last times. The
    // end margin is 0.15 s on longer clips and a tenth of the duration on short ones: 0.1 s of 1
    // s, 0.01 s of 0.1 s. A budget of 0 or 1 yields a single time at the middle, 5 s of 10.
    const struct {
        double duration;
        int budget;
        std::size_t count;
        double first;
        double last;
    } cases[] = {
        {60, 45, 45, 0.15, 59.85}, {10, 45, 21, 0.15, 9.85}, {1, 45, 3, 0.1, 0.9},    {0.1, 45, 2, 0.01, 0.09},
        {10, 0, 1, 5, 5},          {10, 1, 1, 5, 5},         {20, 30, 21, 0.15, 19.85}, {12, 45, 25, 0.15, 11.85},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.duration << " s, budget " << c.budget);
        const auto times = frameSampleTimes(c.duration, c.budget);
        ASSERT_EQ(times.size(), c.count);
        EXPECT_NEAR(times.front(), c.first, 1e-9);
        EXPECT_NEAR(times.back(), c.last, 1e-9);
        EXPECT_TRUE(std::is_sorted(times.begin(), times.end()));
    }
    // For 10 s with 21 times, the step is (9.85 − 0.15) / 20 = 0.485 s, which shows the times are
    // evenly spaced between the margins.
    const auto ten = frameSampleTimes(10, 45);
    EXPECT_NEAR(ten[1] - ten[0], 0.485, 1e-9);
    const auto one = frameSampleTimes(1, 45);
    EXPECT_NEAR(one[1], 0.5, 1e-9);
    EXPECT_GT(frameSampleTimes(60, 45).back(), 59.5);
    // A NaN duration still yields one time rather than an empty list.
    EXPECT_EQ(frameSampleTimes(std::nan(""), 45).size(), 1u);
}

// Luma uses the BT.709 weights 0.2126, 0.7152 and 0.0722 on values scaled to 0–1, so pure red
// gives 0.2126. White counts wholly as highlight clip. Black, and also level 8, count wholly as
// shadow clip. Flat frames have no sharpness and no motion, and every frame size here fills the
// same 2304-cell grid.
TEST(FrameMeasures, FlatClippedAndTintedFramesHaveKnownMeasures) {
    const struct {
        const char* name;
        Image frame;
        double luma;
        double highlight;
        double shadow;
        double warmth;
    } cases[] = {
        {"grey 128", Image::filled(256, 144, 128, 128, 128), 128 / 255.0, 0, 0, 0},
        {"grey at double size", Image::filled(512, 288, 64, 64, 64), 64 / 255.0, 0, 0, 0},
        {"white", Image::filled(256, 144, 255, 255, 255), 1, 1, 0, 0},
        {"black", Image::filled(256, 144, 0, 0, 0), 0, 0, 1, 0},
        {"warm", Image::filled(320, 180, 200, 150, 100), (0.2126 * 200 + 0.7152 * 150 + 0.0722 * 100) / 255, 0, 0, 100 / 255.0},
        {"cool", Image::filled(256, 144, 100, 150, 200), (0.2126 * 100 + 0.7152 * 150 + 0.0722 * 200) / 255, 0, 0, -100 / 255.0},
        {"pure red", Image::filled(64, 36, 255, 0, 0), 0.2126, 0, 0, 0.5},
        {"pure blue", Image::filled(64, 36, 0, 0, 255), 0.0722, 0, 0, -0.5},
        {"near black", Image::filled(64, 36, 8, 8, 8), 8 / 255.0, 0, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<std::vector<float>> grid;
        const FrameMetrics m = measureFrame(c.frame, grid);
        EXPECT_NEAR(m.luma, c.luma, 1e-5);
        EXPECT_DOUBLE_EQ(m.highlightClip, c.highlight);
        EXPECT_DOUBLE_EQ(m.shadowClip, c.shadow);
        EXPECT_NEAR(m.warmth, c.warmth, 1e-9);
        EXPECT_EQ(m.sharpness, 0);
        EXPECT_EQ(m.motion, 0);
        ASSERT_TRUE(grid);
        EXPECT_EQ(grid->size(), 2304u);
    }
}

// A one-pixel checkerboard scores exactly 100. Blurring the 8-pixel board by radius 2 and then 4
// lowers the score each time, by more than 5 for the first blur, but never to zero.
TEST(FrameMeasures, SharpCheckerboardOutscoresItsBlurredCopy) {
    std::optional<std::vector<float>> grid;
    EXPECT_EQ(measureFrame(checkerboard(1), grid).sharpness, 100);
    const double sharp = measureFrame(checkerboard(8), grid).sharpness;
    const double soft = measureFrame(boxBlurred(checkerboard(8), 2), grid).sharpness;
    const double softer = measureFrame(boxBlurred(checkerboard(8), 4), grid).sharpness;
    EXPECT_GT(sharp, soft + 5);
    EXPECT_GT(soft, softer);
    EXPECT_GT(softer, 0);
}

TEST(FrameMeasures, MotionComparesWithThePreviousDrawnFrame) {
    std::optional<std::vector<float>> grid;
    const Image white = Image::filled(256, 144, 255, 255, 255);
    const Image black = Image::filled(256, 144, 0, 0, 0);
    EXPECT_EQ(measureFrame(white, grid).motion, 0);  // first frame of the clip
    EXPECT_EQ(measureFrame(white, grid).motion, 0);  // the same again
    // Motion is the mean grid change divided by 55: an 11-level step gives 11/55. A white-to-black
    // cut would be 255/55 ≈ 4.6 by that rule, yet it is expected at 1.5, so large changes are held
    // at that value.
    EXPECT_EQ(measureFrame(black, grid).motion, 1.5);

    // Shifting 32-pixel squares by 4 pixels flips one grid column in eight: a mean change of 255 / 8.
    grid.reset();
    measureFrame(checkerboard(32), grid);
    EXPECT_NEAR(measureFrame(checkerboard(32, 4), grid).motion, 255.0 / 8 / 55, 1e-4);
    measureFrame(Image::filled(256, 144, 100, 100, 100), grid);
    EXPECT_NEAR(measureFrame(Image::filled(256, 144, 111, 111, 111), grid).motion, 11.0 / 55, 1e-4);

    // A frame that cannot be drawn leaves the grid alone and measures neutral.
    const std::vector<float> before = *grid;
    // A default-constructed FrameMetrics has every measure at zero. The grid must come through
    // unchanged, so the next drawable frame still compares with the last good one.
    EXPECT_EQ(measureFrame(Image{}, grid), FrameMetrics{});
    EXPECT_EQ(*grid, before);

    // A grid of the wrong size gives no motion and is replaced.
    grid = std::vector<float>(100, 0.0f);
    // A grid whose size does not match gives zero motion on this call and is replaced with a
    // 2304-cell grid for the next one.
    EXPECT_EQ(measureFrame(white, grid).motion, 0);
    EXPECT_EQ(grid->size(), 2304u);
}

// aspectRatio returns 0.25 for fewer than four points and for points with no horizontal extent.
// Otherwise it is height over width, so the eye shape gives 0.4 / 2. The centroid of no points is
// the middle, (0.5, 0.5). stdDev divides by the count: the eight values with mean 5 have squared
// deviations summing to 32, and 32 / 8 = 4, whose root is 2. The two points 2 apart each lie 1
// from their centroid, so pointStdDev gives 1.
TEST(PointStatistics, SmallSetsGiveTheirFixedAnswers) {
    const std::vector<Point> none;
    const std::vector<Point> three{{0, 0}, {1, 1}, {2, 0}};
    const std::vector<Point> eye{{0, 0}, {1, 0.1}, {2, 0.3}, {1, -0.1}};
    const std::vector<Point> flat{{1, 0}, {1, 1}, {1, 2}, {1, 3}};
    EXPECT_EQ(aspectRatio(none), 0.25);
    EXPECT_EQ(aspectRatio(three), 0.25);
    EXPECT_NEAR(aspectRatio(eye), 0.4 / 2, 1e-12);
    EXPECT_EQ(aspectRatio(flat), 0.25);
    EXPECT_EQ(centroid(none), (Point{0.5, 0.5}));
    EXPECT_EQ(centroid(three), (Point{1, 1.0 / 3}));
    EXPECT_EQ(pointStdDev(std::vector<Point>{{3, 4}}), 0);
    EXPECT_NEAR(pointStdDev(std::vector<Point>{{0, 0}, {2, 0}}), 1.0, 1e-12);
    EXPECT_EQ(stdDev(std::vector<double>{7}), 0);
    EXPECT_NEAR(stdDev(std::vector<double>{2, 4, 4, 4, 5, 5, 7, 9}), 2.0, 1e-12);
}

}  // namespace
