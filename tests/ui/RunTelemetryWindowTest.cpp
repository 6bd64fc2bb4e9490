// What the window says over a real run that is more than one card or ends early: the bar and the
// count of the whole run, files counted once they are in their rolls, and a card that goes away.

#include "ShellFixture.h"

#include "ingest/IngestPipeline.h"
#include "support/ScriptedEngines.h"
#include "support/SysCallSeam.h"
#include "support/TempFolder.h"
#include "ui/ChildWidgets.h"
#include "ui/QtTheme.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>

#include <gtest/gtest.h>

#include <fcntl.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <mutex>
#include <thread>

namespace orvane::ui {
namespace {
namespace fs = std::filesystem;
using app::Field;
using app::RunEnding;
using testing::Shell;
using Clock = std::chrono::steady_clock;

// The telemetry panel as the window drew it after one change of the controller.
struct ShownFrame {
    bool running = false;
    std::string stage;
    QColor stageColour;
    std::string active;
    std::string counts;
    int bar = 0;
    std::optional<std::string> error;
    Clock::time_point at;
};

// The real ingest run started from the window, its analysis a stand-in that takes `analysisTime`
// per clip, with every state of the telemetry panel recorded as it changes.
struct WatchedRun {
    Shell shell;
    fs::path primary = shell.temp / "SSD_A/Days";
    fs::path backup = shell.temp / "SSD_B/Days";
    std::chrono::milliseconds analysisTime{300};
    // Told on the run's thread as each card is verified.
    std::function<void(const CardVerification&)> onCardVerified;
    std::vector<ShownFrame> frames;
    int observer = -1;

    WatchedRun() {
        fs::create_directories(primary);
        fs::create_directories(backup);
        orvane::testing::ScriptedOffloadEngines engines;
        engines.runOffloadAndAnalyze = [this](const app::OffloadRun& run, const app::IngestRelays& relays) {
            app::IngestRelays watched = relays;
            watched.onCardVerified = [this, relays](const CardVerification& card) {
                relays.onCardVerified(card);
                if (onCardVerified) onCardVerified(card);
            };
            IngestPipeline::RunSeams seams;
            seams.analyze = [this](const IngestPipeline::AnalyzeSingleVideoParams& p) {
                std::this_thread::sleep_for(analysisTime);
                VideoClip clip;
                clip.id = Uuid::random();
                clip.fileName = p.file.filename().string();
                clip.primaryCopyURL = Url::fileURL(p.file.string());
                return clip;
            };
            return IngestPipeline::runOffloadAndAnalyze(run, watched, seams);
        };
        shell.adjustEnvironment = [ingest = engines.bind().ingest](app::Environment& environment) {
            environment.engines.ingest = ingest;
        };
    }
    ~WatchedRun() {
        if (observer >= 0) model().unobserve(observer);
    }

    app::OrvaneViewModel& model() { return shell.model(); }
    template <class Widget>
    Widget& find(const char* name) {
        auto* found = childOf<Widget>(*shell.root().workspaceScreen(), name);
        if (!found) throw std::runtime_error(std::string("no ") + name);
        return *found;
    }

    ShownFrame shown() {
        auto& stage = find<QLabel>("stageLabel");
        return {.running = model().isRunningPipeline(),
                .stage = stage.text().toStdString(),
                .stageColour = stage.palette().color(QPalette::WindowText),
                .active = find<QLabel>("activeFileLabel").text().toStdString(),
                .counts = find<QLabel>("countsLabel").text().toStdString(),
                .bar = find<QProgressBar>("progressBar").value(),
                .error = model().errorMessage(),
                .at = Clock::now()};
    }

    // Queues the cards and starts the run from the window's button.
    void start(const std::vector<fs::path>& cards) {
        shell.open();
        model().setEnableOnDeviceSpeech(false);
        model().setShootName("Day 1");
        for (const fs::path& card : cards) model().addCardFolder(card);
        model().setPrimaryDestinationURL(primary);
        model().setBackupDestinationURL(backup);
        ASSERT_TRUE(model().analyzeDuringCopy()) << "analysis during the copy is the default";
        // Registered after the page's own observer: each frame is the page as redrawn.
        observer = model().observe([this](Field field) {
            if (field == Field::telemetry || field == Field::errorMessage || field == Field::isRunningPipeline)
                if (model().telemetry()) frames.push_back(shown());
        });
        shell.prompter.confirmations = {true};
        auto& button = find<QPushButton>("mainButton");
        ASSERT_TRUE(button.isEnabled());
        button.click();
        ASSERT_TRUE(model().isRunningPipeline()) << model().errorMessage().value_or("");
    }

    [[nodiscard]] static bool serveUntil(const std::function<bool()>& done) {
        return testing::serveWindowUntil(done, std::chrono::minutes(1));
    }

    void finish() {
        ASSERT_TRUE(serveUntil([&] { return !model().isRunningPipeline(); }));
        shell.settle();
        frames.push_back(shown());
    }
};

// `count` files of `size` bytes on a card, named as a camera names its clips.
fs::path writeCard(const fs::path& card, int count, std::size_t size, const std::string& folder = {}) {
    for (int i = 1; i <= count; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "C%04d.MOV", i);
        orvane::testing::writeFile((folder.empty() ? card : card / folder) / name,
                                   orvane::testing::randomBytes(size, static_cast<std::uint64_t>(i) + size));
    }
    return card;
}

std::string lowered(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The card's files that are in a roll under their own names.
std::size_t filesInRoll(const fs::path& roll) {
    std::size_t count = 0;
    if (!fs::exists(roll)) return 0;
    for (const auto& item : fs::recursive_directory_iterator(roll))
        count += item.is_regular_file() && item.path().extension() == ".MOV";
    return count;
}

// Two cards, four files and ten: the primary drive is unmounted once the first card is verified
// (an empty folder stands at its path), so the second card copies nothing. Until the run ends the
// window never says that anything is complete, and it ends with the bar and count of both cards.
TEST(RunTelemetryWindow, ATwoCardRunWhosePrimaryGoesBetweenTheCardsSpeaksForTheWholeRun) {
    WatchedRun run;
    orvane::testing::DestinationDrives drives({run.shell.temp / "SSD_A", run.shell.temp / "SSD_B"});
    lookUpVolumesIn(run.shell, drives);
    constexpr std::size_t fileSize = 300'000;
    const fs::path first = writeCard(run.shell.temp / "cards/A001", 4, fileSize);
    const fs::path second = writeCard(run.shell.temp / "cards/B002", 10, fileSize);
    run.onCardVerified = [&](const CardVerification&) {
        if (fs::exists(run.shell.temp / "SSD_A (unmounted)")) return;
        fs::rename(run.shell.temp / "SSD_A", run.shell.temp / "SSD_A (unmounted)");
        fs::create_directories(run.primary);
        drives.unplug(run.shell.temp / "SSD_A");
    };
    ASSERT_NO_FATAL_FAILURE(run.start({first, second}));
    ASSERT_NO_FATAL_FAILURE(run.finish());

    ASSERT_GE(run.frames.size(), 3u);
    bool betweenTheCards = false;
    for (const ShownFrame& frame : run.frames) {
        if (!frame.running) continue;
        SCOPED_TRACE(frame.stage + " | " + frame.active + " | " + frame.counts);
        EXPECT_EQ(lowered(frame.stage).find("complete"), std::string::npos) << "a card is still to go";
        EXPECT_EQ(lowered(frame.active).find("complete"), std::string::npos) << "a card is still to go";
        EXPECT_LT(frame.bar, 1000);
        EXPECT_NE(frame.counts.find("/14 files"), std::string::npos) << "the count is the run's";
        betweenTheCards = betweenTheCards || frame.counts.starts_with("4/14 files");
    }
    EXPECT_TRUE(betweenTheCards) << "the first card's four files were shown as landed";

    EXPECT_EQ(run.model().runEnding(), RunEnding::failed);
    ASSERT_TRUE(run.model().errorMessage());
    EXPECT_NE(run.model().errorMessage()->find("B002 on Primary SSD"), std::string::npos) << *run.model().errorMessage();
    const ShownFrame& last = run.frames.back();
    EXPECT_TRUE(last.counts.starts_with("4/14 files · 4 clips analyzed")) << last.counts;
    EXPECT_EQ(last.bar, static_cast<int>(std::lround(1000.0 * 4 / 14))) << "the share of the run's bytes that landed";
    EXPECT_EQ(last.stage, "Offload failed");
    EXPECT_NE(last.stageColour, qColor(app::OrvaneTheme::accentEmerald));
    EXPECT_EQ(filesInRoll(run.shell.temp / "SSD_A (unmounted)/Days/Day 1/A001"), 4u);
    EXPECT_EQ(filesInRoll(run.backup / "Day 1/B002"), 0u);
}

// Opening a staged copy on a destination for its read-back waits, while `readBackHold` is set,
// until the test lets go: the files copied are then still finishing when the run is stopped.
std::atomic<bool> readBackHeld{false};
std::atomic<bool> readBackHold{false};
std::string destinationsRoot;

int heldReadBackOpen(const char* path, int flags, mode_t mode) {
    const std::string file = orvane::testing::seenPath(path);
    if (readBackHold && (flags & O_NONBLOCK) && !(flags & O_CREAT) && file.starts_with(destinationsRoot) &&
        file.ends_with(".partial")) {
        readBackHeld = true;
        const auto until = Clock::now() + std::chrono::seconds(30);
        while (readBackHold && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return FileSystem::defaultSysCalls().open(path, flags, mode);
}

// A card of a big clip and a small one, stopped while both copies are being read back: neither
// lands, and the count says what is in the rolls, not what was copied to staging and hashed.
TEST(RunTelemetryWindow, AStoppedRunCountsTheFilesInTheirRolls) {
    WatchedRun run;
    const fs::path card = run.shell.temp / "cards/A001";
    orvane::testing::writeFile(card / "C0001.MOV", orvane::testing::randomBytes(33u << 20, 1));
    orvane::testing::writeFile(card / "C0002.MOV", orvane::testing::randomBytes(1u << 20, 2));
    orvane::testing::ScopedSysCalls calls;
    destinationsRoot = fs::canonical(run.shell.temp.path()).string() + "/SSD_";
    readBackHeld = false;
    readBackHold = true;
    calls->open = heldReadBackOpen;
    ASSERT_NO_FATAL_FAILURE(run.start({card}));
    // Both files are copied and the second one's progress shown, while the first is read back.
    ASSERT_TRUE(WatchedRun::serveUntil([&] {
        return readBackHeld.load() && run.model().telemetry() && run.model().telemetry()->currentFile == "C0002.MOV";
    }));
    auto& stop = run.find<QPushButton>("stopButton");
    ASSERT_TRUE(stop.isEnabled());
    stop.click();
    readBackHold = false;
    ASSERT_NO_FATAL_FAILURE(run.finish());

    EXPECT_EQ(run.model().runEnding(), RunEnding::cancelled);
    const std::size_t primaryRoll = filesInRoll(run.primary / "Day 1/A001");
    const std::size_t backupRoll = filesInRoll(run.backup / "Day 1/A001");
    EXPECT_EQ(primaryRoll, backupRoll);
    ASSERT_TRUE(run.model().telemetry());
    const IngestTelemetry t = *run.model().telemetry();
    EXPECT_EQ(t.filesCopied, static_cast<std::int64_t>(primaryRoll)) << "files in their rolls";
    EXPECT_TRUE(run.frames.back().counts.starts_with(std::to_string(primaryRoll) + "/2 files")) << run.frames.back().counts;
    std::int64_t landedBytes = 0;
    for (const auto& item : fs::recursive_directory_iterator(run.primary / "Day 1/A001"))
        if (item.is_regular_file() && item.path().extension() == ".MOV") landedBytes += static_cast<std::int64_t>(item.file_size());
    EXPECT_EQ(t.bytesCopied, landedBytes) << "the bar shows what landed";
}

// The card goes away as its fourth clip is to be opened: its folder is gone and only the empty
// mount point is left at its path, as a lazily unmounted card leaves it.
std::atomic<bool> cardPulled{false};
std::atomic<Clock::rep> pulledAt{0};
std::string pulledCard;

int openThenPull(const char* path, int flags, mode_t mode) {
    const std::string file = path;
    if (!(flags & (O_CREAT | O_NONBLOCK)) && file.ends_with("/C0004.MOV") && file.starts_with(pulledCard + "/") &&
        !cardPulled.exchange(true)) {
        fs::rename(pulledCard, pulledCard + " (pulled)");
        fs::create_directories(pulledCard);
        pulledAt = Clock::now().time_since_epoch().count();
    }
    return FileSystem::defaultSysCalls().open(path, flags, mode);
}

// A card pulled mid-copy is named with its folder within a second, as the card reader names a card
// it cannot read, while the clips already copied go on being analysed; the run then ends failed
// with the same sentence.
TEST(RunTelemetryWindow, ACardPulledMidCopyIsNamedAtOnceWhileItsCopiedClipsAreAnalysed) {
    WatchedRun run;
    run.analysisTime = std::chrono::milliseconds(2500);
    const fs::path card = writeCard(run.shell.temp / "cards/A001", 6, 2u << 20, "PRIVATE/M4ROOT/CLIP");
    pulledCard = fs::canonical(card).string();
    cardPulled = false;
    orvane::testing::ScopedSysCalls calls;
    calls->open = openThenPull;
    ASSERT_NO_FATAL_FAILURE(run.start({card}));
    ASSERT_NO_FATAL_FAILURE(run.finish());
    ASSERT_TRUE(cardPulled);
    const Clock::time_point lost{Clock::duration(pulledAt.load())};

    const std::string sentence = "Could not read camera card at " + pulledCard +
                                 ". The card went away (removed or unmounted) before PRIVATE/M4ROOT/CLIP/C0004.MOV was copied.";
    EXPECT_EQ(run.model().errorMessage(), sentence);
    EXPECT_EQ(run.model().runEnding(), RunEnding::failed);
    const auto told = std::find_if(run.frames.begin(), run.frames.end(), [](const ShownFrame& f) { return f.error.has_value(); });
    ASSERT_NE(told, run.frames.end());
    EXPECT_EQ(told->error, sentence);
    EXPECT_TRUE(told->running) << "said while the copied clips are still analysed";
    EXPECT_LT(std::chrono::duration<double>(told->at - lost).count(), 1.0) << "said within a second of the loss";
    // Said in the header too, never in the success colour.
    const std::string failingStage = "Offload failed · finishing the analysis of the clips already copied";
    const auto failing = std::find_if(told, run.frames.end(), [&](const ShownFrame& f) { return f.stage == failingStage; });
    ASSERT_NE(failing, run.frames.end());
    EXPECT_TRUE(failing->running);
    EXPECT_LT(std::chrono::duration<double>(failing->at - lost).count(), 1.0);
    EXPECT_EQ(failing->stageColour, qColor(app::OrvaneTheme::accentRose));

    // The three clips that landed were analysed after the loss was said.
    std::size_t analysed = 0;
    for (const VideoClip& clip : run.model().liveStreamClips()) analysed += !clip.analysisPending.value_or(false);
    EXPECT_EQ(analysed, 3u);
    EXPECT_EQ(filesInRoll(run.primary / "Day 1/A001"), 3u);
    EXPECT_TRUE(run.frames.back().counts.starts_with("3/6 files · 3 clips analyzed")) << run.frames.back().counts;
}

}  // namespace
}  // namespace orvane::ui
