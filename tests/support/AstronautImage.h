#pragma once

#include <gtest/gtest.h>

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

}  // namespace orvane::testing
