#pragma once

#include "BenchSupport.h"
#include "platform/vision/ImageCodec.h"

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

}  // namespace bench
