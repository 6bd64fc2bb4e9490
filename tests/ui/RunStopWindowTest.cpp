// Stop in the window, for the runs other than an offload: the stop state begins and ends with each
// run, whatever ran before it.

#include "ShellFixture.h"

#include "catalog/CatalogFixtures.h"
#include "ingest/FolderAnalysis.h"
#include "ingest/IngestPipeline.h"
#include "support/ScriptedEngines.h"
#include "support/TempFolder.h"
#include "ui/ChildWidgets.h"
#include "ui/workspaces/OffloadContent.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

namespace orvane::ui {
namespace {
namespace fs = std::filesystem;
using app::RunEnding;
using app::WorkspaceTab;
using testing::Shell;
using testing::serveWindowUntil;


void waitUntilSet(const std::atomic<bool>& flag) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!flag && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

template <typename T>
T& widgetNamed(Shell& shell, const char* name) {
    auto* found = childOf<T>(*shell.root().workspaceScreen(), name);
    if (!found) throw std::runtime_error(std::string("no ") + name);
    return *found;
}

// The window over the real ingest pipeline: a card of three movies copied with "Copy Now, Analyze
// Later", then analysed from the window. Each clip's analysis is a stand-in, held until the test
// lets it go, so that Stop comes while a clip is being analysed.
struct DeferredWindow {
    Shell shell;
    fs::path card = shell.temp / "A001";
    fs::path primary = shell.temp / "SSD_A/Days";
    std::atomic<int> entered{0};
    std::atomic<bool> released{false};

    DeferredWindow() {
        for (int i = 1; i <= 3; ++i)
            orvane::testing::writeFile(card / ("C000" + std::to_string(i) + ".MOV"),
                                       orvane::testing::randomBytes(512 * 1024, static_cast<std::uint64_t>(i)));
        fs::create_directories(primary);
        orvane::testing::ScriptedOffloadEngines engines;
        engines.analyzeDeferred = [this](const app::DeferredRun& run, const std::function<bool()>& isCancelled) {
            IngestPipeline::DeferredOptions options{.speech = run.speech,
                                                    .locale = run.locale,
                                                    .thumbnailsDirectory = run.thumbnailsDirectory,
                                                    .isCancelled = isCancelled};
            options.analyze = [this](const IngestPipeline::AnalyzeSingleVideoParams& p) {
                ++entered;
                waitUntilSet(released);
                VideoClip clip = p.copy;
                clip.id = p.clipID.value_or(clip.id);
                return clip;
            };
            return IngestPipeline::analyzeDeferred(run.shoot, options);
        };
        shell.adjustEnvironment = [ingest = engines.bind().ingest](app::Environment& environment) {
            environment.engines.ingest = ingest;
        };
    }

    app::OrvaneViewModel& model() { return shell.model(); }
    QPushButton& button(const char* name) { return widgetNamed<QPushButton>(shell, name); }
    QLabel& label(const char* name) { return widgetNamed<QLabel>(shell, name); }
    std::size_t pendingClips() {
        const auto& clips = model().session().clips;
        return static_cast<std::size_t>(
            std::count_if(clips.begin(), clips.end(), [](const VideoClip& c) { return c.analysisPending.value_or(false); }));
    }

    // The card copied from the window, its analysis left for later.
    void offload() {
        shell.open();
        model().setEnableOnDeviceSpeech(false);
        model().setShootName("Day 1");
        model().addCardFolder(card);
        model().setPrimaryDestinationURL(primary);
        model().setAnalyzeDuringCopy(false);
        shell.prompter.confirmations = {true};
        button("mainButton").click();
        ASSERT_TRUE(model().isRunningPipeline()) << model().errorMessage().value_or("");
        ASSERT_TRUE(serveWindowUntil([&] { return !model().isRunningPipeline(); }));
        shell.settle();
        ASSERT_EQ(model().runEnding(), RunEnding::succeeded) << model().errorMessage().value_or("");
        ASSERT_EQ(pendingClips(), 3u);
    }

    // A fresh window over a shoot copied earlier whose clips wait for analysis.
    void openPendingShoot() {
        shell.open();
        model().setEnableOnDeviceSpeech(false);
        std::vector<VideoClip> clips;
        for (const auto& entry : fs::directory_iterator(card)) {
            VideoClip clip = orvane::testing::catalogClip(entry.path().filename().string());
            clip.primaryCopyURL = Url::fileURL(entry.path().string());
            clip.analysisPending = true;
            clips.push_back(clip);
        }
        model().setSession(orvane::testing::catalogShoot("Day 1", clips));
        shell.settle();
        ASSERT_EQ(pendingClips(), 3u);
    }

    // "Analyze Copied Clips" clicked, up to the moment the first clip's analysis is held.
    void startDeferred() {
        model().setActiveTab(WorkspaceTab::offload);
        shell.settle();
        released = false;
        const int before = entered;
        auto& analyse = button("analyzePendingButton");
        ASSERT_TRUE(analyse.isVisible() && analyse.isEnabled());
        analyse.click();
        ASSERT_TRUE(model().isRunningPipeline());
        ASSERT_TRUE(serveWindowUntil([&] { return entered > before; }));
        shell.settle();
    }

    // Stop pressed while a clip is analysed: answered at once with what the run waits for; the
    // run then ends cancelled and takes its stop state with it.
    void stopDeferred() {
        auto& stop = button("stopButton");
        auto& stage = label("stageLabel");
        ASSERT_TRUE(stop.isVisible());
        EXPECT_TRUE(stop.isEnabled()) << "a deferred analysis can be stopped";
        EXPECT_EQ(stop.text(), QStringLiteral("Stop Active Offload"));
        EXPECT_FALSE(stage.text().startsWith(QString::fromUtf8("Stopping…"))) << stage.text().toStdString();
        EXPECT_FALSE(label("throughputLabel").isVisible()) << "an analysis copies nothing";
        QTest::mouseClick(&stop, Qt::LeftButton);
        shell.settle();
        const std::string waiting = "Stopping… waiting for the analysis of the current clip to finish";
        EXPECT_FALSE(stop.isEnabled()) << "not clickable twice";
        EXPECT_EQ(stop.text(), QString::fromUtf8("Stopping…"));
        EXPECT_EQ(stop.toolTip().toStdString(), waiting);
        EXPECT_EQ(stage.text().toStdString(), waiting);
        EXPECT_FALSE(label("throughputLabel").isVisible());
        EXPECT_TRUE(model().isRunningPipeline());

        released = true;
        ASSERT_TRUE(serveWindowUntil([&] { return !model().isRunningPipeline(); }));
        shell.settle();
        EXPECT_FALSE(model().stopRequested());
        EXPECT_EQ(model().statusNotice(), "Deferred analysis cancelled.");
        // A run that was not stopped ends well and leaves the page.
        ASSERT_EQ(pendingClips(), 3u) << "the open shoot is left as it was";
        const QString after = label("stageLabel").text();
        EXPECT_FALSE(after.startsWith(QStringLiteral("Stopping"))) << after.toStdString();
    }
};

// A deferred analysis stopped leaves no stop state: the next one starts stoppable and is stopped
// in turn, then a last one finishes. After an offload, whose run heeds Stop, as in a fresh window.
TEST(RunStopWindow, EachDeferredAnalysisIsStoppedOnItsOwn) {
    for (const bool afterOffload : {true, false}) {
        SCOPED_TRACE(afterOffload ? "after an offload" : "in a fresh window");
        DeferredWindow window;
        if (afterOffload) {
            ASSERT_NO_FATAL_FAILURE(window.offload());
        } else {
            ASSERT_NO_FATAL_FAILURE(window.openPendingShoot());
        }
        for (int run = 1; run <= 2; ++run) {
            SCOPED_TRACE("deferred analysis " + std::to_string(run));
            ASSERT_NO_FATAL_FAILURE(window.startDeferred());
            ASSERT_NO_FATAL_FAILURE(window.stopDeferred());
        }
        window.released = true;
        window.button("analyzePendingButton").click();
        ASSERT_TRUE(serveWindowUntil([&] { return !window.model().isRunningPipeline(); }));
        EXPECT_EQ(window.model().errorMessage(), std::nullopt);
        EXPECT_EQ(window.model().statusBanner(), "Analysis complete for Day 1.");
        EXPECT_EQ(window.pendingClips(), 0u);
        EXPECT_FALSE(window.model().stopRequested());
    }
}

// The demo reads no stop flag: its Stop button cannot be pressed and says why, and a stop asked of
// the controller all the same never shows "Stopping…".
TEST(RunStopWindow, TheDemoIsNeverShownStopping) {
    Shell shell;
    std::atomic<bool> reported{false};
    std::atomic<bool> released{false};
    orvane::testing::ScriptedOffloadEngines engines;
    engines.temporaryDirectory = [&] { return shell.temp.path(); };
    engines.createDemoCard = [](const fs::path& folder) { fs::create_directories(folder); };
    engines.runOffloadAndAnalyze = [&](const app::OffloadRun&, const app::IngestRelays& relays) {
        relays.onTelemetry(IngestTelemetry{.stage = "Copying A001_SONY_FX6_CFEXPRESS",
                                           .currentFile = "C0001.MP4",
                                           .filesCopied = 1,
                                           .totalFiles = 4,
                                           .throughputMBps = 640});
        reported = true;
        waitUntilSet(released);
        return orvane::testing::catalogShoot("Apex_Optics_Launch_Film", {orvane::testing::catalogClip("C0001.MP4")});
    };
    shell.adjustEnvironment = [bound = engines.bind()](app::Environment& environment) {
        environment.engines.ingest = bound.ingest;
        environment.engines.demo = bound.demo;
    };
    shell.open();
    // The window's own button is only recorded by the fixture: the controller is asked directly.
    shell.model().loadInteractiveDemoShoot();
    ASSERT_TRUE(serveWindowUntil([&] { return reported.load() && shell.model().telemetry().has_value(); }));
    shell.settle();

    auto& stop = widgetNamed<QPushButton>(shell, "stopButton");
    auto& stage = widgetNamed<QLabel>(shell, "stageLabel");
    ASSERT_TRUE(stop.isVisible());
    EXPECT_FALSE(stop.isEnabled());
    EXPECT_EQ(stop.toolTip(), QStringLiteral("The demo shoot cannot be stopped."));
    shell.model().cancelPipeline();
    shell.settle();
    EXPECT_FALSE(shell.model().stopRequested());
    EXPECT_EQ(stop.text(), QStringLiteral("Stop Active Offload"));
    EXPECT_EQ(stage.text(), QStringLiteral("Copying A001_SONY_FX6_CFEXPRESS"));
    EXPECT_EQ(widgetNamed<QLabel>(shell, "throughputLabel").text(), QString::fromUtf8("640 MB/s · xxHash64"))
        << "the demo copies on";

    released = true;
    ASSERT_TRUE(serveWindowUntil([&] { return !shell.model().isRunningPipeline(); }));
    EXPECT_EQ(shell.model().runEnding(), RunEnding::succeeded) << shell.model().errorMessage().value_or("");
}

}  // namespace
}  // namespace orvane::ui
