#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/RoughEdit.h"

namespace orvane {

// An assembled rough cut: its edits in plan order and what the assembly noticed on the way.
struct RoughPlan {
    std::vector<RoughEdit> edits{};
    std::vector<std::string> notes{};

    // End frame of the last lane-1 edit in list order; 0 without one.
    std::int64_t duration() const noexcept {
        for (auto it = edits.rbegin(); it != edits.rend(); ++it)
            if (it->lane == 1) return it->start + it->length;
        return 0;
    }

    friend bool operator==(const RoughPlan&, const RoughPlan&) = default;
};

}  // namespace orvane
