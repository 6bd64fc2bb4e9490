#pragma once

#include "model/ShootSession.h"
#include "model/VideoClip.h"

namespace orvane::selftest {

// The hero take the production suite hands its sub-suites: the demo shoot's first clip named with
// "TAKE4_HERO", edited into a clean delivery (no quality flags, bin Interviews, kept, no clipped
// sound). Throws "Missing production test takes." when the shoot has none.
VideoClip subSuiteHero(const ShootSession& demoShoot);

}  // namespace orvane::selftest
