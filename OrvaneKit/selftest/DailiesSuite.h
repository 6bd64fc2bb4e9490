#pragma once

#include "model/ShootSession.h"
#include "model/VideoClip.h"
#include "selftest/SelfTestReporter.h"

#include <filesystem>
#include <ostream>

namespace orvane::selftest {

// The dailies suite: fifteen checks of slates, looks, burnt-in timecode, the screenplay and
// multicam exports, rendered dailies, the offline review sheet and the upload. `shoot` is a synced
// two-camera shoot (one reel of two cameras and a recorder) and `hero` its landscape hero take with
// sound and a thumbnail; nothing is changed in either. Files go to root/"Production dailies"; the
// upload's fixture service prints its mismatch lines on `out`. Throws when a step it relies on fails.
void dailiesSuite(const ShootSession& shoot, const VideoClip& hero, const std::filesystem::path& root,
                  const CheckFunction& check, Reporter& reporter, std::ostream& out);

}  // namespace orvane::selftest
