#pragma once

#include "model/VideoClip.h"

#include <filesystem>

namespace orvane::selftest {

// A camera movie that hears a scratch track: the hero take's picture from its start and the
// scratch WAV's sound from `trim` seconds, both 3.5 − `trim` seconds long, copied without
// re-encoding into a QuickTime movie at `file` with no timecode track. Returns a copy of the hero
// take with a new id that plays the new movie, lasting 3.5 − `trim` seconds. Throws "Missing scratch
// fixture media." when the hero take has no picture or the WAV no sound, else the writer's error.
VideoClip writeScratchCameraMovie(const VideoClip& hero, const std::filesystem::path& scratchWave, double trim,
                                  const std::filesystem::path& file);

}  // namespace orvane::selftest
