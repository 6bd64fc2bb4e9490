#include "selftest/GateSuite.h"
#include "selftest/SelfTestSuites.h"

#include <algorithm>
#include <stdexcept>

namespace orvane::selftest {

void productionSuite(Reporter& reporter, const std::filesystem::path& root, const ShootSession& demoShoot) {
    const auto hero = std::ranges::find_if(demoShoot.clips, [](const VideoClip& clip) {
        return clip.fileName.find("TAKE4_HERO") != std::string::npos;
    });
    if (hero == demoShoot.clips.end()) throw std::runtime_error("The demo shoot has no hero take.");
    gateSuite(*hero, root, reporter.adapter());
}

}  // namespace orvane::selftest
