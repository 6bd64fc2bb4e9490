#pragma once

#include <string>
#include <vector>

#include "export/AssemblyPlan.h"
#include "model/NLEExportOptions.h"
#include "model/ShootSession.h"
#include "model/VideoClip.h"

namespace orvane::NLEProjectExporter {

// The FCPXML 1.10 document of an export: assets, browser clips with keywords, ratings and markers,
// people collections, and the best-take sequence with alternates connected above.
std::string renderFCPXML(const ShootSession& session, const std::vector<VideoClip>& clips, const AssemblyPlan& plan,
                         const NLEExportOptions& options);

// The xmeml version 4 document of an export: numbered bins of master clips, a People bin, then the
// best-take sequence with alternates on the tracks above.
std::string renderPremiereXMEML(const ShootSession& session, const std::vector<VideoClip>& clips,
                                const AssemblyPlan& plan, const NLEExportOptions& options);

// A clip marked best, or ranked first among its takes.
inline bool isBest(const VideoClip& clip) { return clip.decision == CullDecision::bestTake || clip.takeRank == 1; }

// "Close-Up | Score 81/100 | Flags: Shaky / Unstable | xxHash64:…"
std::string buildLogNote(const VideoClip& clip);

}  // namespace orvane::NLEProjectExporter
