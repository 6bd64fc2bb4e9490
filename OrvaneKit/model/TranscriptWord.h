/*
 * One recognised word of speech: its text, its timing in seconds from the clip's start, and its
 * confidence. fields() lists every member for Record's helpers, and equality is delegated to
 * sameFields over that list.
 */
#pragma once

#include <string>
#include <string_view>
#include <tuple>

#include "platform/core/Record.h"
#include "platform/core/Uuid.h"

namespace orvane {

// One recognised word of a clip's speech.
struct TranscriptWord {
    Uuid id{};
    std::string text{};
    // Seconds from the clip's start.
    double start = 0;
    double duration = 0;
    // 0 to 1.
    double confidence = 0;
    bool isFillerOrStumble = false;

    // This value is derived and not stored: start 2.5 with duration 0.4 gives 2.9. No rule keeps
    // duration non-negative.
    constexpr double end() const noexcept { return start + duration; }

    static constexpr std::string_view recordName = "TranscriptWord";
    static constexpr auto fields() {
        return std::tuple{
            field("id", &TranscriptWord::id),
            field("text", &TranscriptWord::text),
            field("start", &TranscriptWord::start),
            field("duration", &TranscriptWord::duration),
            field("confidence", &TranscriptWord::confidence),
            field("isFillerOrStumble", &TranscriptWord::isFillerOrStumble),
        };
    }
    friend bool operator==(const TranscriptWord& a, const TranscriptWord& b) { return sameFields(a, b); }
};

}  // namespace orvane
