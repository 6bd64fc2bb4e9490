#pragma once

#include <cstdint>
#include <vector>

namespace orvane::vision {

// A rectangle in whole pixels, origin at the top left.
struct PixelRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    bool empty() const noexcept { return width <= 0 || height <= 0; }
    friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// 8-bit RGB pixels, rows from the top, three bytes per pixel and no padding.
struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels{};

    RgbImage() = default;
    RgbImage(int w, int h);

    bool empty() const noexcept { return width <= 0 || height <= 0; }
    const std::uint8_t* pixel(int x, int y) const noexcept { return pixels.data() + (static_cast<std::size_t>(y) * width + x) * 3; }
    std::uint8_t* pixel(int x, int y) noexcept { return pixels.data() + (static_cast<std::size_t>(y) * width + x) * 3; }

    // The part of the image inside `rect`, which is clipped to the image first; empty when nothing is left.
    RgbImage cropped(PixelRect rect) const;
    // The whole image resampled to the given size (area average when shrinking, bilinear when growing).
    RgbImage scaled(int newWidth, int newHeight) const;
};

}  // namespace orvane::vision
