/*
 * Tests the view model's actions on rolls already copied: verifying an existing copy, repairing a
 * roll, relinking moved media, running deferred analysis and showing per-card details. CopiedRolls
 * copies a three-file card onto both drives with OffloadEngine::offloadCard and catalogues a shoot
 * that marks every copy as verified. Each test damages or edits that state, answers the model's
 * folder choosers through `prompter`, lets the background work finish with serveUntilIdle, and
 * then compares the stored shoot, the open session, the report and the messages. Relinking and
 * Deferred swap one engine call for a scripted fake: a relink that matches the first two clips,
 * and a deferred analysis held at a gate.
 */
#include "app/OffloadController.h"
#include "catalog/CatalogFixtures.h"
#include "offload/CardOffload.h"
#include "platform/core/Error.h"
#include "platform/core/RecordJson.h"
#include "platform/fs/StagingFile.h"

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>

namespace orvane::app {
namespace {

using orvane::testing::catalogClip;
using orvane::testing::catalogShoot;
using orvane::testing::HeldCall;
using orvane::testing::OffloadController;
namespace fs = std::filesystem;

// A card of three small files copied for real onto both drives with their ASC MHL history, and
// the catalogued shoot that records them as verified.
class CopiedRolls : public OffloadController {
protected:
    // Each of the three files gets 20,000 random bytes from its own seed (1, 2 and 3), so their
    // checksums differ and a damaged or swapped file is caught.
    CopiedRolls() {
        for (int i = 1; i <= 3; ++i)
            orvane::testing::writeFile(card / ("C" + std::to_string(i) + ".mov"), orvane::testing::randomBytes(20'000, i));
        makeRolls();
    }

    // Copies the card anew onto empty drives; the shoot keeps its ids.
    void makeRolls() {
        // Both drives are emptied and recreated, so every call copies the card onto blank
        // destinations and the table test below can start each case from an undamaged roll.
        for (const auto& drive : {primary, backup}) {
            fs::remove_all(drive);
            fs::create_directories(drive);
        }
        const auto result = OffloadEngine::offloadCard(
            {.cardRoot = card,
             .cardName = "A001",
             .shootName = "Day 1",
             .primaryDestination = primary,
             .backupDestination = backup,
             .physicalDisk = [](const fs::path& p) -> std::optional<std::string> {
                 // Any path containing SHUTTLE is reported as disk3 and every other path as disk2.
                 return p.string().find("SHUTTLE") != std::string::npos ? "disk3" : "disk2";
             }});
        primaryRoll = result.primaryRoot;
        // backupRoot is dereferenced without a check, because a backup destination is always
        // passed in above.
        backupRoll = *result.backupRoot;
        std::vector<VideoClip> clips;
        for (const auto& record : result.records) {
            VideoClip clip = catalogClip(record.entry.relativePath);
            // On the constructor's call `shoot` is still empty, so each clip keeps the id
            // catalogClip gave it. On later calls the i-th record takes the i-th stored id, so the
            // stored shoot keeps its ids and a case can compare it with its earlier snapshot. This
            // relies on the records coming back in the same order every time.
            if (clips.size() < shoot.clips.size()) clip.id = shoot.clips[clips.size()].id;
            clip.relativeCardPath = record.entry.relativePath;
            clip.primaryCopyURL = urlOf(record.primaryURL);
            clip.backupCopyURL = urlOf(*record.backupURL);
            clip.xxHash64 = record.xxh64;
            clips.push_back(clip);
        }
        // The id is read before `shoot` is replaced. The first call draws a random id; every later
        // call reuses the old one, so stored() keeps loading the same catalogue entry.
        const Uuid id = shoot.clips.empty() ? Uuid::random() : shoot.id;
        shoot = catalogShoot("Day 1", clips);
        shoot.id = id;
        // A single card entry, marked safe, covering all three files; the verification cases check
        // that it turns unsafe once any primary copy loses its mark.
        shoot.cardVerifications = std::vector<CardVerification>{{.source = urlOf(card),
                                                                  .primary = urlOf(primaryRoll),
                                                                  .backup = urlOf(backupRoll),
                                                                  .files = 3,
                                                                  .safe = true,
                                                                  .reason = "Both copies verified."}};
        catalog.save(shoot);
    }

    // Looks a clip up by file name and throws when none matches, so a clip that went missing fails
    // the test rather than being read out of range.
    const VideoClip& clip(const ShootSession& s, const std::string& name) {
        for (const auto& c : s.clips)
            if (c.fileName == name) return c;
        throw std::runtime_error("no clip " + name);
    }
    // Dereferences the loaded shoot without a check, so it may only be called once `shoot` has
    // been catalogued, as makeRolls does.
    ShootSession stored() { return *catalog.loadShoot(shoot.id); }

    fs::path primaryRoll, backupRoll;
    ShootSession shoot;
};

TEST_F(CopiedRolls, VerifyingARollReportsAndWithdrawsOnlyWhatFailed) {
    // Returns the first .mhl file in the primary roll's ascmhl folder, or an empty path when there
    // is none.
    const auto manifest = [&] {
        for (const auto& item : fs::directory_iterator(primaryRoll / "ascmhl"))
            if (item.path().extension() == ".mhl") return item.path();
        return fs::path();
    };
    // An empty `report` means the model is expected to show no "Existing Copy Verification"
    // report; those cases are checked separately at the end of the loop.
    struct Case {
        const char* name;
        std::function<fs::path()> damage;  // gives the folder to verify
        std::vector<std::string> report;   // empty: no report
        std::set<std::string> unverified;  // clips whose primary copy loses its mark
        std::string reason;
    };
    // "<roll>" in these strings is replaced later by the primary roll's path, which is only known
    // at run time.
    const std::string later = "Later verification failed on ";
    const std::vector<Case> cases = {
        {"intact", [&] { return primaryRoll; },
         {"Verification passed", "<roll>", "Manifest chain intact", "3 files verified"}, {}, "Both copies verified."},
        {"one missing",
         [&] {
             fs::remove(primaryRoll / "C2.mov");
             return primaryRoll;
         },
         {"Verification failed", "<roll>", "Manifest chain intact", "2 files verified", "Missing · C2.mov"},
         {"C2.mov"}, later + "<roll>."},
        {"one damaged",
         [&] {
             orvane::testing::writeFile(primaryRoll / "C1.mov", orvane::testing::randomBytes(20'000, 99));
             return primaryRoll;
         },
         {"Verification failed", "<roll>", "Manifest chain intact", "2 files verified", "Checksum mismatch · C1.mov"},
         {"C1.mov"}, later + "<roll>."},
        {"a file no history lists",
         [&] {
             orvane::testing::writeFile(primaryRoll / "C4.mov", orvane::testing::randomBytes(100, 7));
             return primaryRoll;
         },
         {"Verification incomplete", "<roll>", "Manifest chain intact", "3 files verified",
          "Not in the ASC MHL history · C4.mov"},
         {}, "Both copies verified."},
        {"chain damaged",
         [&] {
             // Appending a single space changes the manifest's bytes while leaving every media
             // file intact, so only the chain check can fail. All three primary copies are then
             // expected to lose their mark.
             std::ofstream(manifest(), std::ios::app) << " ";
             return primaryRoll;
         },
         {}, {"C1.mov", "C2.mov", "C3.mov"}, later + "<roll>."},
        {"no history",
         [&] {
             // With the history gone nothing can be checked, so every primary copy loses its mark
             // and the reason and the error start with the no-chain message.
             fs::remove_all(primaryRoll / "ascmhl");
             return primaryRoll;
         },
         {}, {"C1.mov", "C2.mov", "C3.mov"}, "Verification incomplete: No ASC MHL chain found at "},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // Every case starts from freshly copied, intact rolls, so the damage done by one case
        // never carries into the next.
        makeRolls();
        dropModel();
        desktop.calls.clear();
        const fs::path roll = primaryRoll;
        // The snapshot is taken before the damage, so a case that withdraws nothing can require
        // the stored shoot to be unchanged.
        const ShootSession before = shoot;
        const fs::path folder = k.damage();

        // The verify action's folder chooser is answered with the folder that the case's damage
        // step returned.
        prompter.folders = {{folder}};
        model().verifyExistingCopy();
        // The busy label is set at once, before any background work is served.
        EXPECT_EQ(model().backgroundOperation(), "Verifying copy");
        serveUntilIdle();
        EXPECT_EQ(desktop.calls.size(), 1u);
        EXPECT_TRUE(desktop.held.empty());
        const auto after = stored();
        std::string reason = k.reason;
        // The 6-character placeholder is swapped for the roll path, turning "Later verification
        // failed on <roll>." into the same sentence ending in the path. starts_with is used
        // because the no-history reason continues after its prefix.
        if (const auto at = reason.find("<roll>"); at != std::string::npos) reason.replace(at, 6, roll.string());
        EXPECT_TRUE(after.cardVerifications->front().reason.starts_with(reason)) << after.cardVerifications->front().reason;
        // The card stays safe only when no clip lost its mark. A stray file that no history lists
        // makes the report say "incomplete" but keeps the card safe.
        EXPECT_EQ(after.cardVerifications->front().safe, k.unverified.empty());
        for (const auto& c : after.clips) {
            // Only the primary roll is checked, so backup copies keep their mark in every case.
            EXPECT_EQ(c.primaryVerified, !k.unverified.contains(c.fileName)) << c.fileName;
            EXPECT_TRUE(c.backupVerified) << c.fileName;
        }
        if (k.unverified.empty()) {
            // When nothing is withdrawn, the catalogue must hold exactly what it held before the
            // verification.
            EXPECT_EQ(after, before);
        }
        // These two cases have no report table: a damaged chain still produces a report, while a
        // missing history gives an error and no report.
        if (std::string(k.name) == "chain damaged") {
            ASSERT_TRUE(model().workflowReport());
            EXPECT_TRUE(model().workflowReport()->text.starts_with("Verification failed\n" + roll.string() +
                                                                   "\nManifest chain damaged\n"));
        } else if (std::string(k.name) == "no history") {
            EXPECT_FALSE(model().workflowReport());
            EXPECT_TRUE(model().errorMessage()->starts_with("No ASC MHL chain found at "));
        } else {
            ASSERT_TRUE(model().workflowReport()) << model().errorMessage().value_or("");
            EXPECT_EQ(model().workflowReport()->title, "Existing Copy Verification");
            std::string expected;
            for (auto line : k.report) {
                if (line == "<roll>") line = roll.string();
                // Report lines are joined with newlines and no trailing newline, matching the
                // model's text exactly.
                expected += (expected.empty() ? "" : "\n") + line;
            }
            EXPECT_EQ(model().workflowReport()->text, expected);
        }
    }
}

TEST_F(CopiedRolls, TheOpenShootKeepsAnEditWhoseSaveFailedWhenItsCopyIsWithdrawn) {
    // The reject never reached the catalog: the open shoot alone holds it.
    model().setSession(shoot);
    // The reject is made only in the open session, so the withdrawal has to start from the session
    // rather than from the catalogue to keep it.
    model().modifySession([](ShootSession& s) { s.clips[2].decision = CullDecision::reject; });
    // A placeholder live card, so the test can see that withdrawing a copy clears the live cards.
    model().setLiveCards({CardVerification{}});
    fs::remove(primaryRoll / "C2.mov");
    prompter.folders = {{primaryRoll}};
    model().verifyExistingCopy();
    serveUntilIdle();
    EXPECT_EQ(model().session().clips[2].decision, CullDecision::reject);
    EXPECT_FALSE(clip(model().session(), "C2.mov").primaryVerified);
    EXPECT_EQ(stored(), model().session());
    EXPECT_TRUE(model().liveCards().empty());
}

// Withdrawing a failed copy from every shoot that holds it: a shoot that cannot be read is named, and
// the others are still changed.
TEST_F(CopiedRolls, AShootThatCannotBeReadIsNamedWhenACopyIsWithdrawn) {
    // A second shoot with new ids for itself and its clips but the same copy locations, so it also
    // holds the copy that is about to fail.
    ShootSession other = shoot;
    other.id = Uuid::random();
    other.name = "Day 1 again";
    for (auto& c : other.clips) c.id = Uuid::random();
    catalog.save(other);
    ShootSession unreadable = catalogShoot("Unreadable", {catalogClip("U.mov")});
    catalog.save(unreadable);
    // The Unreadable row's JSON is overwritten with the other shoot's encoding. The withdrawal
    // must name that shoot and the database in its error, and still change both readable shoots.
    orvane::testing::RawDatabase(temp / "Catalog.sqlite")
        .execWithBlob("UPDATE shoots SET session_json = ? WHERE id = '" + unreadable.id.text() + "'", Json::encode(other));
    fs::remove(primaryRoll / "C2.mov");
    prompter.folders = {{primaryRoll}};
    model().verifyExistingCopy();
    serveUntilIdle();
    EXPECT_FALSE(clip(stored(), "C2.mov").primaryVerified);
    EXPECT_FALSE(clip(*catalog.openShoot(other.id), "C2.mov").primaryVerified);
    ASSERT_TRUE(model().errorMessage());
    EXPECT_TRUE(model().errorMessage()->starts_with("The shoot “Unreadable” of ")) << *model().errorMessage();
    EXPECT_NE(model().errorMessage()->find(catalog.databaseURL().string()), std::string::npos);
}

TEST_F(CopiedRolls, ARepairPlansConfirmsMendsAndRecordsTheRoll) {
    // Onto itself: the plan refuses after the destination was checked.
    prompter.folders = {{primaryRoll}, {primaryRoll}};
    model().repairRoll();
    serveUntilIdle();
    EXPECT_EQ(model().errorMessage(), "Choose separate source and destination rolls.");

    // Nothing to mend.
    prompter.folders = {{primaryRoll}, {backupRoll}};
    // The prompt log is cleared so the count below covers only this attempt.
    prompter.asked.clear();
    model().repairRoll();
    serveUntilIdle();
    EXPECT_EQ(model().statusBanner(), "All files on the destination already verify.");
    EXPECT_EQ(prompter.asked.size(), 2u);  // the two choosers, no confirmation

    // One file lost; the user declines: the failure stays recorded, nothing is said.
    model().setSession(shoot);
    // An unsaved rating in the open session, which must survive both the declined repair and the
    // confirmed one.
    model().modifySession([](ShootSession& s) { s.clips[0].starRating = 4; });
    fs::remove(primaryRoll / "C2.mov");
    model().setStatusBanner(std::nullopt);
    model().setErrorMessage(std::nullopt);
    prompter.folders = {{primaryRoll}, {backupRoll}};
    prompter.asked.clear();
    desktop.calls.clear();
    model().repairRoll();
    serveUntilIdle();
    ASSERT_EQ(prompter.asked.size(), 3u);
    // With the folders answered primary then backup, the confirmation names the backup as source
    // and the primary as destination, and lists the one file to repair.
    EXPECT_EQ(prompter.asked[2], "confirm: Repair 1 files? | Source: " + backupRoll.string() +
                                     "\nDestination: " + primaryRoll.string() + "\n\nC2.mov | Repair Files");
    EXPECT_FALSE(model().errorMessage() || model().statusBanner() || model().workflowReport());
    EXPECT_FALSE(fs::exists(primaryRoll / "C2.mov"));
    // Declining still records the failed verification on the card and withdraws the lost file's
    // mark.
    EXPECT_EQ(stored().cardVerifications->front().reason, "Failed verification before repair.");
    EXPECT_FALSE(clip(stored(), "C2.mov").primaryVerified);
    EXPECT_EQ(clip(model().session(), "C1.mov").starRating, 4);

    // Confirmed: the file is back and verified again; the card stays unsafe until both are checked.
    prompter.folders = {{primaryRoll}, {backupRoll}};
    // This time the confirmation is accepted.
    prompter.confirmations = {true};
    model().repairRoll();
    serveUntilIdle();
    ASSERT_TRUE(model().workflowReport()) << model().errorMessage().value_or("");
    EXPECT_EQ(model().workflowReport()->title, "Roll Verified");
    EXPECT_EQ(model().workflowReport()->text,
              "1 files repaired. The complete roll passed verification.\n" + primaryRoll.string());
    EXPECT_TRUE(fs::exists(primaryRoll / "C2.mov"));
    EXPECT_TRUE(clip(stored(), "C2.mov").primaryVerified);
    // Repairing the primary alone leaves the card unsafe until both copies have been checked
    // again.
    EXPECT_FALSE(stored().cardVerifications->front().safe);
    EXPECT_EQ(clip(model().session(), "C1.mov").starRating, 4);
    EXPECT_EQ(stored(), model().session());
    EXPECT_EQ(desktop.calls.size(), 2u);
    EXPECT_TRUE(desktop.held.empty());
    EXPECT_EQ(model().backgroundOperation(), std::nullopt);
}

// A repair stopped earlier left its staging file beside a file that verifies: the reference tool
// fails the roll for it, so the repair clears it, with nothing to confirm, and says so.
TEST_F(CopiedRolls, ARepairClearsAStagingFileAnEarlierRepairLeft) {
    // The staging name for C2.mov, placed beside a C2.mov that still verifies.
    const fs::path leftover = primaryRoll / FileSystem::StagingFile::nameFor("C2.mov");
    std::ofstream(leftover) << "half a copy";
    prompter.folders = {{primaryRoll}, {backupRoll}};
    model().repairRoll();
    serveUntilIdle();
    // Clearing the leftover repairs no file, so no confirmation is asked and the report reads "0
    // files repaired".
    EXPECT_EQ(prompter.asked.size(), 2u) << "the two choosers, no confirmation";
    ASSERT_TRUE(model().workflowReport()) << model().errorMessage().value_or("");
    EXPECT_EQ(model().workflowReport()->text,
              "0 files repaired. The complete roll passed verification.\n" + primaryRoll.string());
    EXPECT_FALSE(fs::exists(leftover));
    EXPECT_EQ(model().statusBanner(), std::nullopt);
}

TEST_F(CopiedRolls, BusyActionsDoNothingAndTheLabelEndsOnEveryPath) {
    // A busy label is set by hand, so each action finds the model already occupied.
    model().setBackgroundOperation(std::string("Backing up catalog"));
    prompter.folders = {{primaryRoll}};
    model().verifyExistingCopy();  // asks first, then sees the busy label
    model().repairRoll();
    model().relinkMedia(shoot.id);
    // Only the verify chooser was shown; repair and relink asked nothing at all, and the busy
    // label was left in place.
    EXPECT_EQ(prompter.asked, std::vector<std::string>{"folders: Verify Roll Folder"});
    EXPECT_EQ(model().backgroundOperation(), "Backing up catalog");
}

class Relinking : public CopiedRolls {
protected:
    Relinking() {
        // Records the searched folder and throws when `fails` is set. Otherwise it matches at most
        // the first two clips to files of the same name under that folder, so five clips give "2
        // of 5" matched and 3 unmatched.
        engines.relinkMatches = [this](const std::vector<VideoClip>& clips, const fs::path& under) {
            searched = under;
            if (fails) throw Error("Orvane.Relink", 1, "Cannot scan " + under.string() + ".");
            std::map<Uuid, Url> found;
            for (std::size_t i = 0; i < 2 && i < clips.size(); ++i)
                found[clips[i].id] = urlOf(under / clips[i].fileName);
            return found;
        };
    }
    fs::path searched;
    bool fails = false;
};

TEST_F(Relinking, MatchedClipsPointAtTheirNewHomeAndTheOpenShootKeepsItsEdits) {
    // Two more clips that are not on either roll bring the shoot to five clips.
    for (const char* name : {"C4.mov", "C5.mov"}) shoot.clips.push_back(catalogClip(name));
    catalog.save(shoot);
    model().setSession(shoot);
    // An edit made only in the open session; the relink must keep it.
    model().modifySession([](ShootSession& s) { s.clips[4].decision = CullDecision::keep; });
    const fs::path moved = temp / "Moved";
    prompter.folders = {{moved}};
    model().relinkMedia(shoot.id);
    EXPECT_EQ(model().backgroundOperation(), "Checking media checksums");
    serveUntilIdle();
    EXPECT_EQ(searched, moved);
    ASSERT_TRUE(model().workflowReport()) << model().errorMessage().value_or("");
    EXPECT_EQ(model().workflowReport()->title, "Relink Media");
    EXPECT_EQ(model().workflowReport()->text, "Day 1\n2 of 5 clips matched by checksum.\n3 unmatched or ambiguous.");
    // Clip 0 is among the two the fake matched; clip 2 is not, so it has no relinked location.
    EXPECT_EQ(model().session().clips[0].relinkedURL, urlOf(moved / "C1.mov"));
    EXPECT_EQ(model().session().clips[2].relinkedURL, std::nullopt);
    EXPECT_EQ(model().session().clips[4].decision, CullDecision::keep);
    EXPECT_EQ(stored(), model().session());
    EXPECT_TRUE(desktop.calls.empty());

    fails = true;
    prompter.folders = {{moved}};
    model().relinkMedia(shoot.id);
    serveUntilIdle();
    EXPECT_EQ(model().errorMessage(), "Cannot scan " + moved.string() + ".");

    prompter.asked.clear();
    // An id that is not in the catalogue stops the action before any chooser is shown.
    model().relinkMedia(Uuid::random());  // not catalogued: not even a chooser
    EXPECT_TRUE(prompter.asked.empty());
}

class Deferred : public OffloadController {
protected:
    Deferred() {
        // Runs on a background thread. It records the run under `mutex`, signals that it has been
        // entered, and spins until cancelled when `waitForStop` is set. It then waits at the gate
        // and ends in one of three ways: cancellation, the scripted failure, or the shoot with
        // every pending-analysis flag cleared.
        engines.analyzeDeferred = [this](const DeferredRun& run, const std::function<bool()>& isCancelled) {
            {
                std::lock_guard lock(mutex);
                runs.push_back(run);
            }
            gate.entered = true;
            while (waitForStop && !isCancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            gate.waitOpen();
            if (isCancelled()) throw Cancelled();
            if (failure) throw orvane::Error::failure(*failure);
            ShootSession analysed = run.shoot;
            for (auto& c : analysed.clips) c.analysisPending = std::nullopt;
            return analysed;
        };
        // Two clips flagged as awaiting analysis, the input every deferred run starts from.
        pending = catalogShoot("Day 2", {catalogClip("C1.mov"), catalogClip("C2.mov")});
        for (auto& c : pending.clips) c.analysisPending = true;
    }
    // Guards `runs`, which the analysis thread fills while the test thread reads it.
    std::mutex mutex;
    std::vector<DeferredRun> runs;
    HeldCall gate;
    bool waitForStop = false;
    std::optional<std::string> failure;
    ShootSession pending;
};

TEST_F(Deferred, ASuccessIsSavedOpenedAndEndsTheRunBeforeTheDeskPrepares) {
    // The gate is opened beforehand, so the fake analysis never blocks in this test.
    gate.open();
    model().setAutoPrepare(true);
    model().setEnableOnDeviceSpeech(false);
    model().setTranscriptLocale("de-DE");
    model().setSession(pending);
    std::optional<bool> runningWhenDone;
    // Records whether the pipeline still counted as running at the moment the completion banner
    // was posted; it must already have ended by then.
    model().observe([&](Field f) {
        if (f == Field::statusBanner && model().statusBanner() && model().statusBanner()->starts_with("Analysis complete"))
            runningWhenDone = model().isRunningPipeline();
    });
    model().analyzePending();
    EXPECT_EQ(model().statusBanner(), "Analyzing copied clips…");
    EXPECT_TRUE(model().isRunningPipeline());
    // A second request while the first is running must start nothing, so exactly one run is
    // recorded.
    model().analyzePending();  // ignored while running
    serveUntilIdle();
    ASSERT_EQ(runs.size(), 1u);
    // Both values come from the settings made above: speech turned off and the locale "de-DE".
    EXPECT_FALSE(runs[0].speech);
    EXPECT_EQ(runs[0].locale, "de-DE");
    EXPECT_EQ(model().statusBanner(), "Analysis complete for Day 2.");
    EXPECT_EQ(runningWhenDone, false);
    EXPECT_FALSE(model().session().clips[0].analysisPending);
    EXPECT_EQ(catalog.loadShoot(pending.id), model().session());
    EXPECT_EQ(model().selectedClipID(), pending.clips[0].id);
    EXPECT_EQ(model().selectedTakeGroupID(), std::nullopt);
    EXPECT_EQ(model().activeTab(), WorkspaceTab::cull);
}

TEST_F(Deferred, AStopAFailureAndAnEditMadeMeanwhileEachLeaveTheOpenShoot) {
    struct Case {
        const char* name;
        std::function<void(OrvaneViewModel&)> duringRun;
        std::optional<std::string> banner;
        std::optional<std::string> error;
    };
    const std::vector<Case> cases = {
        {"stop", [](auto& m) { m.cancelPipeline(); }, "Deferred analysis cancelled.", std::nullopt},
        {"failure", [&](auto&) { failure = "Reconnect or relink C1.mov before analysis."; }, std::nullopt,
         "Reconnect or relink C1.mov before analysis."},
        {"edit meanwhile", [](auto& m) { m.modifySession([](ShootSession& s) { s.clips[0].starRating = 2; }); },
         std::nullopt, "Shoot changed during analysis. Run analysis again to use the latest edits."},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        dropModel();
        failure.reset();
        gate.reset();
        // Only the stop case makes the fake spin until it is cancelled, so cancelPipeline is what
        // lets it reach the gate and throw Cancelled.
        waitForStop = std::string(k.name) == "stop";
        model().setSession(pending);
        model().analyzePending();
        // Serving stops once the fake has been entered, so duringRun acts while the analysis is
        // still in flight.
        serveUntil([&] { return gate.entered.load(); });
        k.duringRun(model());
        // The snapshot is taken after duringRun, so the edit case expects its edit to remain in
        // the open session.
        const ShootSession open = model().session();
        gate.open();
        serveUntilIdle();
        EXPECT_EQ(model().statusBanner(), k.banner);
        EXPECT_EQ(model().statusNotice(), k.banner) << "a cancelled run is no success";
        EXPECT_EQ(model().errorMessage(), k.error);
        EXPECT_EQ(model().session(), open);
        // None of the three outcomes may save the analysed shoot.
        EXPECT_EQ(catalog.loadShoot(pending.id), std::nullopt);
    }
}

TEST_F(Deferred, CardDetailsListEachVerdictInBlocks) {
    ShootSession shoot = catalogShoot("Day 3", {});
    shoot.cardVerifications = std::vector<CardVerification>{
        {.source = Url::fileURL("/Volumes/A001"), .primary = Url::fileURL("/Volumes/RAID/Day 3/A001"),
         .backup = Url::fileURL("/Volumes/Shuttle/Day 3/A001"), .files = 12, .safe = true, .reason = "Both copies verified."},
        {.source = Url::fileURL("/Volumes/B001"), .primary = Url::fileURL("/Volumes/RAID/Day 3/B001"), .files = 3,
         .reason = "Only one copy."},
    };
    catalog.save(shoot);
    ShootSession none = catalogShoot("Day 4", {});
    catalog.save(none);

    // The running flag is set to show that card details ignore the busy state.
    model().setIsRunningPipeline(true);  // details are shown at any time
    model().showCardDetails(shoot.id);
    ASSERT_TRUE(model().workflowReport());
    EXPECT_EQ(model().workflowReport()->title, "Day 3");
    EXPECT_EQ(model().workflowReport()->text,
              "/Volumes/A001\n12 files · Both copies verified.\n/Volumes/RAID/Day 3/A001\n/Volumes/Shuttle/Day 3/A001\n\n"
              "/Volumes/B001\n3 files · Only one copy.\n/Volumes/RAID/Day 3/B001");
    model().showCardDetails(none.id);
    EXPECT_EQ(model().workflowReport()->title, "Day 4");
    EXPECT_EQ(model().workflowReport()->text, "No per-card verification details were recorded for this shoot.");
    const auto shown = model().workflowReport();
    // An unknown id leaves the current report exactly as it was.
    model().showCardDetails(Uuid::random());
    EXPECT_EQ(model().workflowReport(), shown);
}

}  // namespace
}  // namespace orvane::app
