#pragma once

#include <optional>
#include <string>
#include <vector>

#include "model/ScriptLine.h"
#include "model/VideoClip.h"
#include "platform/core/Uuid.h"

namespace orvane::ProductionMedia {

// Whether a usable take covers a script line, and which take to look at.
struct Coverage {
    // "Covered", "Needs review", "No match yet" or "Pickup".
    std::string status{};
    std::optional<VideoClip> clip{};
    // Where the line sits in that clip.
    double second = 0;
    std::string reason{};
    // Every candidate clip, best first.
    std::vector<Uuid> candidates{};
};

// Pure; clips still waiting for analysis never count.
Coverage coverage(const ScriptLine& line, const std::vector<VideoClip>& clips);

}  // namespace orvane::ProductionMedia
