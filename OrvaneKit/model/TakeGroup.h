#pragma once

#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "platform/core/Record.h"
#include "platform/core/Uuid.h"

namespace orvane {

// One group of retakes that speak the same line.
struct TakeGroup {
    Uuid id{};
    // "Line 01", "Line 02", ...
    std::string label{};
    std::string canonicalLine{};
    // Member clips, the hero take first.
    std::vector<Uuid> clipIDs{};
    Uuid heroClipID{};
    // Mean clean duration of the members, in seconds.
    double averageDuration = 0;
    bool hasCrewPraise = false;

    static constexpr std::string_view recordName = "TakeGroup";
    static constexpr auto fields() {
        return std::tuple{
            field("id", &TakeGroup::id),
            field("label", &TakeGroup::label),
            field("canonicalLine", &TakeGroup::canonicalLine),
            field("clipIDs", &TakeGroup::clipIDs),
            field("heroClipID", &TakeGroup::heroClipID),
            field("averageDuration", &TakeGroup::averageDuration),
            field("hasCrewPraise", &TakeGroup::hasCrewPraise),
        };
    }
    friend bool operator==(const TakeGroup& a, const TakeGroup& b) { return sameFields(a, b); }
};

}  // namespace orvane
