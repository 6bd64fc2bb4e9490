/*
 * Runs the production self test as one Run object whose steps share state. findTakes copies three
 * marked takes. The coverage and offline checks adjust the hero and record the phrase start and
 * the preview file. The review steps add a catalog, a view model and a server, and the last step
 * runs the sub-suites and reopens the synced shoot. all() calls the steps in a fixed order, and
 * later steps read fields that earlier ones set. close() tears down the drop task, the main-loop
 * models, the HTTP session and the server.
 */
#include "selftest/ProductionSuite.h"

#include "model/CullDecision.h"
#include "model/ShotBin.h"
#include "platform/core/Error.h"
#include "platform/core/Date.h"
#include "platform/core/Uuid.h"
#include "platform/media/MediaInfo.h"
#include "production/ReviewMedia.h"
#include "production/ScriptCoverage.h"
#include "selftest/DailiesSuite.h"
#include "selftest/GateSuite.h"
#include "selftest/ProductionSubSuites.h"
#include "selftest/SelfTestSuites.h"
#include "words/ProductionMedia.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <string_view>
#include <thread>

namespace orvane::selftest {

void productionSuite(Reporter& reporter, const std::filesystem::path& root, const ShootSession& demoShoot) {
    production::Run run(reporter, root);
    run.all(demoShoot);
}

}  // namespace orvane::selftest

namespace orvane::selftest::production {

namespace {

constexpr const char* kPhrase = "engineered this cinema lens";
constexpr const char* kNoWords = "Missing word timestamps in test takes.";

// Returns a pointer into `shoot`, or null when no file name contains `mark`, so findTakes can look
// up all three takes before throwing a single error.
const VideoClip* firstMarked(const ShootSession& shoot, std::string_view mark) {
    const auto clip = std::ranges::find_if(shoot.clips, [&](const VideoClip& c) { return c.fileName.find(mark) != std::string::npos; });
    return clip == shoot.clips.end() ? nullptr : &*clip;
}

}  // namespace

Run::Run(Reporter& reporter, const fs::path& root) : reporter_(reporter), root_(root), check_(reporter.adapter()) {}

// A step that throws still reaches close() here, so the drop task and the server are stopped.
Run::~Run() { close(); }

void Run::onMain(const std::function<void()>& work) { reporter_.onMainLoop(work); }

void Run::close() noexcept {
    // closed_ makes the teardown run once, even though all() calls close() before the destructor
    // does.
    if (closed_) return;
    closed_ = true;
    // The drop's task may still be reading media: stop it and let it end before its model goes.
    if (dropWork_) {
        dropWork_->cancelAndWait();
        try {
            // Polls the main loop every 10 ms until the drop model reports its desk idle. Any
            // exception ends the wait quietly, so close() stays noexcept.
            for (bool busy = dropModel_ != nullptr; busy;) {
                onMain([&] { busy = dropModel_->deskBusy(); });
                if (busy) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        } catch (...) {
        }
    }
    // The controllers live on the main loop and leave there.
    try {
        // Both models are released on the main loop, before the session and the server are closed.
        onMain([&] {
            dropModel_.reset();
            model_.reset();
        });
    } catch (...) {
    }
    if (session_) session_->close();
    if (review_) review_->stop();
}

// coverageChecks sets pickupLine_ and heroPhraseStart_, and offlineChecks sets preview_.
// startReview creates reviewURL_, session_ and catalog_. phoneChecks reads all of these, so this
// order must hold.
void Run::all(const ShootSession& demoShoot) {
    findTakes(demoShoot);
    coverageChecks();
    offlineChecks();
    startReview();
    phoneChecks();
    waveformChecks();
    recorderChecks();
    timedRollCheck();
    multicamChecks();
    dropCheck();
    syncedExportChecks();
    subSuitesAndReopen(demoShoot);
    close();
}

void Run::findTakes(const ShootSession& demoShoot) {
    const VideoClip* hero = firstMarked(demoShoot, "TAKE4_HERO");
    const VideoClip* second = firstMarked(demoShoot, "TAKE2");
    const VideoClip* clipped = firstMarked(demoShoot, "TAKE3_CLIPPED");
    if (!hero || !second || !clipped) throw Error::failure("Missing production test takes.");
    hero_ = *hero;
    second_ = *second;
    clipped_ = *clipped;
}

void Run::coverageChecks() {
    const ScriptLine spoken{.id = Uuid::random(), .text = kPhrase, .shot = false};
    const auto heroRange = ProductionMedia::phrase(spoken.text, hero_);
    const auto secondRange = ProductionMedia::phrase(spoken.text, second_);
    if (!heroRange || !secondRange) throw Error::failure(kNoWords);
    // Kept for the phone checks, which place the kept note at this second.
    heroPhraseStart_ = heroRange->first;

    check_("Take comparison seeks each file to its own word boundaries",
           heroRange->first < heroRange->second && heroRange->first != secondRange->first);
    check_("Crew praise is excluded from spoken-line coverage", !ProductionMedia::phrase("that one was great", hero_));

    const ScriptLine missing{.id = Uuid::random(), .text = "Nothing on this script matches", .shot = false};
    const auto missingCoverage = ProductionMedia::coverage(missing, {hero_});
    const auto clippedRange = ProductionMedia::phrase(spoken.text, clipped_);
    if (!clippedRange) throw Error::failure(kNoWords);
    // Marks a moment 0.05 s into the phrase: a phrase starting at 1.20 s gives 1.25 s, and
    // coverage must report exactly that moment as the one to play.
    const double clippedMoment = clippedRange->first + 0.05;
    clipped_.audio.clippedTimestamps = {clippedMoment};
    const auto clippedCoverage = ProductionMedia::coverage(spoken, {clipped_});
    check_("Coverage distinguishes missing dialogue and plays the clipped moment",
           missingCoverage.status == "No match yet" && clippedCoverage.status == "Needs review" &&
               clippedCoverage.second == clippedMoment);

    pickupLine_ = spoken;
    pickupLine_.decision = "Pickup";
    pickupLine_.reviewedClipIDs = std::vector{clipped_.id};
    // The hero is cleaned here and stays clean for every later step, including the review shoot
    // and the sub-suites.
    hero_.flags.clear();
    hero_.bin = ShotBin::interviews;
    hero_.decision = CullDecision::keep;
    hero_.audio.clippedTimestamps.clear();
    const auto pickup = ProductionMedia::coverage(pickupLine_, {clipped_, hero_});
    check_("A new clean delivery clears a requested pickup",
           pickup.status == "Covered" && pickup.clip && pickup.clip->id == hero_.id);
}

void Run::offlineChecks() {
    const fs::path offline = root_ / "Offline";
    // The prepared moments are stored on hero_, so later steps carry them.
    const auto moments = ProductionMedia::prepare(hero_, offline);
    hero_.shotMoments = moments;

    VideoClip offlineHero = hero_;
    // Points the source at root_/RemovedCard and clears the copy and relink URLs, so playback gets
    // no original or copy URL to use.
    offlineHero.sourceURL = Url::fileURL((root_ / "RemovedCard" / "hero.mov").string());
    offlineHero.primaryCopyURL.reset();
    offlineHero.backupCopyURL.reset();
    offlineHero.relinkedURL.reset();
    const auto preview = ProductionMedia::playback(offlineHero, offline);
    if (!preview) throw Error::failure("Missing offline preview.");
    preview_ = *preview;
    // The preview counts as playable when probing finds at least one video track.
    const auto tracks = media::probeMedia(preview_).videoTracks.size();
    check_("Offline proxy plays after original media paths disappear",
           tracks >= 1 && !moments.empty() &&
               std::ranges::all_of(moments, [](const ShotMoment& m) { return std::isfinite(m.second); }));

    // Two labelled moments; only the one at 2 s carries the labels that the description and the
    // visual line should reach.
    offlineHero.shotMoments = std::vector<ShotMoment>{{.second = 0, .labels = {"interior"}},
                                                      {.second = 2, .labels = {"aerial", "ocean", "sunset", "wide"}}};
    const auto found = ProductionMedia::match("wide drone shot over water at sunset", offlineHero);
    check_("Description search finds the matching timestamp across visual synonyms", found && found->first.second == 2);

    const ScriptLine visual{.id = Uuid::random(), .text = "aerial ocean sunset", .shot = true};
    const auto visualCoverage = ProductionMedia::coverage(visual, {offlineHero});
    check_("A suggested visual match awaits operator review",
           visualCoverage.status == "Needs review" && visualCoverage.second == 2);
}

// The sub-suites get the cleaned hero_ and the timed movie. The dailies suite gets syncShoot_ as
// it stands at this point.
void Run::subSuitesAndReopen(const ShootSession& demoShoot) {
    const fs::path timed = root_ / "TimedRoll" / "Camera B.mov";
    peopleSuite(reporter_, root_, demoShoot, hero_, timed);
    cameraSyncChecks(reporter_, root_, demoShoot, hero_, timed);
    gateSuite(hero_, root_, check_);
    rollSuite(reporter_, root_, demoShoot, hero_);
    dailiesSuite(syncShoot_, hero_, root_, check_, reporter_, std::cout);

    // Saving and then reloading by id checks that the sync matches come back from the catalog
    // unchanged.
    catalog_->save(syncShoot_);
    const auto reopened = catalog_->loadShoot(syncShoot_.id);
    check_("Sync approvals and offsets reopen from the catalog",
           reopened && reopened->syncMatches && *reopened->syncMatches == *syncShoot_.syncMatches);
}

}  // namespace orvane::selftest::production
