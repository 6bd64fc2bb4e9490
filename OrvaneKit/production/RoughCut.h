#pragma once

#include <string>
#include <vector>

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

}  // namespace orvane::RoughCut
