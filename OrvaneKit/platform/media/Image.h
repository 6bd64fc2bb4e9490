/*
 * Holds an RGBA picture as a plain value, made of its dimensions and a packed byte vector, with
 * helpers that build a solid colour picture and address one pixel.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvane::media {

// A picture in 8-bit RGBA, top row first, rows packed (width × 4 bytes each), alpha opaque.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba{};

    static Image filled(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
        Image image{width, height, {}};
        // The size_t casts keep width × height × 4 from overflowing int; a 2×3 image gets 24
        // bytes.
        image.rgba.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
        for (std::size_t i = 0; i < image.rgba.size(); i += 4) {
            image.rgba[i] = r;
            image.rgba[i + 1] = g;
            image.rgba[i + 2] = b;
            image.rgba[i + 3] = 255;
        }
        return image;
    }

    bool empty() const noexcept { return width <= 0 || height <= 0; }
    std::uint8_t* pixel(int x, int y) noexcept {
        // The offset is (y × width + x) × 4, so (2, 1) in a 4-wide image starts at byte 24; x and
        // y must lie inside the picture.
        return rgba.data() + (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 4;
    }
    const std::uint8_t* pixel(int x, int y) const noexcept {
        return rgba.data() + (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 4;
    }

    friend bool operator==(const Image&, const Image&) = default;
};

}  // namespace orvane::media
