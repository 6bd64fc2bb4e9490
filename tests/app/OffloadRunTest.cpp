#include "app/OffloadController.h"
#include "catalog/CatalogFixtures.h"
#include "ingest/IngestPipeline.h"
#include "offload/OffloadErrors.h"
#include "offload/OffloadJob.h"
#include "platform/core/Error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <mutex>

namespace orvane::app {
namespace {

using orvane::testing::catalogClip;
using orvane::testing::catalogShoot;
using orvane::testing::HeldCall;
using orvane::testing::OffloadController;
namespace fs = std::filesystem;

// A shoot of three clips, one a reject, with one take group.
ShootSession threeClipShoot() {
    ShootSession shoot = catalogShoot("Day 1", {catalogClip("C1.mov"), catalogClip("C2.mov"), catalogClip("C3.mov")});
    shoot.clips[2].decision = CullDecision::reject;
    TakeGroup group;
    group.id = Uuid::random();
    group.clipIDs = {shoot.clips[0].id, shoot.clips[1].id};
    shoot.takeGroups.push_back(group);
    return shoot;
}

// What the scripted pipeline does: report, then wait for the gate or a stop, then answer.
enum class Ending { success, failure, stop };

class OffloadRunning : public OffloadController {
protected:
    OffloadRunning() {
        engines.runOffloadAndAnalyze = [this](const OffloadRun& run, const IngestRelays& relays) {
            {
                std::lock_guard lock(mutex);
                runs.push_back(run);
                heldWhileRunning = desktop.held.size();
                keptRelays = relays;
            }
            for (const auto& card : cards) relays.onCardVerified(card);
            for (int i = 0; i < 3; ++i) relays.onTelemetry(IngestTelemetry{.filesCopied = i});
            for (const auto& clip : result.clips) relays.onClipReady(clip);
            gate.entered = true;
            while (!relays.isCancelled()) {
                if (ending != Ending::stop) {
                    gate.waitOpen();
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            if (relays.isCancelled()) throw Cancelled();
            if (ending == Ending::failure) throw orvane::Error::failure("Could not read camera card at /gone.");
            return result;
        };
        result = threeClipShoot();
        gate.open();
    }

    // A confirmed start onto both drives.
    void start(const std::function<void()>& beforeStart = [] {}) {
        model().addCardFolder(card);
        model().setPrimaryDestinationURL(primary);
        model().setBackupDestinationURL(backup);
        prompter.confirmations = {true};
        beforeStart();
        model().startOffloadAndAnalyze();
        ASSERT_TRUE(model().isRunningPipeline()) << model().errorMessage().value_or("");
    }

    std::mutex mutex;
    std::vector<OffloadRun> runs;
    std::size_t heldWhileRunning = 0;
    IngestRelays keptRelays;
    std::vector<CardVerification> cards;
    ShootSession result;
    Ending ending = Ending::success;
    HeldCall gate;
};

TEST_F(OffloadRunning, AStartClearsTheLastOutcomeFirstThenRunsAndInstallsTheShoot) {
    model().setStatusBanner(std::string("Offload cancelled."));
    model().setErrorMessage(std::string("Earlier failure."));
    model().setTelemetry(IngestTelemetry{.filesCopied = 9});
    std::vector<Field> told;
    cards = {CardVerification{.primary = Url::fileURL("/r/1"), .files = 3}, CardVerification{.primary = Url::fileURL("/r/2")}};
    start([&] { model().observe([&](Field f) { told.push_back(f); }); });
    const std::vector<Field> reset{Field::displayedJobID,  Field::errorMessage, Field::statusBanner, Field::runKind,
                                   Field::isRunningPipeline, Field::liveStreamClips, Field::liveCards, Field::telemetry};
    ASSERT_GE(told.size(), reset.size());
    EXPECT_EQ(std::vector<Field>(told.begin(), told.begin() + static_cast<std::ptrdiff_t>(reset.size())), reset);
    EXPECT_EQ(model().runKind(), RunKind::offload);
    EXPECT_FALSE(model().statusBanner() || model().errorMessage() || model().telemetry());

    serveUntilIdle();
    EXPECT_EQ(model().session(), result);
    EXPECT_EQ(model().selectedClipID(), result.clips[0].id);
    EXPECT_EQ(model().selectedTakeGroupID(), result.takeGroups[0].id);
    EXPECT_EQ(model().statusBanner(), "Offloaded & analyzed 3 clips (1 Best-Take groups ranked, 1 garbage flagged).");
    EXPECT_EQ(model().errorMessage(), std::nullopt);
    // Clips newest first, cards in the order they were judged, the newest progress record.
    ASSERT_EQ(model().liveStreamClips().size(), 3u);
    EXPECT_EQ(model().liveStreamClips()[0].fileName, "C3.mov");
    EXPECT_EQ(model().liveStreamClips()[2].fileName, "C1.mov");
    EXPECT_EQ(model().liveCards(), cards);
    EXPECT_EQ(model().telemetry()->filesCopied, 2);
    // The scripted pipeline left its journal: it is listed again.
    EXPECT_EQ(model().interruptedJobs().size(), 1u);
}

TEST_F(OffloadRunning, TheRunTakesTheJobAndTheDailySettingsOfTheMoment) {
    struct Case {
        std::string dailyFormat;
        bool analyze;
        std::optional<IngestPipeline::DailyCodec> passed;
        std::string banner;
    };
    const std::vector<Case> cases = {
        {"Off", true, std::nullopt, "Offloaded & analyzed 3 clips (1 Best-Take groups ranked, 1 garbage flagged)."},
        {"1080p HEVC", false, IngestPipeline::DailyCodec::hevc, "Offload complete. 3 clips are ready for deferred analysis."},
        {"ProRes Proxy", false, IngestPipeline::DailyCodec::proResProxy,
         "Offload complete. 3 clips are ready for deferred analysis."},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.dailyFormat);
        dropModel();
        runs.clear();
        model().setDailyFormat(k.dailyFormat);
        model().setBurnTimecode(true);
        model().setAnalyzeDuringCopy(k.analyze);
        start();
        serveUntilIdle();
        ASSERT_EQ(runs.size(), 1u);
        const OffloadRun& run = runs[0];
        EXPECT_EQ(run.dailyFormat, k.passed);
        EXPECT_TRUE(run.burnTimecode);
        EXPECT_EQ(run.settings.analyzeDuringCopy, k.analyze);
        EXPECT_EQ(run.cardRoots, std::vector<fs::path>{card});
        EXPECT_EQ(run.primaryDestination, primary);
        EXPECT_EQ(run.backupDestination, backup);
        EXPECT_EQ(run.catalog, &catalog);
        EXPECT_EQ(run.thumbnailsDirectory, temp / "Support" / "Thumbnails");
        ASSERT_TRUE(run.job);
        EXPECT_EQ(run.job->id, model().displayedJobID());
        EXPECT_EQ(model().statusBanner(), k.banner);
    }
}

TEST_F(OffloadRunning, KeepAwakeIsHeldForTheWholeRunOnlyWhenSwitchedOn) {
    struct Case {
        bool keepAwake;
        Ending ending;
        std::optional<std::string> banner;
        std::optional<std::string> error;
        // What the telemetry says once the run has ended.
        std::string stage;
    };
    const std::string ok = "Offloaded & analyzed 3 clips (1 Best-Take groups ranked, 1 garbage flagged).";
    const std::vector<Case> cases = {
        {true, Ending::success, ok, std::nullopt, "Offload & analysis complete"},
        {true, Ending::failure, std::nullopt, "Could not read camera card at /gone.", "Offload failed"},
        {true, Ending::stop, "Offload cancelled.", std::nullopt, "Offload cancelled"},
        {false, Ending::success, ok, std::nullopt, "Offload & analysis complete"},
        {false, Ending::failure, std::nullopt, "Could not read camera card at /gone.", "Offload failed"},
        {false, Ending::stop, "Offload cancelled.", std::nullopt, "Offload cancelled"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(std::to_string(k.keepAwake) + " " + std::to_string(static_cast<int>(k.ending)));
        dropModel();
        desktop.calls.clear();
        gate.entered = false;
        ending = k.ending;
        model().setKeepAwake(k.keepAwake);
        const ShootSession before = model().session();
        start();
        if (k.ending == Ending::stop) {
            serveUntil([&] { return gate.entered.load(); });
            model().cancelPipeline();
            EXPECT_TRUE(model().isRunningPipeline());  // until the run itself ends
        }
        serveUntilIdle();
        EXPECT_EQ(heldWhileRunning, k.keepAwake ? 1u : 0u);
        EXPECT_EQ(desktop.calls.size(), k.keepAwake ? 1u : 0u);
        if (k.keepAwake) {
            EXPECT_EQ(desktop.calls[0], "keep awake: Orvane is copying or verifying media");
        }
        EXPECT_TRUE(desktop.held.empty());
        EXPECT_EQ(model().statusBanner(), k.banner);
        EXPECT_EQ(model().statusNotice().has_value(), k.ending == Ending::stop) << "only the stop is a notice";
        EXPECT_EQ(model().errorMessage(), k.error);
        ASSERT_TRUE(model().telemetry());
        EXPECT_EQ(model().telemetry()->stage, k.stage);
        EXPECT_EQ(model().telemetry()->filesCopied, 2) << "the counts stay";
        if (k.ending != Ending::success) {
            EXPECT_EQ(model().session(), before);
            ASSERT_EQ(model().interruptedJobs().size(), 1u);
            EXPECT_EQ(model().interruptedJobs()[0].id, model().displayedJobID());
        }
        fs::remove_all(interrupted());
    }
}

TEST_F(OffloadRunning, AKeepAwakeThatCannotBeHeldNeverStopsTheRun) {
    desktop.canKeepAwake = false;
    start();
    serveUntilIdle();
    EXPECT_EQ(model().session(), result);
    EXPECT_EQ(model().errorMessage(), std::nullopt);
}

TEST_F(OffloadRunning, SpeechIsAskedForBeforeARunThatTranscribes) {
    speech.current = SpeechAuthorization::notDetermined;
    speech.answer = SpeechAuthorization::denied;
    model().setAnalyzeDuringCopy(false);
    start();
    serveUntilIdle();
    EXPECT_EQ(speech.requests, 0);  // copying only: nothing is transcribed

    model().setAnalyzeDuringCopy(true);
    start();
    EXPECT_TRUE(runs.size() == 1);  // the run waits for the answer
    serveUntilIdle();
    EXPECT_EQ(speech.requests, 1);
    EXPECT_EQ(model().speechAuthStatus(), SpeechAuthorization::denied);
    EXPECT_EQ(runs.size(), 2u);
}

TEST_F(OffloadRunning, ReportsAfterTheControllerIsGoneAreDropped) {
    start();
    serveUntilIdle();
    dropModel();
    EXPECT_EQ(ui.runPending(), 0u);
    keptRelays.onClipReady(catalogClip("late.mov"));
    keptRelays.onTelemetry(IngestTelemetry{});
    keptRelays.onCardVerified(CardVerification{});
    EXPECT_EQ(ui.runPending(), 0u);  // dropped before they reach the UI thread
}

TEST_F(OffloadRunning, AStopWithNothingRunningOnlySetsTheFlagTheNextRunClears) {
    model().cancelPipeline();
    EXPECT_TRUE(model().cancelToken().isSet());
    start();
    EXPECT_FALSE(model().cancelToken().isSet());
    serveUntilIdle();
    EXPECT_EQ(model().session(), result);
}

TEST_F(OffloadRunning, ResumeRestoresTheJournalsSettingsAndRunsTheSameJob) {
    ending = Ending::failure;
    model().setShootName("Day 3");
    model().setWriteASCMHL(false);
    model().setEnableOnDeviceSpeech(false);
    model().setTranscriptLocale("fr-FR");
    start();
    serveUntilIdle();
    ASSERT_EQ(model().interruptedJobs().size(), 1u);
    const OffloadJob job = model().interruptedJobs()[0];

    dropModel();
    ShootPreset preset;
    preset.name = "Other";
    model().setAppliedPreset(preset);
    model().setPrimaryDestinationURL(std::nullopt);
    std::vector<Field> told;
    model().observe([&](Field f) { told.push_back(f); });

    prompter.confirmations = {false};
    model().resume(job);
    EXPECT_TRUE(told.empty());
    EXPECT_TRUE(model().appliedPreset());

    ending = Ending::success;
    runs.clear();
    prompter.confirmations = {true};
    model().resume(job);
    EXPECT_EQ(told.front(), Field::appliedPreset);
    EXPECT_FALSE(model().appliedPreset());
    EXPECT_EQ(model().shootName(), "Day 3");
    EXPECT_EQ(model().queuedCardURLs(), std::vector<fs::path>{card});
    EXPECT_EQ(model().primaryDestinationURL(), primary);
    EXPECT_EQ(model().backupDestinationURL(), backup);
    EXPECT_FALSE(model().writeASCMHL());
    EXPECT_FALSE(model().enableOnDeviceSpeech());
    EXPECT_EQ(model().transcriptLocale(), "fr-FR");
    serveUntilIdle();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].job, job);
    EXPECT_EQ(model().session(), result);

    // The folder removed on its drive, which is still there: named with its step, no drive asked for.
    fs::remove_all(backup);
    model().resume(job);
    EXPECT_EQ(model().errorMessage(),
              "\u201C" + backup.string() +
                  "\u201D, the destination folder of this offload, is gone from where this offload found it on its "
                  "drive, which is connected. Put it back where it was, then resume the offload. If it was removed on "
                  "purpose, start a new offload of the card instead: it copies the card whole to new roll folders.");
    EXPECT_EQ(model().unusableDestinations().at(backup),
              "the folder is no longer at its path on its drive (moved, renamed or removed)");

    // Its drive unplugged, its empty mount folder left: the reconnect sentence, nothing else.
    drives.tree.clearMounts();
    (void)drives.mount('A', "SHOOT_SSD_A");
    model().resume(job);
    EXPECT_EQ(model().errorMessage(), "Reconnect the backup destination at " + backup.string() +
                                          ": the drive the interrupted offload started with is not connected there.");
    EXPECT_EQ(model().unusableDestinations().at(backup), "the drive the interrupted offload started with is not connected");
    EXPECT_EQ(runs.size(), 1u);
}

// The primary's drive unplugged while the real pipeline copies the card, its empty mount folder
// left: the line shown as soon as the failure is known, while the run still goes on, is the drive's
// sentence, naming the drive and the roll, not the system's words about a path below it.
TEST_F(OffloadRunning, ADriveUnpluggedDuringTheCopyIsSaidInTheDrivesSentenceWhileTheRunGoesOn) {
    orvane::testing::writeFile(card / "AUDIO/NOTE1.bin", orvane::testing::randomBytes(6 << 20, 1));
    std::atomic<bool> unplugged = false;
    HeldCall failureTold;
    engines.runOffloadAndAnalyze = [&](const OffloadRun& run, const IngestRelays& relays) {
        IngestRelays hooked = relays;
        hooked.onTelemetry = [&, told = relays.onTelemetry](const IngestTelemetry& telemetry) {
            // Once the file's first bytes are written, the rest still to come.
            if (telemetry.bytesCopied > 0 && telemetry.failure.empty() && !unplugged.exchange(true)) {
                fs::remove_all(primary);
                drives.tree.clearMounts();
                (void)drives.mount('B', "SHUTTLE_B");
            }
            told(telemetry);
            // The run waits until the line has been seen.
            if (!telemetry.failure.empty() && !failureTold.entered.exchange(true)) failureTold.waitOpen();
        };
        return IngestPipeline::runOffloadAndAnalyze(run, hooked);
    };
    model().setShootName("Day 1");
    start();
    serveUntil([&] { return failureTold.entered.load() && model().errorMessage().has_value(); });
    ASSERT_TRUE(unplugged);
    EXPECT_TRUE(model().isRunningPipeline());
    // Its copy was still open, so the read-back is the first step to meet the drive gone.
    const std::string said =
        OffloadErrors::driveFailure("Read-back", ENOENT, "AUDIO/NOTE1.bin", "Primary SSD", primary / "Day 1" / "A001")
            .message();
    EXPECT_EQ(model().errorMessage(), said);
    ASSERT_TRUE(model().telemetry());
    EXPECT_EQ(model().telemetry()->failure, said);
    failureTold.open();
    serveUntilIdle();
    EXPECT_EQ(model().errorMessage(), said);
}

// The offload page judges its destination slots anew when it is shown again.
void showOffloadPageAgain(OrvaneViewModel& model) {
    model.setActiveTab(WorkspaceTab::catalog);
    model.setActiveTab(WorkspaceTab::offload);
}

// The slot of a destination moved on its drive, which is connected, says so, never that the drive
// went or is not connected: while its run goes on, and once the run failed and its job is listed.
TEST_F(OffloadRunning, TheSlotOfADestinationMovedOnItsDriveSaysSoDuringTheRunAndOnceListed) {
    const std::string moved = "the folder is no longer at its path on its drive (moved, renamed or removed)";
    const fs::path aside = backup.parent_path() / "Days (moved)";
    gate.reset();
    ending = Ending::failure;
    start();
    serveUntil([&] { return gate.entered.load(); });
    fs::rename(backup, aside);
    showOffloadPageAgain(model());
    serveUntil([&] { return model().destinationProblem(backup).has_value(); });
    EXPECT_EQ(model().destinationProblem(backup), moved);
    EXPECT_TRUE(model().isRunningPipeline());

    fs::rename(aside, backup);
    gate.open();
    serveUntilIdle();
    ASSERT_EQ(model().interruptedJobs().size(), 1u);
    serveUntil([&] { return !model().destinationProblem(backup).has_value(); });
    fs::rename(backup, aside);
    showOffloadPageAgain(model());
    serveUntil([&] { return model().destinationProblem(backup).has_value(); });
    EXPECT_EQ(model().destinationProblem(backup), moved);
}

// A job's destination on a drive whose folders have file numbers: another folder made at its path
// on that drive is named so in its slot, never as the drive gone or not connected, while its run
// goes on and once its job is listed, and its resume is refused with the step that puts the
// destination back; the folder moved off the drive and put back, holding the job's marked roll, is
// ready again, judged as the resume takes it, and nothing of it is written until the resume does.
TEST_F(OffloadRunning, TheSlotOfAJobsDestinationTellsAnotherFolderFromTheOnePutBack) {
    const std::string another = "another folder stands at its path on its drive, not the folder the offload started with";
    drives.tree.clearMounts();
    (void)drives.tree.mount("SHOOT_SSD_A", 8, 17, "ext4", "/dev/sdb1");
    (void)drives.tree.mount("SHUTTLE_B", 8, 33, "ext4", "/dev/sdc1");
    gate.reset();
    ending = Ending::failure;
    start();
    serveUntil([&] { return gate.entered.load(); });
    const OffloadJob job = [&] {
        std::lock_guard lock(mutex);
        return *runs.at(0).job;
    }();
    // Its rolls, marked, as a run leaves them.
    fs::create_directories(primary / "Day 1/A001");
    fs::create_directories(backup / "Day 1/A001");
    job.recordRoll({.source = card, .primary = primary / "Day 1/A001", .backup = backup / "Day 1/A001"});

    const fs::path aside = backup.parent_path() / "Days (old)";
    fs::rename(backup, aside);
    fs::create_directories(backup);
    showOffloadPageAgain(model());
    serveUntil([&] { return model().destinationProblem(backup).has_value(); });
    EXPECT_EQ(model().destinationProblem(backup), another);
    EXPECT_TRUE(model().isRunningPipeline());

    gate.open();
    serveUntilIdle();
    ASSERT_EQ(model().interruptedJobs().size(), 1u);
    showOffloadPageAgain(model());
    serveUntil([&] { return !model().judgingDestinations(); });
    EXPECT_EQ(model().destinationProblem(backup), another);

    model().resume(job);
    EXPECT_EQ(model().errorMessage(),
              "\u201C" + backup.string() +
                  "\u201D is not the destination folder this offload found: another folder stands at its path on its "
                  "drive. Move that folder aside and put the destination folder back where it was, then resume the "
                  "offload. If it was removed on purpose, start a new offload of the card instead: it copies the card "
                  "whole to new roll folders.");
    EXPECT_EQ(model().unusableDestinations().at(backup), another);
    EXPECT_EQ(runs.size(), 1u);

    fs::remove(backup);
    fs::copy(aside, backup, fs::copy_options::recursive);
    fs::remove_all(aside);
    showOffloadPageAgain(model());
    serveUntil([&] { return !model().destinationProblem(backup).has_value(); });
    EXPECT_FALSE(fs::exists(job.jobDirectory() / "destinations.json")) << "judged, not taken";
}

}  // namespace
}  // namespace orvane::app
