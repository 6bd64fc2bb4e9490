#pragma once

#include <optional>
#include <string>
#include <vector>

#include "model/HumFinding.h"
#include "model/VideoClip.h"
#include "platform/core/Url.h"

// The shoot's warning lines: cameras whose measured format differs from the reference camera,
// recorded rates off the project rate, mains hum, incomplete sound scans and every gate alert; and
// the re-measuring of a clip's source. Only recorderItems and inspectSource decode media.
namespace orvane::ShootWarnings {

// One line per measured clip of a non-reference camera whose rate or picture size differs from the
// reference clip.
std::vector<std::string> cameraFormats(const std::vector<VideoClip>& clips);

// Every warning line of the clips that are not waiting for analysis: format lines first, then each
// clip's rate, hum, sound issue, picture alerts and sound alerts.
std::vector<std::string> items(const std::vector<VideoClip>& clips, double target);

// "23.976 fps recorded · project 24 fps" when the rates differ by more than the tolerance.
std::optional<std::string> rate(double recorded, double target);

// "Possible 50 Hz mic hum at 12.5s", the second in the user's number format.
std::string describe(const HumFinding& hum);

// One line per sound alert of each recorder file, or one "Audio check incomplete" line for a file
// that cannot be scanned. Files are scanned one after another.
std::vector<std::string> recorderItems(const std::vector<Url>& urls);

// Probes the file again for size and rate, runs the picture and sound checks and stores what they
// found in the clip; a failed sound scan becomes the clip's audio issue.
void inspectSource(VideoClip& clip, const Url& url);

}  // namespace orvane::ShootWarnings
