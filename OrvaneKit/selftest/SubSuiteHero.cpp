/*
 * Returns the handed-over clip when present, else the first demo clip whose file name contains
 * TAKE4_HERO, throwing when neither exists.
 */
#include "selftest/SubSuiteHero.h"

#include "platform/core/Error.h"

#include <algorithm>

namespace orvane::selftest {

VideoClip subSuiteHero(const ShootSession& demoShoot, const std::optional<VideoClip>& handedOver) {
    if (handedOver) return *handedOver;
    const auto found = std::ranges::find_if(demoShoot.clips, [](const VideoClip& clip) {
        return clip.fileName.find("TAKE4_HERO") != std::string::npos;
    });
    if (found == demoShoot.clips.end()) throw Error::failure("Missing production test takes.");
    return *found;
}

}  // namespace orvane::selftest
