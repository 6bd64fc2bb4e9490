/*
 * Holds a project's export settings together with their defaults. `fields()` gives each member the
 * name it is stored under, so renaming one of those strings changes the keys in saved presets.
 */
#pragma once

#include <cstdint>
#include <string_view>
#include <tuple>

#include "platform/core/Record.h"

namespace orvane {

// How a project is exported; stored inside saved presets.
struct NLEExportOptions {
    bool trimToCleanInOut = true;
    bool stackAlternatesOnUpperTracks = true;
    bool includeGarbageInRejectBin = true;
    bool includeCrewCommentMarkers = true;
    // The default sequence rate, which is a fractional rate and not a whole 24.
    double sequenceFPS = 23.976;
    // Defaults to no handle frames.
    std::int64_t handleFrames = 0;
    // Default sequence size is 3840 by 2160.
    std::int64_t sequenceWidth = 3840;
    std::int64_t sequenceHeight = 2160;

    static constexpr std::string_view recordName = "NLEExportOptions";
    static constexpr auto fields() {
        return std::tuple{
            field("trimToCleanInOut", &NLEExportOptions::trimToCleanInOut),
            field("stackAlternatesOnUpperTracks", &NLEExportOptions::stackAlternatesOnUpperTracks),
            field("includeGarbageInRejectBin", &NLEExportOptions::includeGarbageInRejectBin),
            field("includeCrewCommentMarkers", &NLEExportOptions::includeCrewCommentMarkers),
            field("sequenceFPS", &NLEExportOptions::sequenceFPS),
            field("handleFrames", &NLEExportOptions::handleFrames),
            field("sequenceWidth", &NLEExportOptions::sequenceWidth),
            field("sequenceHeight", &NLEExportOptions::sequenceHeight),
        };
    }
    // Equality is delegated to `sameFields`, the same helper the other records here use.
    friend bool operator==(const NLEExportOptions& a, const NLEExportOptions& b) { return sameFields(a, b); }
};

}  // namespace orvane
