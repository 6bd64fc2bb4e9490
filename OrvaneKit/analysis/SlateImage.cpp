#include "analysis/SlateImage.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace orvane::SlateImage {

namespace {

struct Grey {
    int width = 0;
    int height = 0;
    std::vector<int> v{};
    int at(int x, int y) const noexcept { return v[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)]; }
};

Grey grey(const media::Image& image, int step = 1) {
    Grey g{image.width / step, image.height / step, {}};
    g.v.resize(static_cast<std::size_t>(g.width) * static_cast<std::size_t>(g.height));
    for (int y = 0; y < g.height; ++y)
        for (int x = 0; x < g.width; ++x) {
            int sum = 0;
            for (int dy = 0; dy < step; ++dy)
                for (int dx = 0; dx < step; ++dx) {
                    const std::uint8_t* p = image.pixel(x * step + dx, y * step + dy);
                    sum += (77 * p[0] + 150 * p[1] + 29 * p[2]) >> 8;
                }
            g.v[static_cast<std::size_t>(y) * static_cast<std::size_t>(g.width) + static_cast<std::size_t>(x)] = sum / (step * step);
        }
    return g;
}

// How far each pixel stands from the mean of the square of side 2r + 1 around it: ink (writing and
// rules) on a board of either colour, whatever the light across it.
std::vector<int> contrast(const Grey& g, int r) {
    const auto w = static_cast<std::size_t>(g.width), h = static_cast<std::size_t>(g.height);
    std::vector<std::int64_t> sum((w + 1) * (h + 1), 0);
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x)
            sum[(y + 1) * (w + 1) + x + 1] = g.v[y * w + x] + sum[y * (w + 1) + x + 1] + sum[(y + 1) * (w + 1) + x] - sum[y * (w + 1) + x];
    std::vector<int> out(w * h);
    for (int y = 0; y < g.height; ++y)
        for (int x = 0; x < g.width; ++x) {
            const auto x0 = static_cast<std::size_t>(std::max(x - r, 0)), x1 = static_cast<std::size_t>(std::min(x + r + 1, g.width));
            const auto y0 = static_cast<std::size_t>(std::max(y - r, 0)), y1 = static_cast<std::size_t>(std::min(y + r + 1, g.height));
            const std::int64_t total = sum[y1 * (w + 1) + x1] - sum[y0 * (w + 1) + x1] - sum[y1 * (w + 1) + x0] + sum[y0 * (w + 1) + x0];
            const auto mean = static_cast<int>(total / static_cast<std::int64_t>((x1 - x0) * (y1 - y0)));
            out[static_cast<std::size_t>(y) * w + static_cast<std::size_t>(x)] = g.at(x, y) - mean;
        }
    return out;
}

constexpr int inkContrast = 24;

// Ink of either colour: 1 where a pixel is darker than the mean of the square of side 2r + 1 around
// it by more than inkContrast, 2 where it is lighter by as much.
std::vector<std::uint8_t> inkMask(const media::Image& image) {
    const Grey g = grey(image);
    const int r = std::max(6, std::min(g.width, g.height) / 40);
    const auto w = static_cast<std::size_t>(g.width), h = static_cast<std::size_t>(g.height);
    // 255 × 1200 × 900 fits in 32 bits.
    std::vector<std::uint32_t> sum((w + 1) * (h + 1), 0);
    for (std::size_t y = 0; y < h; ++y) {
        std::uint32_t row = 0;
        for (std::size_t x = 0; x < w; ++x) {
            row += static_cast<std::uint32_t>(g.v[y * w + x]);
            sum[(y + 1) * (w + 1) + x + 1] = sum[y * (w + 1) + x + 1] + row;
        }
    }
    std::vector<std::uint8_t> mask(w * h, 0);
    for (int y = 0; y < g.height; ++y) {
        const auto y0 = static_cast<std::size_t>(std::max(y - r, 0)), y1 = static_cast<std::size_t>(std::min(y + r + 1, g.height));
        for (int x = 0; x < g.width; ++x) {
            const auto x0 = static_cast<std::size_t>(std::max(x - r, 0)), x1 = static_cast<std::size_t>(std::min(x + r + 1, g.width));
            const auto total = static_cast<std::int64_t>(sum[y1 * (w + 1) + x1] - sum[y0 * (w + 1) + x1] - sum[y1 * (w + 1) + x0] + sum[y0 * (w + 1) + x0]);
            const auto area = static_cast<std::int64_t>((x1 - x0) * (y1 - y0));
            const std::int64_t difference = g.at(x, y) * area - total;
            mask[static_cast<std::size_t>(y) * w + static_cast<std::size_t>(x)] = difference < -inkContrast * area ? 1 : difference > inkContrast * area ? 2 : 0;
        }
    }
    return mask;
}

media::Image transposed(const media::Image& image) {
    media::Image out{image.height, image.width, std::vector<std::uint8_t>(image.rgba.size())};
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) std::copy_n(image.pixel(x, y), 4, out.pixel(y, x));
    return out;
}

// Paints over the rules that run along the rows of the picture, found in `mask` (of the same size).
void removeRowRules(media::Image& image, const std::vector<std::uint8_t>& mask) {
    const int w = image.width, h = image.height;
    const auto at = [w](int x, int y) { return static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x); };
    // A rule is at most this thick, and at least this long and this many times longer than thick.
    const int thickest = std::max(3, std::min(w, h) / 90);
    const int shortest = std::max(40, w / 12);
    constexpr long slenderness = 20;

    struct Span {
        int x, from, to;  // rows from .. to - 1 of column x
        auto operator<=>(const Span&) const = default;
    };
    std::vector<Span> spans;
    std::vector<std::uint8_t> thickness(mask.size());
    std::vector<std::int16_t> from(mask.size());
    for (std::uint8_t polarity : {std::uint8_t{1}, std::uint8_t{2}}) {
        // The thickness of every thin stroke across the rows, and the row where it starts.
        std::fill(thickness.begin(), thickness.end(), 0);
        std::vector<int> start(static_cast<std::size_t>(w), -1);
        for (int y = 0; y <= h; ++y)
            for (int x = 0; x < w; ++x) {
                const bool ink = y < h && mask[at(x, y)] == polarity;
                int& s = start[static_cast<std::size_t>(x)];
                if (ink && s < 0) s = y;
                if (ink || s < 0) continue;
                if (y - s <= thickest)
                    for (int k = s; k < y; ++k) thickness[at(x, k)] = static_cast<std::uint8_t>(y - s), from[at(x, k)] = static_cast<std::int16_t>(s);
                s = -1;
            }
        // Long runs of thin strokes along a row, the line allowed to step a pixel up or down.
        for (int y = 0; y < h; ++y) {
            const int up = std::max(y - 1, 0), down = std::min(y + 1, h - 1);
            auto thin = [&](int x) -> int { return std::max({thickness[at(x, y)], thickness[at(x, up)], thickness[at(x, down)]}); };
            for (int x = 0; x < w;) {
                if (!thin(x)) {
                    ++x;
                    continue;
                }
                int e = x;
                long total = 0;
                while (e < w && thin(e)) total += thin(e), ++e;
                const long length = e - x;
                if (length >= shortest && length * length >= slenderness * total)
                    for (int k = x; k < e; ++k)
                        for (int row : {y, up, down})
                            if (thickness[at(k, row)]) spans.push_back({k, from[at(k, row)], from[at(k, row)] + thickness[at(k, row)]});
                x = e;
            }
        }
    }
    std::sort(spans.begin(), spans.end());
    spans.erase(std::unique(spans.begin(), spans.end()), spans.end());

    // Each span, one pixel wider on both sides for the soft edges, takes the colours found just
    // beyond it, blended from one side to the other.
    const media::Image source = image;
    for (const auto& s : spans) {
        const int first = std::max(s.from - 1, 0), last = std::min(s.to, h - 1);
        const int before = std::max(first - 2, 0), after = std::min(last + 2, h - 1);
        const std::uint8_t* p0 = source.pixel(s.x, before);
        const std::uint8_t* p1 = source.pixel(s.x, after);
        const int span = std::max(after - before, 1);
        for (int y = first; y <= last; ++y) {
            std::uint8_t* out = image.pixel(s.x, y);
            for (int ch = 0; ch < 3; ++ch) out[ch] = static_cast<std::uint8_t>((p0[ch] * (after - y) + p1[ch] * (y - before) + span / 2) / span);
        }
    }
}

// Sums over the rectangle [0, x) × [0, y) of one channel, for means over squares in constant time.
struct Integral {
    std::size_t stride = 0;
    std::vector<double> sum{};
    double box(int x0, int y0, int x1, int y1) const noexcept {
        const auto a = static_cast<std::size_t>(x0), b = static_cast<std::size_t>(x1);
        const auto c = static_cast<std::size_t>(y0), d = static_cast<std::size_t>(y1);
        return sum[d * stride + b] - sum[c * stride + b] - sum[d * stride + a] + sum[c * stride + a];
    }
};

template <typename Value>
Integral integral(int w, int h, Value&& value) {
    Integral out{static_cast<std::size_t>(w) + 1, {}};
    out.sum.assign(out.stride * (static_cast<std::size_t>(h) + 1), 0);
    for (int y = 0; y < h; ++y) {
        double row = 0;
        for (int x = 0; x < w; ++x) {
            row += value(x, y);
            const std::size_t i = (static_cast<std::size_t>(y) + 1) * out.stride + static_cast<std::size_t>(x) + 1;
            out.sum[i] = out.sum[i - out.stride] + row;
        }
    }
    return out;
}

std::vector<float> transposed(const std::vector<float>& v, int w, int h) {
    std::vector<float> out(v.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            out[static_cast<std::size_t>(x) * static_cast<std::size_t>(h) + static_cast<std::size_t>(y)] =
                v[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)];
    return out;
}

// The largest (or with `smallest`, the smallest) value within `r` of each element along rows of `w`:
// a sliding extreme, in linear time.
void rowExtreme(std::vector<float>& v, int w, int h, int r, bool smallest) {
    std::vector<float> row(static_cast<std::size_t>(w));
    // Indices of a monotonic run of values: the front is the extreme of the window.
    std::vector<int> run(static_cast<std::size_t>(w));
    const auto beats = [smallest](float a, float b) { return smallest ? a <= b : a >= b; };
    for (int y = 0; y < h; ++y) {
        float* line = v.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(w);
        std::copy_n(line, w, row.begin());
        std::size_t head = 0, tail = 0;
        for (int x = 0, next = 0; x < w; ++x) {
            for (; next < w && next <= x + r; ++next) {
                const float value = row[static_cast<std::size_t>(next)];
                while (tail > head && beats(value, row[static_cast<std::size_t>(run[tail - 1])])) --tail;
                run[tail++] = next;
            }
            while (run[head] < x - r) ++head;
            line[x] = row[static_cast<std::size_t>(run[head])];
        }
    }
}

// The same over squares of side 2r + 1.
void squareExtreme(std::vector<float>& v, int w, int h, int r, bool smallest) {
    rowExtreme(v, w, h, r, smallest);
    v = transposed(v, w, h);
    rowExtreme(v, h, w, r, smallest);
    v = transposed(v, h, w);
}

// The colour direction along which fine detail differs most from its surroundings: the main axis of
// the differences between strongly contrasting pixels and the mean colour around them.
std::array<double, 3> detailAxis(const media::Image& image) {
    const int w = image.width, h = image.height;
    const int r = std::max(4, std::min(w, h) / 60);
    std::array<Integral, 3> channel;
    for (int c = 0; c < 3; ++c) channel[static_cast<std::size_t>(c)] = integral(w, h, [&](int x, int y) { return image.pixel(x, y)[c]; });
    std::array<double, 9> covariance{};
    std::size_t strong = 0;
    for (int y = 0; y < h; y += 2) {
        const int y0 = std::max(y - r, 0), y1 = std::min(y + r + 1, h);
        for (int x = 0; x < w; x += 2) {
            const int x0 = std::max(x - r, 0), x1 = std::min(x + r + 1, w);
            const double area = static_cast<double>((x1 - x0) * (y1 - y0));
            std::array<double, 3> d{};
            for (std::size_t c = 0; c < 3; ++c) d[c] = image.pixel(x, y)[c] - channel[c].box(x0, y0, x1, y1) / area;
            if (d[0] * d[0] + d[1] * d[1] + d[2] * d[2] < inkContrast * inkContrast) continue;
            ++strong;
            for (std::size_t i = 0; i < 3; ++i)
                for (std::size_t j = 0; j < 3; ++j) covariance[i * 3 + j] += d[i] * d[j];
        }
    }
    std::array<double, 3> axis = {0.299, 0.587, 0.114};
    if (strong < 50) return axis;
    // Power iteration from the luminance direction: the main axis, or luminance where there is no
    // colour detail to speak of.
    for (int round = 0; round < 30; ++round) {
        std::array<double, 3> next{};
        for (std::size_t i = 0; i < 3; ++i)
            for (std::size_t j = 0; j < 3; ++j) next[i] += covariance[i * 3 + j] * axis[j];
        const double length = std::sqrt(next[0] * next[0] + next[1] * next[1] + next[2] * next[2]);
        if (length <= 0) return {0.299, 0.587, 0.114};
        for (std::size_t i = 0; i < 3; ++i) axis[i] = next[i] / length;
    }
    return axis;
}

}  // namespace

media::Image lettering(const media::Image& image) {
    if (image.width < 32 || image.height < 32) return image;
    const int w = image.width, h = image.height;
    const auto n = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);

    // The picture along the detail axis, 0 to 255.
    const auto axis = detailAxis(image);
    double low = 0, high = 0;
    for (double a : axis) (a < 0 ? low : high) += 255 * a;
    const double range = std::max(high - low, 1.0);
    std::vector<float> g(n);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::uint8_t* p = image.pixel(x, y);
            g[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)] =
                static_cast<float>((axis[0] * p[0] + axis[1] * p[1] + axis[2] * p[2] - low) * 255 / range);
        }

    // Writing covers less of its surroundings than the paper does, so it stands further from the
    // local mean: the side of the mean where most of the far-standing pixels lie is the writing's.
    {
        const int r = std::max(8, std::min(w, h) / 25);
        const Integral sum = integral(w, h, [&](int x, int y) { return g[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)]; });
        std::vector<float> deviation;
        deviation.reserve(n / 4);
        for (int y = 0; y < h; y += 2) {
            const int y0 = std::max(y - r, 0), y1 = std::min(y + r + 1, h);
            for (int x = 0; x < w; x += 2) {
                const int x0 = std::max(x - r, 0), x1 = std::min(x + r + 1, w);
                const double mean = sum.box(x0, y0, x1, y1) / static_cast<double>((x1 - x0) * (y1 - y0));
                deviation.push_back(static_cast<float>(g[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)] - mean));
            }
        }
        std::vector<float> magnitude(deviation.size());
        std::transform(deviation.begin(), deviation.end(), magnitude.begin(), [](float d) { return std::fabs(d); });
        const auto top = magnitude.begin() + static_cast<std::ptrdiff_t>(magnitude.size() * 99 / 100);
        std::nth_element(magnitude.begin(), top, magnitude.end());
        const float far = std::max(static_cast<float>(inkContrast), *top / 2);
        std::size_t light = 0, dark = 0;
        for (float d : deviation) light += d > far, dark += d < -far;
        if (light > dark)
            for (float& v : g) v = 255 - v;
    }

    // Each pixel against its paper: the picture with every dark stroke narrower than the reach
    // filled in from the lightest around it (the largest within reach, then the smallest of those,
    // which gives back the dark areas wider than a stroke, such as the room around a light board).
    // Paper is white wherever it is, writing as dark as it stands from its paper.
    const int reach = std::max(3, std::min(w, h) / 30);
    std::vector<float> paper = g;
    squareExtreme(paper, w, h, reach, false);
    squareExtreme(paper, w, h, reach, true);
    std::vector<float> depth(n);
    for (std::size_t i = 0; i < n; ++i) depth[i] = paper[i] - g[i];
    std::vector<float> sorted = depth;
    const auto top = sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() * 99 / 100);
    std::nth_element(sorted.begin(), top, sorted.end());
    const float gain = 255.0f / std::max(64.0f, *top);
    media::Image out = media::Image::filled(w, h, 255, 255, 255);
    for (std::size_t i = 0; i < n; ++i) {
        const auto v = static_cast<std::uint8_t>(std::lround(255 - std::clamp(depth[i] * gain, 0.0f, 255.0f)));
        out.rgba[i * 4] = out.rgba[i * 4 + 1] = out.rgba[i * 4 + 2] = v;
    }
    return out;
}

double skewDegrees(const media::Image& image) {
    if (image.width < 32 || image.height < 32) return 0;
    const int step = std::max(1, image.width / 400);
    const Grey g = grey(image, step);
    const std::vector<int> c = contrast(g, std::max(3, std::min(g.width, g.height) / 50));
    struct Point {
        float x, y, weight;
    };
    // Each ink point weighs as much as the ink around it: writing is dense, while a lone line of the
    // room (a shelf, a door frame) is thin and would otherwise outweigh a small board's writing.
    constexpr int tile = 12;
    const int tilesAcross = g.width / tile + 1, tilesDown = g.height / tile + 1;
    std::vector<int> density(static_cast<std::size_t>(tilesAcross) * static_cast<std::size_t>(tilesDown), 0);
    const auto tileOf = [&](int x, int y) { return static_cast<std::size_t>(y / tile) * static_cast<std::size_t>(tilesAcross) + static_cast<std::size_t>(x / tile); };
    std::vector<Point> ink;
    for (int y = 0; y < g.height; ++y)
        for (int x = 0; x < g.width; ++x)
            if (std::abs(c[static_cast<std::size_t>(y) * static_cast<std::size_t>(g.width) + static_cast<std::size_t>(x)]) > inkContrast) {
                ink.push_back({static_cast<float>(x), static_cast<float>(y), 0});
                ++density[tileOf(x, y)];
            }
    if (ink.size() < 200) return 0;
    for (auto& p : ink) p.weight = static_cast<float>(density[tileOf(static_cast<int>(p.x), static_cast<int>(p.y))]);
    // Ink counted in rows across the picture turned by `degrees`: parallel lines at that turn pile up
    // in few rows, so the sum of squared counts peaks there.
    const double diagonal = std::hypot(g.width, g.height);
    std::vector<float> rows(static_cast<std::size_t>(2 * diagonal) + 2);
    auto score = [&](double degrees) {
        const double t = degrees * std::numbers::pi / 180;
        const auto s = static_cast<float>(std::sin(t)), k = static_cast<float>(std::cos(t));
        std::fill(rows.begin(), rows.end(), 0.0f);
        for (const auto& p : ink) rows[static_cast<std::size_t>(p.y * k + p.x * s + static_cast<float>(diagonal))] += p.weight;
        double total = 0;
        for (float n : rows) total += static_cast<double>(n) * n;
        return total;
    };
    double best = 0, bestScore = score(0);
    const double upright = bestScore;
    for (double d = -16; d <= 16.01; d += 0.5)
        if (const double s = score(d); s > bestScore) best = d, bestScore = s;
    for (double d = best - 0.4; d <= best + 0.41; d += 0.1)
        if (const double s = score(d); s > bestScore) best = d, bestScore = s;
    // A turn that barely beats the upright reading is the noise of a picture without lines.
    if (bestScore < 1.03 * upright || std::fabs(best) < 1) return 0;
    return best;
}

media::Image turnedBack(const media::Image& image, double degrees) {
    media::Image out = image;
    if (image.empty() || degrees == 0) return out;
    const double t = degrees * std::numbers::pi / 180;
    const double s = std::sin(t), k = std::cos(t);
    const double cx = (image.width - 1) / 2.0, cy = (image.height - 1) / 2.0;
    // Source positions in 1/256 of a pixel, stepped along each row.
    constexpr int one = 256;
    const auto sxStep = static_cast<std::int64_t>(std::lround(k * one)), syStep = static_cast<std::int64_t>(std::lround(-s * one));
    const std::int64_t maxX = static_cast<std::int64_t>(image.width - 1) * one, maxY = static_cast<std::int64_t>(image.height - 1) * one;
    for (int y = 0; y < image.height; ++y) {
        // Where this row's first upright point was in the turned picture.
        const double dx = -cx, dy = y - cy;
        std::int64_t sx = std::llround((cx + dx * k + dy * s) * one), sy = std::llround((cy - dx * s + dy * k) * one);
        for (int x = 0; x < image.width; ++x, sx += sxStep, sy += syStep) {
            const std::int64_t px = std::clamp<std::int64_t>(sx, 0, maxX), py = std::clamp<std::int64_t>(sy, 0, maxY);
            const int x0 = static_cast<int>(px / one), y0 = static_cast<int>(py / one);
            const int x1 = std::min(x0 + 1, image.width - 1), y1 = std::min(y0 + 1, image.height - 1);
            const int fx = static_cast<int>(px % one), fy = static_cast<int>(py % one);
            const std::uint8_t *p00 = image.pixel(x0, y0), *p10 = image.pixel(x1, y0), *p01 = image.pixel(x0, y1), *p11 = image.pixel(x1, y1);
            std::uint8_t* o = out.pixel(x, y);
            for (int ch = 0; ch < 3; ++ch) {
                const int top = p00[ch] * (one - fx) + p10[ch] * fx, bottom = p01[ch] * (one - fx) + p11[ch] * fx;
                o[ch] = static_cast<std::uint8_t>((top * (one - fy) + bottom * fy + one * one / 2) / (one * one));
            }
        }
    }
    return out;
}

media::Image withoutRules(const media::Image& image) {
    media::Image out = image;
    if (image.width < 32 || image.height < 32) return out;
    // The columns' rules are looked for once the rows' rules are gone: where two rules cross, the
    // crossing then belongs to the column's rule alone and goes with it.
    removeRowRules(out, inkMask(out));
    out = transposed(out);
    removeRowRules(out, inkMask(out));
    return transposed(out);
}

media::Image cropped(const media::Image& image, int x0, int y0, int x1, int y1, double scale) {
    x0 = std::clamp(x0, 0, image.width), x1 = std::clamp(x1, x0, image.width);
    y0 = std::clamp(y0, 0, image.height), y1 = std::clamp(y1, y0, image.height);
    const int w = std::max(1, static_cast<int>(std::lround((x1 - x0) * scale)));
    const int h = std::max(1, static_cast<int>(std::lround((y1 - y0) * scale)));
    media::Image out = media::Image::filled(w, h, 0, 0, 0);
    if (x1 <= x0 || y1 <= y0) return out;
    const double sx = static_cast<double>(x1 - x0) / w, sy = static_cast<double>(y1 - y0) / h;
    for (int y = 0; y < h; ++y) {
        const int fy0 = y0 + static_cast<int>(y * sy);
        const int fy1 = std::max(fy0 + 1, std::min(y1, y0 + static_cast<int>((y + 1) * sy)));
        for (int x = 0; x < w; ++x) {
            const int fx0 = x0 + static_cast<int>(x * sx);
            const int fx1 = std::max(fx0 + 1, std::min(x1, x0 + static_cast<int>((x + 1) * sx)));
            int sum[3] = {0, 0, 0};
            for (int yy = fy0; yy < fy1; ++yy)
                for (int xx = fx0; xx < fx1; ++xx) {
                    const std::uint8_t* p = image.pixel(xx, yy);
                    for (int ch = 0; ch < 3; ++ch) sum[ch] += p[ch];
                }
            const int n = (fy1 - fy0) * (fx1 - fx0);
            std::uint8_t* o = out.pixel(x, y);
            for (int ch = 0; ch < 3; ++ch) o[ch] = static_cast<std::uint8_t>(sum[ch] / n);
        }
    }
    return out;
}

media::Image padded(const media::Image& crop, int fromRow, int toRow) {
    const int w = crop.width, h = crop.height;
    const int border = std::max(4, h / 4);
    media::Image out = media::Image::filled(w + 2 * border, h + 2 * border, 255, 255, 255);
    for (int y = 0; y < h; ++y) std::copy_n(crop.pixel(0, y), 4 * w, out.pixel(border, y + border));
    // Ink reached from the edges, pixel to neighbouring pixel.
    const auto dark = [&](int x, int y) { return out.pixel(x + border, y + border)[0] < 160; };
    std::vector<std::pair<int, int>> stack;
    // Each piece of ink is found whole (marked 1), then painted white (marked 2) when it touches an
    // edge or keeps out of the rows asked for.
    std::vector<std::uint8_t> seen(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0);
    const auto at = [w](int x, int y) { return static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x); };
    std::vector<std::pair<int, int>> piece;
    for (int y0 = 0; y0 < h; ++y0)
        for (int x0 = 0; x0 < w; ++x0) {
            if (seen[at(x0, y0)] || !dark(x0, y0)) continue;
            piece.clear();
            stack.assign(1, {x0, y0});
            seen[at(x0, y0)] = 1;
            bool edge = false;
            int top = y0, bottom = y0;
            while (!stack.empty()) {
                const auto [x, y] = stack.back();
                stack.pop_back();
                piece.emplace_back(x, y);
                edge = edge || x == 0 || y == 0 || x == w - 1 || y == h - 1;
                top = std::min(top, y), bottom = std::max(bottom, y);
                for (const auto& [nx, ny] : {std::pair{x - 1, y}, std::pair{x + 1, y}, std::pair{x, y - 1}, std::pair{x, y + 1}})
                    if (nx >= 0 && ny >= 0 && nx < w && ny < h && !seen[at(nx, ny)] && dark(nx, ny)) {
                        seen[at(nx, ny)] = 1;
                        stack.emplace_back(nx, ny);
                    }
            }
            if (!edge && bottom >= fromRow && top < toRow) continue;
            for (const auto& [x, y] : piece) {
                std::uint8_t* p = out.pixel(x + border, y + border);
                p[0] = p[1] = p[2] = 255;
            }
        }
    return out;
}

}  // namespace orvane::SlateImage
