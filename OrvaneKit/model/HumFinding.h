#pragma once

#include <cstdint>
#include <string_view>
#include <tuple>

#include "platform/core/Record.h"

namespace orvane {

// Mains hum found in a clip's sound.
struct HumFinding {
    // 50 or 60.
    std::int64_t hz = 0;
    // Roll time at which the hum became persistent.
    double second = 0;

    static constexpr std::string_view recordName = "HumFinding";
    static constexpr auto fields() {
        return std::tuple{
            field("hz", &HumFinding::hz),
            field("second", &HumFinding::second),
        };
    }
    friend bool operator==(const HumFinding& a, const HumFinding& b) { return sameFields(a, b); }
};

}  // namespace orvane
