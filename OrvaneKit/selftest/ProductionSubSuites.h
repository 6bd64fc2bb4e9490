#pragma once

#include "model/ShootSession.h"
#include "model/VideoClip.h"
#include "selftest/SelfTestReporter.h"

#include <filesystem>
#include <optional>

// The suites the production suite runs in its last step, in this order: people and rough cut,
// then the camera sync checks that close it, then (after the gate suite) the roll suite; the
// dailies suite follows. Each reports through `reporter`, writes its fixtures below `root` and
// throws only for a set-up failure, which ends the production suite.
namespace orvane::selftest {

// `hero` is the production suite's hero take as its coverage checks left it (no flags, bin
// Interviews, decision keep); absent, the demo shoot's "TAKE4_HERO" clip as analysed.
// `timedMovie` is root/"TimedRoll"/"Camera B.mov": the hero's picture with a timecode track that
// starts at 01:00:00:12 at 24 frames per second, half a second after the field recorder's start.
void peopleSuite(Reporter& reporter, const std::filesystem::path& root, const ShootSession& demoShoot,
                 const std::optional<VideoClip>& hero = std::nullopt, const std::filesystem::path& timedMovie = {});

// Camera sync by embedded timecode (two clips of `timedMovie`) and by a shared scratch track:
// the people suite's last two checks, run by the production suite right after `peopleSuite`.
void cameraSyncChecks(Reporter& reporter, const std::filesystem::path& root, const ShootSession& demoShoot,
                      const std::optional<VideoClip>& hero = std::nullopt, const std::filesystem::path& timedMovie = {});

// The roll tools, run after the gate suite; `hero` as above.
void rollSuite(Reporter& reporter, const std::filesystem::path& root, const ShootSession& demoShoot,
               const std::optional<VideoClip>& hero = std::nullopt);

}  // namespace orvane::selftest
