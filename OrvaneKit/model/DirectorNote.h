/*
 * Defines the director-note record. `fields()` pairs each member with its stored name for the
 * record layer, and equality goes through `sameFields`.
 */
#pragma once

#include <string>
#include <string_view>
#include <tuple>

#include "platform/core/Record.h"
#include "platform/core/Uuid.h"

namespace orvane {

// A timed note on a clip, possibly marking a circled take.
struct DirectorNote {
    Uuid id{};
    // Clip time of the note; the generated slate-clap note puts the clap time here.
    double second = 0;
    std::string text{};
    // Set when the note marks a circled take.
    bool circled = false;

    static constexpr std::string_view recordName = "DirectorNote";
    static constexpr auto fields() {
        return std::tuple{
            field("id", &DirectorNote::id),
            field("second", &DirectorNote::second),
            field("text", &DirectorNote::text),
            field("circled", &DirectorNote::circled),
        };
    }
    friend bool operator==(const DirectorNote& a, const DirectorNote& b) { return sameFields(a, b); }
};

}  // namespace orvane
