#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>

#include "platform/core/Record.h"
#include "platform/core/Uuid.h"

namespace orvane {

// One delivery found inside a long continuous roll; times in seconds of clip time.
struct RollTake {
    Uuid id{};
    double start = 0;
    double end = 0;
    // The take's transcript words joined with single spaces.
    std::string text{};
    // Deliveries that say the same thing share a group, numbered from 0.
    std::int64_t group = 0;
    double score = 0;
    // The best-scored take of its group.
    bool preferred = false;

    static constexpr std::string_view recordName = "RollTake";
    static constexpr auto fields() {
        return std::tuple{
            field("id", &RollTake::id),
            field("start", &RollTake::start),
            field("end", &RollTake::end),
            field("text", &RollTake::text),
            field("group", &RollTake::group),
            field("score", &RollTake::score),
            field("preferred", &RollTake::preferred),
        };
    }
    friend bool operator==(const RollTake& a, const RollTake& b) { return sameFields(a, b); }
};

}  // namespace orvane
