#pragma once

#include "model/ShootSession.h"
#include "model/VideoClip.h"

#include <optional>

namespace orvane::selftest {

// The hero take a sub-suite works from: the one the production suite hands over, else the demo
// shoot's first clip named with "TAKE4_HERO" as analysed. Throws "Missing production test takes."
// when neither is there.
VideoClip subSuiteHero(const ShootSession& demoShoot, const std::optional<VideoClip>& handedOver);

}  // namespace orvane::selftest
