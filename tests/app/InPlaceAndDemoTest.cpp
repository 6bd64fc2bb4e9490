/*
 * Tests the view model's in-place folder analysis and its interactive demo against scripted
 * engines. Each fixture replaces one engine call with a lambda that records its run under a mutex,
 * relays one clip, marks its gate entered, and then returns a prepared shoot or throws. A test
 * drives the model and serves the manual UI thread until idle. It then compares the recorded run,
 * banner, error, tab, session and catalog contents.
 */
#include "app/OffloadController.h"
#include "catalog/CatalogFixtures.h"
#include "platform/core/Error.h"

#include <gtest/gtest.h>

#include <mutex>

#include <sys/stat.h>

namespace orvane::app {
namespace {

using orvane::testing::catalogClip;
using orvane::testing::catalogShoot;
using orvane::testing::HeldCall;
using orvane::testing::OffloadController;
namespace fs = std::filesystem;

// Builds a shoot of `clips` clips named C0.mov onward, marks the first `garbage` of them rejected,
// and adds `groups` take groups with fresh ids. `garbage` must not exceed `clips`, because that
// index goes straight into the list. For (12, 3, 2) the banners count 12 clips, 3 lines ranked and
// 2 garbage flagged.
ShootSession analysedShoot(int clips, int groups, int garbage) {
    std::vector<VideoClip> list;
    for (int i = 0; i < clips; ++i) list.push_back(catalogClip("C" + std::to_string(i) + ".mov"));
    for (int i = 0; i < garbage; ++i) list[static_cast<std::size_t>(i)].decision = CullDecision::reject;
    ShootSession shoot = catalogShoot("Folder", list);
    for (int i = 0; i < groups; ++i) shoot.takeGroups.push_back(TakeGroup{.id = Uuid::random()});
    return shoot;
}

class InPlace : public OffloadController {
protected:
    InPlace() {
        // The in-place engine records the run, relays one clip and marks the gate entered. While
        // waitForStop holds, it spins until the model's cancel reaches the relays. A cancellation
        // seen then is thrown as Cancelled instead of returning `result`.
        engines.analyzeFolderInPlace = [this](const InPlaceRun& run, const IngestRelays& relays) {
            {
                // The lock guards `runs` because the engine appends to it while the test thread
                // may read it once serving is done.
                std::lock_guard lock(mutex);
                runs.push_back(run);
            }
            relays.onClipReady(catalogClip("first.mov"));
            gate.entered = true;
            if (waitForStop)
                while (!relays.isCancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (relays.isCancelled()) throw Cancelled();
            return result;
        };
    }
    std::mutex mutex;
    std::vector<InPlaceRun> runs;
    // The engine reads this when it is called, so a test may replace it before starting a run, as
    // the take-group cases do.
    ShootSession result = analysedShoot(12, 3, 2);
    bool waitForStop = false;
    HeldCall gate;
};

// With a queued card, the first queued folder is analysed without asking. It is named by the shoot
// name as typed, trailing space kept, or else by the folder name A001. With nothing queued the
// chooser is asked, and a cancelled chooser runs nothing and sets no banner.
TEST_F(InPlace, TheFolderAndNameComeFromTheQueueOrTheChooser) {
    const fs::path other = temp / "B002";
    struct Case {
        const char* name;
        std::vector<fs::path> queued;
        std::string shootName;
        std::optional<fs::path> chosen;
        std::optional<fs::path> folder;
        std::string expectedName;
    };
    const std::vector<Case> cases = {
        {"first queued card, shoot name", {card, other}, "Day 4 ", std::nullopt, card, "Day 4 "},
        {"first queued card, folder name", {card}, "", std::nullopt, card, "A001"},
        {"chooser", {}, "", other, other, "B002"},
        {"chooser cancelled", {}, "", std::nullopt, std::nullopt, ""},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // Each case starts from a fresh model, so queued cards and the shoot name from the case
        // before do not carry over.
        dropModel();
        runs.clear();
        prompter.asked.clear();
        if (k.chosen) prompter.folders = {{*k.chosen}};
        for (const auto& q : k.queued) model().addCardFolder(q);
        model().setShootName(k.shootName);
        model().analyzeFirstCardInPlace();
        serveUntilIdle();
        // The chooser is asked exactly when nothing is queued.
        EXPECT_EQ(prompter.asked.empty(), !k.queued.empty());
        if (!k.queued.empty() || k.chosen) {
            ASSERT_EQ(runs.size(), 1u);
            EXPECT_EQ(runs[0].folder, *k.folder);
            EXPECT_EQ(runs[0].shootName, k.expectedName);
            EXPECT_EQ(runs[0].thumbnailsDirectory, temp / "Support" / "Thumbnails");
        } else {
            EXPECT_TRUE(runs.empty());
            EXPECT_EQ(model().statusBanner(), std::nullopt);
        }
    }
    // The question list is cleared at the start of each case, so after the loop it holds only the
    // last, cancelled case's single question.
    EXPECT_EQ(prompter.asked.size(), 1u);
    EXPECT_EQ(prompter.asked[0], "folders: Analyze Shoot Folder");
}

// With take groups, the finished run opens the take ranker; with none, it opens the cull tab.
// Either way the shoot is installed and saved, and the banner counts 12 clips and 2 garbage from
// analysedShoot(12, groups, 2).
TEST_F(InPlace, ASuccessInstallsSavesAndNamesTheWorkspaceByItsTakeGroups) {
    struct Case {
        int groups;
        WorkspaceTab tab;
        std::string banner;
    };
    const std::vector<Case> cases = {
        {3, WorkspaceTab::takeRanker, "Analyzed 12 clips · 3 Best-Take lines ranked · 2 garbage flagged."},
        {0, WorkspaceTab::cull, "Analyzed 12 clips · 0 Best-Take lines ranked · 2 garbage flagged."},
    };
    for (const auto& k : cases) {
        dropModel();
        result = analysedShoot(12, k.groups, 2);
        // Telemetry set before the run must survive it. The displayed job also stays empty,
        // because an in-place run has no offload job.
        model().setTelemetry(IngestTelemetry{.filesCopied = 5});
        model().runInPlaceAnalysis(card, "Folder");
        EXPECT_EQ(model().displayedJobID(), std::nullopt);
        EXPECT_TRUE(model().telemetry());  // an in-place run does not clear it
        serveUntilIdle();
        EXPECT_EQ(model().session(), result);
        EXPECT_EQ(model().activeTab(), k.tab);
        EXPECT_EQ(model().statusBanner(), k.banner);
        EXPECT_EQ(model().errorMessage(), std::nullopt);
        EXPECT_EQ(model().liveStreamClips().size(), 1u);
        EXPECT_EQ(catalog.loadShoot(result.id), result);
        EXPECT_TRUE(desktop.calls.empty());  // no keep-awake without copying
    }
}

TEST_F(InPlace, AFailedSaveIsSaidWhileTheShootStaysOpen) {
    // A catalogued shoot that already owns one of the clip ids makes the save refuse.
    ShootSession owner = catalogShoot("Owner", {result.clips[0]});
    catalog.save(owner);
    model().runInPlaceAnalysis(card, "Folder");
    serveUntilIdle();
    EXPECT_EQ(model().session(), result);
    EXPECT_EQ(model().statusBanner(), "Analyzed 12 clips · 3 Best-Take lines ranked · 2 garbage flagged.");
    ASSERT_TRUE(model().errorMessage());
    // Saving the same shoot again reproduces the refusal, so its message can be compared with the
    // one the model shows. ADD_FAILURE marks a catalog that accepted it.
    try {
        catalog.save(result);
        ADD_FAILURE() << "the catalog took the shoot";
    } catch (const Error& error) {
        EXPECT_EQ(model().errorMessage(), error.message());
    }
    EXPECT_FALSE(model().isRunningPipeline());
}

// With waitForStop, the engine blocks until cancelled, so the second request lands while the first
// run is still in flight and must not record a second run. The thrown Cancelled shows as the error
// text, clears the banner and leaves the earlier session installed.
TEST_F(InPlace, AStopShowsTheCancellationAsAnErrorAndKeepsTheShoot) {
    waitForStop = true;
    const ShootSession before = model().session();
    model().runInPlaceAnalysis(card, "Folder");
    // Waiting for the gate makes sure the engine is inside its wait loop before the cancel is
    // sent.
    serveUntil([&] { return gate.entered.load(); });
    model().runInPlaceAnalysis(card, "Again");  // ignored while running
    model().cancelPipeline();
    serveUntilIdle();
    EXPECT_EQ(runs.size(), 1u);
    EXPECT_EQ(model().errorMessage(), std::string(Cancelled().what()));
    EXPECT_EQ(model().statusBanner(), std::nullopt);
    EXPECT_EQ(model().session(), before);
}

// Card creation records the folder and then either throws a demo Error or creates the folder. The
// offload engine records the run and the number of active desktop holds, relays telemetry and a
// clip, and then blocks on the gate until the test opens it.
class Demo : public OffloadController {
protected:
    Demo() {
        engines.createDemoCard = [this](const fs::path& folder) {
            std::lock_guard lock(mutex);
            cardsMade.push_back(folder);
            if (cardFails) throw Error("Orvane.Demo", 1, "The demo movie could not be written.");
            fs::create_directories(folder);
        };
        engines.runOffloadAndAnalyze = [this](const OffloadRun& run, const IngestRelays& relays) {
            {
                std::lock_guard lock(mutex);
                runs.push_back(run);
                // Captured inside the run, so the test can check that one keep-awake hold was
                // active during the copy and none after it.
                heldWhileRunning = desktop.held.size();
            }
            relays.onTelemetry(IngestTelemetry{.filesCopied = 1});
            relays.onClipReady(catalogClip("C0001.mp4"));
            gate.entered = true;
            gate.waitOpen();
            if (relays.isCancelled()) throw Cancelled();
            return result;
        };
    }
    std::mutex mutex;
    std::vector<fs::path> cardsMade;
    std::vector<OffloadRun> runs;
    std::size_t heldWhileRunning = 0;
    bool cardFails = false;
    ShootSession result = analysedShoot(12, 0, 3);
    HeldCall gate;
};

// The demo ignores cancel and a second request while it runs. It makes its card under a folder
// named Orvane-Demo-<seconds>-<six characters> in the temporary directory, with mode 0700, and
// runs with fixed settings rather than the screen's.
TEST_F(Demo, RunsInAPrivateFolderOfItsOwnAndCannotBeStopped) {
    model().setWriteASCMHL(false);
    model().setDailyFormat("1080p HEVC");
    model().loadInteractiveDemoShoot();
    EXPECT_EQ(model().statusBanner(), "Generating synthetic cinema shoot (Sony FX6 + DJI + 6-take interview roll)…");
    serveUntil([&] { return gate.entered.load(); });
    model().cancelPipeline();
    EXPECT_FALSE(model().stopRequested()) << "nothing waits for a stop the demo never reads";
    model().loadInteractiveDemoShoot();  // a second request while one runs
    serveUntil([&] { return model().telemetry().has_value(); });  // progress shows while it runs
    gate.open();
    serveUntilIdle();

    ASSERT_EQ(cardsMade.size(), 1u);
    const fs::path runFolder = cardsMade[0].parent_path();
    EXPECT_EQ(cardsMade[0].filename(), "A001_SONY_FX6_CFEXPRESS");
    EXPECT_EQ(runFolder.parent_path(), temp.path());
    const std::string name = runFolder.filename().string();
    // The name has a 12-character prefix, then the seconds, then a dash and six characters. So the
    // seconds lie between offset 12 and the last 7 characters: for Orvane-Demo-42-abc123, of size
    // 21, that is 21 - 12 - 7 = 2 characters, "42".
    const std::string seconds = name.substr(12, name.size() - 12 - 7);
    EXPECT_TRUE(name.starts_with("Orvane-Demo-")) << name;
    EXPECT_EQ(name[name.size() - 7], '-') << name;
    // The seconds must fall within 30 of the current clock, which allows for a slow machine.
    EXPECT_NEAR(std::stod(seconds), static_cast<double>(std::time(nullptr)), 30.0) << name;
    struct stat info {};
    ASSERT_EQ(::stat(runFolder.c_str(), &info), 0);
    // Only the permission bits are compared: the folder must be open to its owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    ASSERT_EQ(runs.size(), 1u);
    const OffloadRun& run = runs[0];
    EXPECT_EQ(run.cardRoots, std::vector<fs::path>{cardsMade[0]});
    EXPECT_EQ(run.primaryDestination, runFolder / "SSD_PRIMARY_NVME");
    EXPECT_EQ(run.backupDestination, runFolder / "SSD_BACKUP_MIRROR");
    EXPECT_EQ(run.shootName, "Apex_Optics_Launch_Film");
    // The run has MHL, read-back verification and analysis during copy on, and speech off, even
    // though the screen turned MHL off. Likewise, no daily format is passed although one was set.
    EXPECT_TRUE(run.settings.writeASCMHL && run.settings.verifyReadBack && run.settings.analyzeDuringCopy && !run.settings.enableOnDeviceSpeech);
    EXPECT_EQ(run.settings.transcriptLocale, "en-US");
    EXPECT_EQ(run.dailyFormat, std::nullopt);
    EXPECT_FALSE(run.burnTimecode);
    EXPECT_FALSE(run.job);
    EXPECT_EQ(heldWhileRunning, 1u);
    EXPECT_TRUE(desktop.held.empty());

    EXPECT_FALSE(model().writeASCMHL());  // the screen's own options are left alone
    EXPECT_EQ(model().shootName(), "Apex_Optics_Launch_Film");
    EXPECT_EQ(model().session(), result);
    EXPECT_EQ(model().activeTab(), WorkspaceTab::takeRanker);
    EXPECT_EQ(model().statusBanner(),
              "Demo Shoot Ready: 12 clips offloaded with xxHash64 + ASC MHL, 3 garbage auto-flagged, and Best Take placed "
              "on Track 1!");
    EXPECT_TRUE(model().liveCards().empty());
    EXPECT_EQ(model().liveStreamClips().size(), 1u);
    EXPECT_EQ(catalog.loadShoot(result.id), result);

    // A second demo in the same second gets a folder of its own.
    gate.entered = false;
    // The gate stays open from the first run, so this run passes straight through once `entered`
    // is cleared.
    model().loadInteractiveDemoShoot();
    serveUntilIdle();
    ASSERT_EQ(cardsMade.size(), 2u);
    EXPECT_NE(cardsMade[1].parent_path(), runFolder);
}

// A card that fails to be written ends the run with the engine's sentence before any offload or
// keep-awake hold, leaving the starting banner. A catalog refusal afterwards keeps the demo shoot
// open, with a different error and the ready banner.
TEST_F(Demo, FailuresEndTheRunWithTheirSentence) {
    cardFails = true;
    // Opened up front so the later successful run is never held.
    gate.open();
    model().loadInteractiveDemoShoot();
    serveUntilIdle();
    EXPECT_EQ(model().errorMessage(), "The demo movie could not be written.");
    EXPECT_EQ(model().statusBanner(), "Generating synthetic cinema shoot (Sony FX6 + DJI + 6-take interview roll)…");
    EXPECT_TRUE(runs.empty());
    EXPECT_TRUE(desktop.held.empty());

    // The catalog refuses the demo shoot: it is still open, and the refusal is said.
    cardFails = false;
    catalog.save(catalogShoot("Owner", {result.clips[0]}));
    model().loadInteractiveDemoShoot();
    serveUntilIdle();
    EXPECT_EQ(model().session(), result);
    ASSERT_TRUE(model().errorMessage());
    EXPECT_NE(model().errorMessage(), "The demo movie could not be written.");
    EXPECT_TRUE(model().statusBanner()->starts_with("Demo Shoot Ready: 12 clips"));
}

}  // namespace
}  // namespace orvane::app
