#pragma once

#include "model/NLEExportOptions.h"

namespace orvane::selftest {

// The export the checks read back: every option on, no handles, a 3840×2160 sequence at `fps`.
// Spelled out rather than taken from the defaults, so a changed default does not change the checks.
inline NLEExportOptions uhdExport(double fps = 23.976) {
    return {.trimToCleanInOut = true,
            .stackAlternatesOnUpperTracks = true,
            .includeGarbageInRejectBin = true,
            .includeCrewCommentMarkers = true,
            .sequenceFPS = fps,
            .handleFrames = 0,
            .sequenceWidth = 3840,
            .sequenceHeight = 2160};
}

}  // namespace orvane::selftest
