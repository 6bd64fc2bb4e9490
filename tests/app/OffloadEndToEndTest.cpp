#include "app/OffloadController.h"
#include "catalog/CatalogFixtures.h"
#include "ingest/IngestPipeline.h"
#include "platform/core/FileUrl.h"
#include "platform/core/Error.h"
#include "platform/core/RecordJson.h"
#include "platform/fs/FileContents.h"

#include <gtest/gtest.h>

#include <atomic>

namespace orvane::app {
namespace {

using orvane::testing::OffloadController;
namespace fs = std::filesystem;

// The real ingest pipeline on a generated card of a few small files that are not movies.
class OffloadEndToEnd : public OffloadController {
protected:
    OffloadEndToEnd() {
        for (int i = 1; i <= 4; ++i)
            orvane::testing::writeFile(card / "AUDIO" / ("NOTE" + std::to_string(i) + ".bin"),
                                       orvane::testing::randomBytes(300'000, i));
    }
    void start(const std::string& shootName = "Day 9") {
        model().addCardFolder(card);
        model().setPrimaryDestinationURL(primary);
        model().setBackupDestinationURL(backup);
        model().setShootName(shootName);
        prompter.confirmations = {true};
        model().startOffloadAndAnalyze();
        ASSERT_TRUE(model().isRunningPipeline()) << model().errorMessage().value_or("");
    }
    // The card and each drive on a disk of its own, so that a run says safe; while `keepJournals`
    // holds, the finish cannot set the record aside, so a run fails after its save with its
    // journal whole.
    bool keepJournals = true;
    void keepJournalsOfSafeRuns() {
        engines.runOffloadAndAnalyze = [this](const OffloadRun& run, const IngestRelays& relays) {
            if (keepJournals) fs::create_directories(run.job->jobDirectory() / "finished.json" / "in the way");
            IngestPipeline::RunSeams seams;
            seams.physicalDisk = [this](const fs::path& at) -> std::optional<std::string> {
                const auto below = [&](const fs::path& top) {
                    return !at.lexically_relative(top).string().starts_with("..");
                };
                return below(primary) ? "disk3" : below(backup) ? "disk4" : "disk2";
            };
            return IngestPipeline::runOffloadAndAnalyze(run, relays, seams);
        };
    }
    // A safe run of `shoot`, in a model started afresh, whose journal is kept: its job as listed.
    OffloadJob keptRun(const char* shoot) {
        fs::remove_all(interrupted());
        dropModel();
        start(shoot);
        serveUntilIdle();
        EXPECT_EQ(model().interruptedJobs().size(), 1u) << model().errorMessage().value_or("");
        return model().interruptedJobs().at(0);
    }
    // Killed just after the finish set the job record aside.
    static void killedInItsFinish(const OffloadJob& job) {
        fs::remove_all(job.jobDirectory() / "finished.json");
        fs::rename(job.jobDirectory() / "job.json", job.jobDirectory() / "finished.json");
    }
    CardVerification verdictOf(const Uuid& shoot) {
        const auto saved = catalog.loadShoot(shoot);
        return saved && saved->cardVerifications ? saved->cardVerifications->at(0) : CardVerification{};
    }
};

TEST_F(OffloadEndToEnd, ACardIsCopiedCataloguedAndItsJournalRemoved) {
    start();
    serveUntilIdle();
    ASSERT_EQ(model().errorMessage(), std::nullopt);
    EXPECT_EQ(model().statusBanner(), "Offloaded & analyzed 0 clips (0 Best-Take groups ranked, 0 garbage flagged).");
    EXPECT_EQ(model().session().name, "Day 9");
    EXPECT_EQ(catalog.loadShoot(model().session().id), model().session());
    ASSERT_EQ(model().liveCards().size(), 1u);
    EXPECT_EQ(model().liveCards()[0].files, 4);
    EXPECT_EQ(model().liveCards()[0].source, urlOf(card));
    const fs::path roll = FileUrl::pathOf(model().liveCards()[0].primary);
    EXPECT_TRUE(fs::is_regular_file(roll / "AUDIO" / "NOTE4.bin"));
    EXPECT_TRUE(fs::exists(roll / "ascmhl" / "ascmhl_chain.xml"));
    ASSERT_TRUE(model().telemetry());
    EXPECT_TRUE(model().interruptedJobs().empty());
    EXPECT_TRUE(fs::is_empty(interrupted()));
    EXPECT_EQ(desktop.calls.size(), 1u);
    EXPECT_TRUE(desktop.held.empty());
}

TEST_F(OffloadEndToEnd, AStoppedOffloadKeepsItsJournalAndTheOpenShootThenResumes) {
    const ShootSession before = model().session();
    start();
    model().cancelPipeline();
    serveUntilIdle();
    EXPECT_EQ(model().statusBanner(), "Offload cancelled.");
    EXPECT_EQ(model().errorMessage(), std::nullopt);
    EXPECT_EQ(model().session(), before);
    ASSERT_EQ(model().interruptedJobs().size(), 1u);
    EXPECT_EQ(model().interruptedJobs()[0].id, model().displayedJobID());
    EXPECT_TRUE(desktop.held.empty());

    prompter.confirmations = {true};
    model().resume(model().interruptedJobs()[0]);
    serveUntilIdle();
    EXPECT_EQ(model().errorMessage(), std::nullopt);
    EXPECT_EQ(model().session().name, "Day 9");
    EXPECT_TRUE(model().interruptedJobs().empty());
}

// Destinations chosen through symbolic links are held where the links lead: the run, its journal
// and its finish go through as for the folders themselves.
TEST_F(OffloadEndToEnd, DestinationsChosenThroughLinksAreOffloadedAndFinished) {
    const fs::path primaryLink = temp / "Primary link";
    const fs::path backupLink = temp / "Backup link";
    fs::create_directory_symlink(primary, primaryLink);
    fs::create_directory_symlink(backup, backupLink);
    primary = primaryLink;
    backup = backupLink;
    start();
    serveUntilIdle();
    ASSERT_EQ(model().errorMessage(), std::nullopt);
    EXPECT_TRUE(model().interruptedJobs().empty());
    EXPECT_TRUE(fs::is_empty(interrupted()));
    for (const auto& link : {primaryLink, backupLink}) {
        const fs::path roll = link / "Day 9" / "A001";
        EXPECT_TRUE(fs::is_regular_file(roll / "AUDIO" / "NOTE4.bin")) << roll;
        EXPECT_TRUE(fs::exists(roll / "ascmhl" / "ascmhl_chain.xml")) << roll;
    }
}

// A journal whose job record does not identify each of its folders, resumed: its drives are
// connected, so nothing asks to reconnect them; the run names the damage, and once it has failed so
// twice the job is listed as damaged instead of being offered again.
TEST_F(OffloadEndToEnd, AJobRecordThatDoesNotIdentifyEachFolderIsNamedAsDamaged) {
    start();
    model().cancelPipeline();
    serveUntilIdle();
    ASSERT_EQ(model().interruptedJobs().size(), 1u);
    OffloadJob job = model().interruptedJobs()[0];
    job.identities.pop_back();
    FileSystem::writeAtomically(job.jobDirectory() / "job.json", Json::encode(job));
    dropModel();
    ASSERT_EQ(model().interruptedJobs().size(), 1u);
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        prompter.confirmations = {true};
        model().resume(model().interruptedJobs().at(0));
        serveUntilIdle();
        const std::string said = model().errorMessage().value_or("");
        EXPECT_NE(said.find("does not identify each of its folders"), std::string::npos) << said;
        EXPECT_EQ(said.find("Reconnect"), std::string::npos) << said;
        EXPECT_TRUE(model().unusableDestinations().empty());
        if (attempt == 0) {
            ASSERT_EQ(model().interruptedJobs().size(), 1u) << "offered again once";
        }
    }
    EXPECT_TRUE(model().interruptedJobs().empty());
    ASSERT_EQ(model().damagedJobs().size(), 1u);
    EXPECT_NE(model().damagedJobs()[0].sentence.find("does not identify each of its folders"), std::string::npos);
}

// A run saves its shoot safe and is killed inside its finish: the job record set aside, the rolls
// still marked. A roll then lacks a copy or a folder, or is no longer where the run made it (its
// shoot folder moved off the drive behind a link, or its destination folder renamed): the next start completes the finish as far as
// it can, keeps the journal and withdraws the card's verdict with the sentence it lists (a catalog
// that cannot save meanwhile stops no start); a start after it saves nothing again. A marker that
// cannot be removed keeps the journal too, but the rolls are whole: the verdict stays.
TEST_F(OffloadEndToEnd, AFinishKilledBeforeARollLackedWithdrawsTheVerdictAtTheNextStart) {
    fs::create_directories(card / "DCIM" / "EMPTY");
    keepJournalsOfSafeRuns();
    using Kind = OffloadJob::DamagedJournal::Kind;
    const struct {
        const char* shoot;
        std::function<void(const fs::path& backupRoll, const std::string& marker)> after;
        Kind kind;
        const char* said;  // in the listed sentence
    } cases[] = {
        {"A copy", [](const fs::path& roll, const std::string&) { fs::remove(roll / "AUDIO" / "NOTE2.bin"); },
         Kind::rollLacking, "lacks its copy of AUDIO/NOTE2.bin"},
        {"A folder", [](const fs::path& roll, const std::string&) { fs::remove(roll / "DCIM" / "EMPTY"); },
         Kind::rollLacking, "lacks its folder DCIM/EMPTY"},
        {"A shoot folder moved",
         [](const fs::path& roll, const std::string&) {
             // Off the drive, a link left in its place: what it leads to is not the roll.
             const fs::path shoot = roll.parent_path();
             const fs::path moved = shoot.parent_path().parent_path() / "moved shoot folder";
             fs::rename(shoot, moved);
             fs::create_directory_symlink(moved, shoot);
         },
         Kind::rollLacking, "is not where the run made it"},
        {"A marker",
         [](const fs::path& roll, const std::string& marker) {
             fs::remove(roll / marker);
             orvane::testing::writeFile(roll / marker / "held", std::string("not a marker"));
         },
         Kind::rollUncleared, "could not be removed from its roll"},
        // Last: the backup destination is not made again.
        {"The destination folder renamed",
         [](const fs::path& roll, const std::string&) {
             // On its drive, which is there: not the drive gone.
             const fs::path destination = roll.parent_path().parent_path();
             fs::rename(destination, destination.parent_path() / "renamed backup");
         },
         Kind::rollLacking, "is not where the run made it: \u201C"},
    };
    orvane::testing::RawDatabase watcher(temp / "Catalog.sqlite");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shoot);
        const OffloadJob job = keptRun(c.shoot);
        const auto verdict = [&] { return verdictOf(job.id); };
        ASSERT_TRUE(verdict().safe) << "saved safe before the finish: " << verdict().reason;

        killedInItsFinish(job);
        const fs::path backupRoll = backup / c.shoot / "A001";
        c.after(backupRoll, job.markerName());
        // A catalog that cannot save stops no start: the listing stands, and the failure is said.
        watcher.exec("CREATE TRIGGER refuse BEFORE INSERT ON shoots BEGIN SELECT RAISE(ABORT, 'refused'); END");
        dropModel();
        model();
        EXPECT_EQ(model().damagedJobs().size(), 1u);
        EXPECT_EQ(model().errorMessage().has_value(), c.kind == Kind::rollLacking)
            << model().errorMessage().value_or("");
        EXPECT_TRUE(verdict().safe);
        watcher.exec("DROP TRIGGER refuse");
        dropModel();
        model();
        ASSERT_EQ(model().damagedJobs().size(), 1u);
        const auto& kept = model().damagedJobs()[0];
        EXPECT_EQ(kept.kind, c.kind);
        EXPECT_NE(kept.sentence.find(c.said), std::string::npos) << kept.sentence;
        EXPECT_EQ(model().errorMessage(), std::nullopt);
        if (c.kind == Kind::rollLacking) {
            EXPECT_NE(kept.sentence.find(backupRoll.string()), std::string::npos) << kept.sentence;
            EXPECT_FALSE(verdict().safe);
            EXPECT_EQ(verdict().reason, kept.sentence);
            EXPECT_FALSE(catalog.loadShoot(job.id)->safeToFormatVerified);
        } else {
            EXPECT_TRUE(verdict().safe) << verdict().reason;
        }
        const auto listed = std::ranges::find(model().catalogShoots(), job.id, &CatalogShootSummary::id);
        ASSERT_NE(listed, model().catalogShoots().end());
        EXPECT_EQ(listed->safeToFormat, c.kind != Kind::rollLacking);

        // Found again at the next start: nothing is saved, nothing more is said.
        const auto version = watcher.rows("PRAGMA data_version");
        const ShootSession saved = *catalog.loadShoot(job.id);
        dropModel();
        model();
        EXPECT_EQ(model().damagedJobs().size(), 1u);
        EXPECT_EQ(model().errorMessage(), std::nullopt);
        EXPECT_EQ(watcher.rows("PRAGMA data_version"), version);
        EXPECT_EQ(catalog.loadShoot(job.id), saved);
    }
}

// A finish found lacking at a listing made during the session, here the one after another run,
// withdraws its card's verdict in the catalog then, not at the next start.
TEST_F(OffloadEndToEnd, AFinishFoundLackingAfterAnotherRunWithdrawsTheVerdictWithoutARestart) {
    keepJournalsOfSafeRuns();
    start("Day 1");
    serveUntilIdle();
    ASSERT_EQ(model().interruptedJobs().size(), 1u) << model().errorMessage().value_or("");
    const OffloadJob job = model().interruptedJobs()[0];
    ASSERT_TRUE(verdictOf(job.id).safe) << verdictOf(job.id).reason;
    killedInItsFinish(job);
    fs::remove(backup / "Day 1" / "A001" / "AUDIO" / "NOTE2.bin");

    keepJournals = false;
    start("Day 2");
    serveUntilIdle();
    EXPECT_EQ(model().statusBanner(), "Offloaded & analyzed 0 clips (0 Best-Take groups ranked, 0 garbage flagged).");
    const auto kept = std::ranges::find(model().damagedJobs(), job.jobDirectory(), &OffloadJob::DamagedJournal::folder);
    ASSERT_NE(kept, model().damagedJobs().end());
    EXPECT_NE(kept->sentence.find("lacks its copy of AUDIO/NOTE2.bin"), std::string::npos) << kept->sentence;
    EXPECT_FALSE(verdictOf(job.id).safe);
    EXPECT_EQ(verdictOf(job.id).reason, kept->sentence);
    const auto listed = std::ranges::find(model().catalogShoots(), job.id, &CatalogShootSummary::id);
    ASSERT_NE(listed, model().catalogShoots().end());
    EXPECT_FALSE(listed->safeToFormat);
    EXPECT_NE(model().session().id, job.id);
    EXPECT_TRUE(verdictOf(model().session().id).safe) << verdictOf(model().session().id).reason;
}

// A finish killed before its backup roll's shoot folder was moved off the drive, a link left in its
// place: listed, its verdict withdrawn with the step. The folder then put back, the item is judged
// again without a restart as the offload page is shown again or its discard is pressed (which says
// so instead of asking), or at the next start: the journal goes, and the verdict keeps no step that
// no longer applies, yet stays unsafe, the copies not read again. A verdict a later verification
// withdrew keeps that verification's sentence.
TEST_F(OffloadEndToEnd, AKeptFinishWhoseRollIsBackIsClearedAndItsVerdictLosesTheStaleStep) {
    keepJournalsOfSafeRuns();
    enum class Moment { pageShownAgain, discardPressed, restart };
    const struct {
        const char* shoot;
        Moment moment;
        std::optional<std::string> verdictSaid;  // written over the withdrawal before the roll is back
    } cases[] = {
        {"Page", Moment::pageShownAgain, std::nullopt},
        {"Discard", Moment::discardPressed, std::nullopt},
        {"Restart", Moment::restart, std::nullopt},
        {"Verified", Moment::restart, "Later verification failed on the roll."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shoot);
        const OffloadJob job = keptRun(c.shoot);
        killedInItsFinish(job);
        const fs::path shoot = backup / c.shoot;
        const fs::path moved = temp / (std::string(c.shoot) + " moved");
        fs::rename(shoot, moved);
        fs::create_directory_symlink(moved, shoot);
        dropModel();
        ASSERT_EQ(model().damagedJobs().size(), 1u);
        EXPECT_NE(verdictOf(job.id).reason.find("remove the link"), std::string::npos) << verdictOf(job.id).reason;
        if (c.verdictSaid) {
            ShootSession saved = *catalog.loadShoot(job.id);
            saved.cardVerifications->at(0).reason = *c.verdictSaid;
            catalog.save(saved);
        }

        fs::remove(shoot);
        fs::rename(moved, shoot);
        const std::size_t asked = prompter.asked.size();
        switch (c.moment) {
            case Moment::pageShownAgain:
                model().setActiveTab(WorkspaceTab::catalog);
                EXPECT_EQ(model().damagedJobs().size(), 1u) << "another page lists nothing";
                model().setActiveTab(WorkspaceTab::offload);
                serveUntil([&] { return model().damagedJobs().empty(); });
                break;
            case Moment::discardPressed:
                model().discardDamagedJob(job.jobDirectory());
                serveUntil([&] { return model().statusBanner().has_value(); });
                EXPECT_EQ(model().statusBanner(),
                          "That finished offload is clear now: its rolls are whole, and Orvane removed its journal.");
                EXPECT_EQ(prompter.asked.size(), asked) << "nothing left to ask about";
                break;
            case Moment::restart: dropModel(); break;
        }
        EXPECT_TRUE(model().damagedJobs().empty());
        EXPECT_FALSE(fs::exists(job.jobDirectory()));
        const CardVerification verdict = verdictOf(job.id);
        EXPECT_FALSE(verdict.safe);
        if (c.verdictSaid) {
            EXPECT_EQ(verdict.reason, *c.verdictSaid);
        } else {
            EXPECT_EQ(verdict.reason,
                      "The roll is whole again where the offload made it: it holds every copy and folder the run "
                      "made, by name and size. Its copies were not read again since; \u201CVerify an Existing "
                      "Copy\u2026\u201D on it proves them before the card is formatted.");
        }
        EXPECT_FALSE(catalog.loadShoot(job.id)->safeToFormatVerified);
        const auto listed = std::ranges::find(model().catalogShoots(), job.id, &CatalogShootSummary::id);
        ASSERT_NE(listed, model().catalogShoots().end());
        EXPECT_FALSE(listed->safeToFormat);
    }
}

// A kept finish given up on, its backup roll's shoot folder removed for good: discarded, its journal
// goes and the card's verdict, still unsafe, no longer tells to discard it.
TEST_F(OffloadEndToEnd, AKeptFinishDiscardedLeavesItsVerdictWithoutTheDiscardStep) {
    keepJournalsOfSafeRuns();
    const OffloadJob job = keptRun("Given up");
    killedInItsFinish(job);
    fs::remove_all(backup / "Given up");
    dropModel();
    ASSERT_EQ(model().damagedJobs().size(), 1u);
    EXPECT_NE(verdictOf(job.id).reason.find("then discard this journal"), std::string::npos);

    prompter.confirmations = {true};
    model().discardDamagedJob(job.jobDirectory());
    serveUntil([&] { return !fs::exists(job.jobDirectory()) && !model().backgroundOperation(); });
    EXPECT_TRUE(model().damagedJobs().empty());
    const CardVerification verdict = verdictOf(job.id);
    EXPECT_FALSE(verdict.safe);
    EXPECT_EQ(verdict.reason,
              "The offload finished without this roll whole where the run made it, and its journal was discarded: "
              "the card is not proven safe by this roll. Verify the roll with \u201CVerify an Existing "
              "Copy\u2026\u201D, or keep the card until it is offloaded again.");
    EXPECT_FALSE(catalog.loadShoot(job.id)->safeToFormatVerified);
}

// A listing of the interrupted offloads asked as the page is shown is still under way when an
// offload starts: the run waits for it, and its result, overtaken, is never shown.
TEST_F(OffloadEndToEnd, AListingOvertakenByARunIsDropped) {
    orvane::testing::HeldCall held;
    std::atomic<int> calls = 0;
    engines.pendingJobs = [&, real = engines.pendingJobs](const fs::path& storage, const DiskRoots& roots) {
        if (calls++ > 0) return real(storage, roots);
        held.entered = true;
        held.waitOpen();
        OffloadJob::PendingJobs found = real(storage, roots);
        found.damaged.push_back({.folder = storage / "overtaken", .sentence = "Listed before the run."});
        return found;
    };
    std::vector<std::size_t> shown;
    model().observe([&](Field field) {
        if (field == Field::damagedJobs) shown.push_back(model().damagedJobs().size());
    });
    model().setActiveTab(WorkspaceTab::offload);
    serveUntil([&] { return held.entered.load(); });
    start();
    held.open();
    serveUntilIdle();
    EXPECT_EQ(model().errorMessage(), std::nullopt);
    EXPECT_EQ(model().statusBanner(), "Offloaded & analyzed 0 clips (0 Best-Take groups ranked, 0 garbage flagged).");
    for (const std::size_t count : shown) EXPECT_EQ(count, 0u);
    EXPECT_TRUE(model().damagedJobs().empty());
}

// A resume refused before it copies anything (its roll's shoot folder removed) leaves the page's
// last results, the run before it, as they were, and says the refusal.
TEST_F(OffloadEndToEnd, ARefusedResumeLeavesTheLastResultsAndSaysWhy) {
    keepJournalsOfSafeRuns();
    start("Day 1");
    serveUntilIdle();
    ASSERT_EQ(model().interruptedJobs().size(), 1u) << model().errorMessage().value_or("");
    const OffloadJob job = model().interruptedJobs()[0];
    keepJournals = false;
    start("Day 2");
    serveUntilIdle();
    ASSERT_EQ(model().errorMessage(), std::nullopt);
    const auto displayed = model().displayedJobID();
    const auto cards = model().liveCards();
    const auto telemetry = model().telemetry();
    const auto ending = model().runEnding();
    const ShootSession shoot = model().session();
    ASSERT_EQ(displayed, shoot.id);
    ASSERT_TRUE(telemetry);
    ASSERT_EQ(ending, RunEnding::succeeded);

    fs::remove_all(primary / "Day 1");
    prompter.confirmations = {true};
    model().resume(job);
    serveUntilIdle();
    const std::string said = model().errorMessage().value_or("");
    EXPECT_TRUE(said.starts_with("\u201C" + (primary / "Day 1").string() + "\u201D")) << said;
    EXPECT_EQ(model().displayedJobID(), displayed);
    EXPECT_EQ(model().liveCards(), cards);
    EXPECT_EQ(model().telemetry(), telemetry);
    EXPECT_EQ(model().runEnding(), ending);
    EXPECT_EQ(model().session(), shoot);
    EXPECT_FALSE(model().isRunningPipeline());
    ASSERT_EQ(model().interruptedJobs().size(), 1u);
    EXPECT_EQ(model().interruptedJobs()[0].id, job.id);
}

TEST_F(OffloadEndToEnd, AFolderWithoutMoviesIsAnalysedInPlaceAndFinishedLater) {
    model().runInPlaceAnalysis(card, "In Place");
    serveUntilIdle();
    EXPECT_EQ(model().errorMessage(), std::nullopt);
    EXPECT_EQ(model().statusBanner(), "Analyzed 0 clips · 0 Best-Take lines ranked · 0 garbage flagged.");
    EXPECT_EQ(model().activeTab(), WorkspaceTab::cull);
    EXPECT_EQ(model().session().name, "In Place");
    EXPECT_EQ(catalog.loadShoot(model().session().id), model().session());

    // Nothing pending: the deferred analysis still ends with its banner.
    model().analyzePending();
    serveUntilIdle();
    EXPECT_EQ(model().errorMessage(), std::nullopt);
    EXPECT_EQ(model().statusBanner(), "Analysis complete for In Place.");
    EXPECT_EQ(model().selectedClipID(), std::nullopt);
}

}  // namespace
}  // namespace orvane::app
