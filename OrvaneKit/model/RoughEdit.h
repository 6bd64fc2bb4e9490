#pragma once

#include <cstdint>

#include "model/VideoClip.h"

namespace orvane {

// One edit of a rough cut on its timeline.
struct RoughEdit {
    VideoClip clip{};
    // Timeline frame at the sequence rate.
    std::int64_t start = 0;
    // Frames at the sequence rate.
    std::int64_t length = 0;
    // Seconds into the clip where the edit begins.
    double source = 0;
    // 1 the main dialogue camera, 2 a second angle or a punch-in, 3 B-roll.
    int lane = 1;
    // A punch-in on the clip itself.
    bool punch = false;

    friend bool operator==(const RoughEdit&, const RoughEdit&) = default;
};

}  // namespace orvane
