#pragma once

#include "model/VideoClip.h"

namespace orvane {

// The analyses whose result lands on a clip that may have changed while they ran.
enum class ClipAnalysis {
    // The source measured again: size, rate, picture and sound gates, hum, sound issue.
    sourceCheck,
    // A continuous roll: its rate, takes, sound alerts, hum and sound issue.
    roll,
    // The whole clip analysed afresh: everything but what the user and the desk gave it.
    full,
};

// The clip as it stands now with the fields `kind` owns taken from its result; the rest of the clip
// stays as it is now.
VideoClip mergedAnalysis(const VideoClip& now, const VideoClip& result, ClipAnalysis kind);

}  // namespace orvane
