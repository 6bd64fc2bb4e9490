#pragma once

#include <filesystem>
#include <vector>

#include "analysis/RollAudio.h"
#include "model/RollTake.h"
#include "model/ShootSession.h"
#include "model/VideoClip.h"

// Takes inside one continuous roll: the deliveries found from the transcript words and the roll's
// levels, the sound check that stores them in the clip, and a shoot with one clip per take.
namespace orvane::RollSplitter {

// The deliveries of the roll in time order, grouped by what they say, each group's best marked
// preferred. Pure; never fails.
std::vector<RollTake> detect(const VideoClip& clip, const RollAudio& audio);

// Runs the sound check over `file` and stores its alerts, takes and hum in the clip; a failed scan
// clears them and sets the clip's audio issue. Never throws.
void inspect(VideoClip& clip, const std::filesystem::path& file);

// A new shoot with one clip per take, passage by passage, hero first. Throws orvane::Error
// (Orvane.Offload, code 8) with fewer than two takes or a take outside the roll.
ShootSession assembly(const VideoClip& source, const std::vector<RollTake>& takes);

}  // namespace orvane::RollSplitter
