/*
 * Holds one take's score as its parts, a crew bonus, a total and a text rationale. fields() names
 * every member for generic record handling, and equality compares through sameFields.
 */
#pragma once

#include <string>
#include <string_view>
#include <tuple>

#include "platform/core/Record.h"

namespace orvane {

// The score of a take among its retakes: six parts, the crew bonus (-18 to 18), the total (0 to 100)
// and a one-line rationale of phrases joined by " · ".
struct TakeScoreBreakdown {
    double vocalConfidence = 0;
    double deliveryFluency = 0;
    double lineCompleteness = 0;
    double eyeLineStability = 0;
    double facialEnergy = 0;
    double technicalQuality = 0;
    // Unlike the six parts, this can be negative.
    double crewReactionBonus = 0;
    double totalScore = 0;
    std::string rationale{};

    static constexpr std::string_view recordName = "TakeScoreBreakdown";
    // The name texts are what record code sees; keep this list in step with the members above.
    static constexpr auto fields() {
        return std::tuple{
            field("vocalConfidence", &TakeScoreBreakdown::vocalConfidence),
            field("deliveryFluency", &TakeScoreBreakdown::deliveryFluency),
            field("lineCompleteness", &TakeScoreBreakdown::lineCompleteness),
            field("eyeLineStability", &TakeScoreBreakdown::eyeLineStability),
            field("facialEnergy", &TakeScoreBreakdown::facialEnergy),
            field("technicalQuality", &TakeScoreBreakdown::technicalQuality),
            field("crewReactionBonus", &TakeScoreBreakdown::crewReactionBonus),
            field("totalScore", &TakeScoreBreakdown::totalScore),
            field("rationale", &TakeScoreBreakdown::rationale),
        };
    }
    friend bool operator==(const TakeScoreBreakdown& a, const TakeScoreBreakdown& b) { return sameFields(a, b); }
};

}  // namespace orvane
