#include "analysis/SlateImage.h"

#include <algorithm>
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

}  // namespace

double skewDegrees(const media::Image& image) {
    if (image.width < 32 || image.height < 32) return 0;
    const int step = std::max(1, image.width / 400);
    const Grey g = grey(image, step);
    const std::vector<int> c = contrast(g, std::max(3, std::min(g.width, g.height) / 50));
    struct Point {
        float x, y;
    };
    std::vector<Point> ink;
    for (int y = 0; y < g.height; ++y)
        for (int x = 0; x < g.width; ++x)
            if (std::abs(c[static_cast<std::size_t>(y) * static_cast<std::size_t>(g.width) + static_cast<std::size_t>(x)]) > inkContrast)
                ink.push_back({static_cast<float>(x), static_cast<float>(y)});
    if (ink.size() < 200) return 0;
    // Ink counted in rows across the picture turned by `degrees`: parallel lines at that turn pile up
    // in few rows, so the sum of squared counts peaks there.
    const double diagonal = std::hypot(g.width, g.height);
    std::vector<int> rows(static_cast<std::size_t>(2 * diagonal) + 2);
    auto score = [&](double degrees) {
        const double t = degrees * std::numbers::pi / 180;
        const auto s = static_cast<float>(std::sin(t)), k = static_cast<float>(std::cos(t));
        std::fill(rows.begin(), rows.end(), 0);
        for (const auto& p : ink) ++rows[static_cast<std::size_t>(p.y * k + p.x * s + static_cast<float>(diagonal))];
        double total = 0;
        for (int n : rows) total += static_cast<double>(n) * n;
        return total;
    };
    double best = 0, bestScore = score(0);
    const double upright = bestScore;
    for (double d = -16; d <= 16.01; d += 0.5)
        if (const double s = score(d); s > bestScore) best = d, bestScore = s;
    for (double d = best - 0.4; d <= best + 0.41; d += 0.1)
        if (const double s = score(d); s > bestScore) best = d, bestScore = s;
    // A turn that barely beats the upright reading is the noise of a picture without lines.
    if (bestScore < 1.1 * upright || std::fabs(best) < 1) return 0;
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

}  // namespace orvane::SlateImage
