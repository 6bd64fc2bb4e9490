/*
 * Runs two camera-to-camera sync checks through RoughCut with no recorder involved. In the first,
 * two clips playing one timed movie must line up at offset 0 through their shared embedded
 * timecode. In the second, two scratch movies made from one generated wave, the second at 0.5,
 * must line up within 25 ms from their sound alone.
 */
#include "platform/core/Date.h"
#include "production/RoughCut.h"
#include "selftest/ProductionSubSuites.h"
#include "selftest/RecorderWave.h"
#include "selftest/ScratchMovie.h"
#include "selftest/SubSuiteHero.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace orvane::selftest {
namespace fs = std::filesystem;

namespace {

// A shoot with only a fresh id, a name and a creation time, so synchronization sees no clips or
// matches of its own.
ShootSession bareShoot(std::string name) {
    ShootSession shoot;
    shoot.id = Uuid::random();
    shoot.name = std::move(name);
    shoot.createdAt = Date::now();
    return shoot;
}

// 3.6 s of scratch-track levels from a fixed linear congruential sequence: the same on every run.
std::vector<float> scratchEnvelope() {
    std::vector<float> values;
    values.reserve(360);
    std::uint32_t state = 76441;
    for (int i = 0; i < 360; ++i) {
        state = state * 1664525u + 1013904223u;
        // state >> 16 is 0 to 65535, so each level lies in [0.5, 3.77675].
        values.push_back(static_cast<float>(state >> 16) / 20000.0f + 0.5f);
    }
    return values;
}

}  // namespace

void cameraSyncChecks(Reporter& reporter, const fs::path& root, const ShootSession& demoShoot,
                      const std::optional<VideoClip>& handedOver, const fs::path& timedMovie) {
    const CheckFunction check = reporter.adapter();
    const VideoClip hero = subSuiteHero(demoShoot, handedOver);

    // Two cameras playing the same timed movie carry the same start timecode.
    const Url timed = Url::fileURL((timedMovie.empty() ? root / "TimedRoll" / "Camera B.mov" : timedMovie).string());
    VideoClip first = hero;
    first.primaryCopyURL = timed;
    // With relinkedURL dropped, the timed movie is the clip's only location.
    first.relinkedURL.reset();
    VideoClip second = first;
    // The copy keeps the same file and timecode and differs only by identity.
    second.id = Uuid::random();
    const auto clock = RoughCut::synchronized({first}, {second}, bareShoot("Clock fixture"));
    const auto clockAngles = clock.find(first.id);
    check("Rough cut synchronizes two camera clips directly using real embedded timecode",
          clockAngles != clock.end() && !clockAngles->second.empty() && clockAngles->second.front().offset == 0.0);

    const fs::path wave = root / "Scratch source.wav";
    writeRecorderWave(wave, scratchEnvelope());
    const VideoClip a = writeScratchCameraMovie(hero, wave, 0, root / "Scratch A.mov");
    const VideoClip b = writeScratchCameraMovie(hero, wave, 0.5, root / "Scratch B.mov");
    const auto scratch = RoughCut::synchronized({a}, {b}, bareShoot("Scratch fixture"));
    const auto scratchAngles = scratch.find(a.id);
    // An absent result becomes 9.5, far outside the 0.025 tolerance, so the check fails.
    const double x = scratchAngles != scratch.end() && !scratchAngles->second.empty() ? scratchAngles->second.front().offset - 0.5 : 9.5;
    check("Two camera movies sync at a half-second scratch offset without a recorder or timecode", std::abs(x) < 0.025);
}

}  // namespace orvane::selftest
