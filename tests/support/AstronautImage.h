#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "platform/vision/ImageCodec.h"
#include "platform/vision/RgbImage.h"

namespace orvane::testing {

// The bundled 512 × 512 portrait; its face lies near (179, 83)-(266, 170).
inline const vision::RgbImage& astronaut() {
    static const vision::RgbImage image = [] {
        auto loaded = vision::readImageFile(ORVANE_SOURCE_DIR "/OrvaneKit/resources/Fixtures/astronaut.png");
        return loaded ? *loaded : vision::RgbImage{};
    }();
    return image;
}

// A 640 × 360 analysis frame over a busy background showing the portrait scaled so that its face
// box is `faceHeight` of the frame height, the face centred at (`cx`, `cy`) of the frame (top-left
// origin), mirrored when asked. Larger than the frame, the portrait is cut at its edges.
inline vision::RgbImage astronautFrame(double faceHeight, double cx, double cy, bool mirrored) {
    vision::RgbImage out(640, 360);
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x) {
            const auto v = static_cast<std::uint8_t>(70 + ((x / 13 + y / 13) % 2) * 20 + (x * 7 + y * 3) % 11);
            std::uint8_t* p = out.pixel(x, y);
            p[0] = v, p[1] = static_cast<std::uint8_t>(v - 5), p[2] = static_cast<std::uint8_t>(v - 15);
        }
    // The face box is about 88 pixels of the 512, centred near (222, 122).
    const double scale = faceHeight * out.height / 88.0;
    const int side = static_cast<int>(std::lround(512 * scale));
    const auto picture = astronaut().scaled(side, side);
    const double faceX = (mirrored ? 512 - 222 : 222) * scale;
    const int left = static_cast<int>(std::lround(cx * out.width - faceX));
    const int top = static_cast<int>(std::lround(cy * out.height - 122 * scale));
    for (int y = std::max(0, top); y < std::min(out.height, top + side); ++y)
        for (int x = std::max(0, left); x < std::min(out.width, left + side); ++x) {
            const int sx = mirrored ? side - 1 - (x - left) : x - left;
            std::copy_n(picture.pixel(sx, y - top), 3, out.pixel(x, y));
        }
    return out;
}

}  // namespace orvane::testing
