#pragma once

#include <string>
#include <string_view>
#include <tuple>

#include "model/CrewReactionSentiment.h"
#include "platform/core/Record.h"
#include "platform/core/Uuid.h"

namespace orvane {

// A crew remark heard in a clip, with the points it adds to the take's score.
struct CrewComment {
    Uuid id{};
    double timestamp = 0;
    std::string text{};
    CrewReactionSentiment sentiment = CrewReactionSentiment::positive;
    // Negative values take points away.
    double scoreDelta = 0;

    static constexpr std::string_view recordName = "CrewComment";
    static constexpr auto fields() {
        return std::tuple{
            field("id", &CrewComment::id),
            field("timestamp", &CrewComment::timestamp),
            field("text", &CrewComment::text),
            field("sentiment", &CrewComment::sentiment),
            field("scoreDelta", &CrewComment::scoreDelta),
        };
    }
    friend bool operator==(const CrewComment& a, const CrewComment& b) { return sameFields(a, b); }
};

}  // namespace orvane
