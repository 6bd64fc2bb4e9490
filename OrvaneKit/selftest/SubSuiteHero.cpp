#include "selftest/SubSuiteHero.h"

#include "offload/OffloadJob.h"

#include <algorithm>

namespace orvane::selftest {

VideoClip subSuiteHero(const ShootSession& demoShoot) {
    const auto found = std::ranges::find_if(demoShoot.clips, [](const VideoClip& clip) {
        return clip.fileName.find("TAKE4_HERO") != std::string::npos;
    });
    if (found == demoShoot.clips.end()) throw OffloadJob::failure("Missing production test takes.");
    VideoClip hero = *found;
    hero.flags.clear();
    hero.bin = ShotBin::interviews;
    hero.decision = CullDecision::keep;
    hero.audio.clippedTimestamps.clear();
    return hero;
}

}  // namespace orvane::selftest
