#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "model/NLEExportOptions.h"
#include "model/RoughPlan.h"
#include "model/RoughSettings.h"
#include "model/ShootSession.h"
#include "model/VideoClip.h"

// The automatic multi-camera rough cut: which clips and cameras take part.
namespace orvane::RoughCut {

// Analysed, not garbage, with a finite positive rate and duration.
bool isUsable(const VideoClip& clip);

// The card name, or card name " / " camera label when the two differ.
std::string cameraName(const VideoClip& clip);

// Words, a talent line, an interview bin or more than a fifth of speech.
bool bearsSpeech(const VideoClip& clip);

// Names of the cameras of the usable clips, each once: A cameras first, then by weight (3 per
// speech-bearing clip, 1 more per interview), then by text.
std::vector<std::string> cameras(const ShootSession& shoot);

// A second-camera clip and where its first frame lies on a primary clip, in seconds (negative when
// it started earlier).
struct Angle {
    VideoClip clip{};
    double offset = 0;
    friend bool operator==(const Angle&, const Angle&) = default;
};

// What the rough cut asks of the media layer. Each may throw; a failure counts as no answer.
struct Media {
    // The embedded timecode of a file as seconds, and its label; nothing without a timecode track.
    std::function<std::optional<std::pair<double, std::string>>(const Url& url)> timecode;
    // The sound envelope of a whole file.
    std::function<std::vector<float>(const Url& url)> envelope;
};

// The media layer's answers.
Media mediaLayer();

// For each primary clip, the secondary clips that ran at the same time: by an approved recorder
// match, else by embedded timecode (also across midnight), else by a clear waveform match. A
// primary clip without angles has no entry. Throws orvane::Cancelled once `cancelled` says so.
std::map<Uuid, std::vector<Angle>> synchronized(const std::vector<VideoClip>& primary,
                                                const std::vector<VideoClip>& secondary, const ShootSession& shoot,
                                                const std::function<bool()>& cancelled = {},
                                                const Media& media = mediaLayer());

// Half-open ranges [from, to) of source seconds in which the clip speaks, inside its clean window
// (or its preferred roll takes) and before the first crew remark.
std::vector<std::pair<double, double>> speechRanges(const VideoClip& clip);

// Lays the dialogue clips end to end on lane 1 and covers windows of it with B-roll (lane 3), a
// second angle or a punch-in (lane 2). Throws orvane::Error.
RoughPlan assemble(const std::vector<VideoClip>& dialogue, const std::vector<VideoClip>& candidates,
                   const std::map<Uuid, std::vector<Angle>>& angles, const RoughSettings& settings,
                   const NLEExportOptions& options);

// The whole rough cut of a shoot, every edit's clip stamped with its source timecode. Throws
// orvane::Error, or orvane::Cancelled once `cancelled` says so.
RoughPlan make(const ShootSession& shoot, const RoughSettings& settings, const NLEExportOptions& options,
               const std::function<bool()>& cancelled = {}, const Media& media = mediaLayer());

}  // namespace orvane::RoughCut
