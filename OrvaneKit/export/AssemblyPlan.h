#pragma once

#include <string>
#include <vector>

#include "model/NLEExportOptions.h"
#include "model/ShootSession.h"
#include "model/VideoClip.h"

namespace orvane::NLEProjectExporter {

// One position of the sequence: the best take on track 1 and the takes stacked above it.
struct TimelineSlot {
    std::string label{};
    VideoClip hero{};
    std::vector<VideoClip> alternates{};
};

struct AssemblyPlan {
    std::vector<TimelineSlot> slots{};
};

// Take groups first, in stored order, then the kept clips outside every group by bin and date.
AssemblyPlan buildAssemblyPlan(const ShootSession& session, const NLEExportOptions& options);

}  // namespace orvane::NLEProjectExporter
