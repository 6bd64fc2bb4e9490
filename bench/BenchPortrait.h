#pragma once

#include "BenchSupport.h"
#include "platform/media/MovieWriter.h"
#include "platform/vision/ImageCodec.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <optional>

namespace bench {

// The face picture the analysis benches draw their clips from; says why when it cannot be read.
inline std::optional<orvane::vision::RgbImage> portrait() {
    std::filesystem::path path;
    try {
        path = fixture("OrvaneKit/resources/Fixtures/astronaut.png");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return std::nullopt;
    }
    auto image = orvane::vision::readImageFile(path);
    if (!image) std::fprintf(stderr, "cannot read %s\n", path.c_str());
    return image;
}

// The analysis benches' 1080p24 H.264 picture: `face` (1080 × 1080) drifting slowly across a
// textured background, one face about 190 pixels wide, and real work for the encoder and the decoder.
inline orvane::media::VideoTrackRecipe interviewPicture(const orvane::vision::RgbImage& face, double seconds) {
    orvane::media::VideoTrackRecipe v;
    v.codec = orvane::media::VideoCodec::h264;
    v.width = 1920;
    v.height = 1080;
    v.frameCount = static_cast<std::int64_t>(seconds * 24);
    v.draw = [&face](std::int64_t index, orvane::media::Image& frame) {
        const int offset = 300 + static_cast<int>(index % 480) / 2;
        for (int y = 0; y < frame.height; ++y) {
            std::uint8_t* row = frame.pixel(0, y);
            for (int x = 0; x < frame.width; ++x, row += 4) {
                const int fx = x - offset;
                if (fx >= 0 && fx < face.width) {
                    std::copy_n(face.pixel(fx, y), 3, row);
                } else {
                    const auto v8 = static_cast<std::uint8_t>(((x / 6) ^ (y / 6)) * 5 + index);
                    row[0] = v8, row[1] = static_cast<std::uint8_t>(v8 / 2), row[2] = 90;
                }
            }
        }
    };
    return v;
}

}  // namespace bench
