#pragma once

#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "platform/core/Record.h"

namespace orvane {

// The visual labels seen at one moment of a clip, for shot search.
struct ShotMoment {
    double second = 0;
    std::vector<std::string> labels{};

    static constexpr std::string_view recordName = "ShotMoment";
    static constexpr auto fields() {
        return std::tuple{
            field("second", &ShotMoment::second),
            field("labels", &ShotMoment::labels),
        };
    }
    friend bool operator==(const ShotMoment& a, const ShotMoment& b) { return sameFields(a, b); }
};

}  // namespace orvane
