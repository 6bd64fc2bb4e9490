/*
 * Builds, crops and resamples packed RGB images addressed by (y * width + x) * 3. The constructor
 * clamps negative sizes to zero and zero-fills the buffer, so every in-range pixel() pointer is
 * valid. cropped clips the rectangle and copies whole rows; scaled chooses area averaging when
 * neither axis grows and bilinear interpolation otherwise.
 */
#include "platform/vision/RgbImage.h"

#include <algorithm>
#include <cmath>

namespace orvane::vision {

RgbImage::RgbImage(int w, int h) : width(std::max(w, 0)), height(std::max(h, 0)) {
    pixels.assign(static_cast<std::size_t>(width) * height * 3, 0);
}

RgbImage RgbImage::cropped(PixelRect rect) const {
    const int x0 = std::clamp(rect.x, 0, width);
    const int y0 = std::clamp(rect.y, 0, height);
    // A negative width counts as zero; e.g. x = -5, width 10 on an 8-wide image gives x0 = 0 and
    // x1 = 5.
    const int x1 = std::clamp(rect.x + std::max(rect.width, 0), 0, width);
    const int y1 = std::clamp(rect.y + std::max(rect.height, 0), 0, height);
    if (x1 <= x0 || y1 <= y0) return {};
    RgbImage out(x1 - x0, y1 - y0);
    const std::size_t rowBytes = static_cast<std::size_t>(out.width) * 3;
    // Rows have no padding, so each cropped row is one contiguous run of bytes.
    for (int y = y0; y < y1; ++y) std::copy_n(pixel(x0, y), rowBytes, out.pixel(0, y - y0));
    return out;
}

RgbImage RgbImage::scaled(int newWidth, int newHeight) const {
    if (empty() || newWidth <= 0 || newHeight <= 0) return {};
    // Same size returns a copy of this image.
    if (newWidth == width && newHeight == height) return *this;
    RgbImage out(newWidth, newHeight);
    const double sx = static_cast<double>(width) / newWidth;
    const double sy = static_cast<double>(height) / newHeight;
    // Only when both axes shrink or stay does averaging apply; if either grows, bilinear is used
    // on both axes.
    if (sx >= 1 && sy >= 1) {
        // Shrinking: average every source pixel whose centre falls in the target pixel's area.
        for (int y = 0; y < newHeight; ++y) {
            const int ya = static_cast<int>(y * sy);
            // Each target row covers at least one source row; e.g. 10 rows to 3: sy is 3.33,
            // giving source rows 0–3, 3–6 and 6–10.
            const int yb = std::max(ya + 1, std::min(height, static_cast<int>((y + 1) * sy)));
            for (int x = 0; x < newWidth; ++x) {
                const int xa = static_cast<int>(x * sx);
                const int xb = std::max(xa + 1, std::min(width, static_cast<int>((x + 1) * sx)));
                unsigned sum[3] = {0, 0, 0};
                for (int v = ya; v < yb; ++v) {
                    const std::uint8_t* p = pixel(xa, v);
                    for (int u = xa; u < xb; ++u, p += 3) {
                        sum[0] += p[0];
                        sum[1] += p[1];
                        sum[2] += p[2];
                    }
                }
                const unsigned n = static_cast<unsigned>((yb - ya) * (xb - xa));
                std::uint8_t* o = out.pixel(x, y);
                // Adding n / 2 rounds to nearest, e.g. sum 5 over 2 pixels gives 3.
                for (int c = 0; c < 3; ++c) o[c] = static_cast<std::uint8_t>((sum[c] + n / 2) / n);
            }
        }
        return out;
    }
    for (int y = 0; y < newHeight; ++y) {
        // Aligns pixel centres; e.g. 2 rows to 4: sy 0.5, target row 1 samples 0.25, rows 0 and 3
        // clamp to 0 and 1.
        const double fy = std::clamp((y + 0.5) * sy - 0.5, 0.0, static_cast<double>(height - 1));
        const int y0 = static_cast<int>(fy);
        // At the last row y1 equals y0, so edges repeat instead of reading past the image.
        const int y1 = std::min(y0 + 1, height - 1);
        const double wy = fy - y0;
        for (int x = 0; x < newWidth; ++x) {
            const double fx = std::clamp((x + 0.5) * sx - 0.5, 0.0, static_cast<double>(width - 1));
            const int x0 = static_cast<int>(fx);
            const int x1 = std::min(x0 + 1, width - 1);
            const double wx = fx - x0;
            std::uint8_t* o = out.pixel(x, y);
            for (int c = 0; c < 3; ++c) {
                const double top = pixel(x0, y0)[c] * (1 - wx) + pixel(x1, y0)[c] * wx;
                const double bottom = pixel(x0, y1)[c] * (1 - wx) + pixel(x1, y1)[c] * wx;
                o[c] = static_cast<std::uint8_t>(std::lround(top * (1 - wy) + bottom * wy));
            }
        }
    }
    return out;
}

}  // namespace orvane::vision
