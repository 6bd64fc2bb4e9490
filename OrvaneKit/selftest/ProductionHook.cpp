/*
 * Runs the production self-test steps against a demo shoot. It finds the hero take, writes a small
 * timecoded movie below `root`, and hands a cleaned copy of the hero to the sub-suites. It then
 * runs the gate and roll suites, and finally the dailies suite on a two-camera shoot built from
 * the hero and a second take. A missing marked clip ends the run with an exception.
 */
#include "platform/core/Date.h"
#include "platform/core/Uuid.h"
#include "selftest/DailiesSuite.h"
#include "selftest/GateSuite.h"
#include "selftest/ProductionSubSuites.h"
#include "platform/media/MovieWriter.h"
#include "selftest/RecorderWave.h"
#include "selftest/SelfTestSuites.h"
#include "soundalign/ProductionSync.h"

#include <algorithm>
#include <iostream>
#include <stdexcept>
#include <string_view>

namespace orvane::selftest {

namespace {

// Returns the first clip whose file name contains `mark`; the result is a reference into `shoot`,
// so `shoot` must outlive it.
const VideoClip& clipMarked(const ShootSession& shoot, std::string_view mark) {
    const auto clip = std::ranges::find_if(shoot.clips, [&](const VideoClip& c) { return c.fileName.find(mark) != std::string::npos; });
    if (clip == shoot.clips.end()) throw std::runtime_error("The demo shoot has no clip named with " + std::string(mark) + ".");
    return *clip;
}

// Two cameras synced to one field recorder that carries the hero's own sound: the hero half a
// second into the recording, the second take, never analysed, a quarter second in.
ShootSession twoCameraShoot(const ShootSession& demoShoot, const VideoClip& hero, const std::filesystem::path& root) {
    const std::filesystem::path recorder = root / "Field recorder.wav";
    writeRecorderWave(recorder, ProductionSync::envelope(hero.playbackURL(), 0, std::nullopt));
    VideoClip copyOnly = clipMarked(demoShoot, "TAKE2");
    // A zero fps and duration together with analysisPending mark the second take as not yet
    // analysed.
    copyOnly.fps = 0;
    copyOnly.duration = 0;
    copyOnly.analysisPending = true;
    const Url recorderURL = Url::fileURL(recorder.string());
    ShootSession shoot;
    shoot.id = Uuid::random();
    shoot.name = "Two camera sync";
    shoot.createdAt = Date::now();
    shoot.recorderFiles = std::vector{recorderURL};
    shoot.syncMatches = std::vector<SyncMatch>{
        {.clipID = hero.id, .recorder = recorderURL, .offset = 0.5, .method = "Waveform", .score = 1, .approved = true},
        {.clipID = copyOnly.id, .recorder = recorderURL, .offset = 0.25, .method = "Waveform", .score = 1, .approved = true}};
    shoot.clips = {hero, copyOnly};
    return shoot;
}

}  // namespace

void productionSuite(Reporter& reporter, const std::filesystem::path& root, const ShootSession& demoShoot) {
    const VideoClip& hero = clipMarked(demoShoot, "TAKE4_HERO");
    // Until the production suite writes its timed movie: a stand-in with the same start timecode.
    std::filesystem::create_directories(root / "TimedRoll");
    // A 48-frame, 64 × 36 movie carrying the start timecode that the sub-suites read from this
    // file.
    media::VideoTrackRecipe timed{.width = 64, .height = 36, .frameCount = 48};
    timed.timecode = "01:00:00:12";
    media::writeMovie(root / "TimedRoll" / "Camera B.mov", {.video = timed});
    VideoClip clean = hero;
    // The same clean-up that the coverage checks apply to the hero: no flags, the interviews bin,
    // a keep decision and no clipped timestamps.
    clean.flags.clear();
    clean.bin = ShotBin::interviews;
    clean.decision = CullDecision::keep;
    clean.audio.clippedTimestamps.clear();
    peopleSuite(reporter, root, demoShoot, clean, root / "TimedRoll" / "Camera B.mov");
    cameraSyncChecks(reporter, root, demoShoot, clean, root / "TimedRoll" / "Camera B.mov");
    gateSuite(hero, root, reporter.adapter());
    rollSuite(reporter, root, demoShoot, clean);
    // The dailies suite gets the two-camera shoot rather than the demo shoot, and writes its text
    // report to standard output.
    dailiesSuite(twoCameraShoot(demoShoot, hero, root), hero, root, reporter.adapter(), reporter, std::cout);
}

}  // namespace orvane::selftest
