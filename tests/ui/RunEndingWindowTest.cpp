// How the window shows the end of an offload: the telemetry of a run that failed or was stopped,
// the first clip of a run that ended well, played in the cull workspace, and a gate finding's frame.

#include "OpenGLProbe.h"
#include "ShellFixture.h"

#include "catalog/CatalogFixtures.h"
#include "ingest/IngestPipeline.h"
#include "platform/core/Error.h"
#include "platform/media/MovieWriter.h"
#include "platform/player/MpvPlayer.h"
#include "support/ScriptedEngines.h"
#include "support/SysCallSeam.h"
#include "support/TempFolder.h"
#include "ui/ChildWidgets.h"
#include "ui/PanelFrame.h"
#include "ui/PreviewPlayer.h"
#include "ui/QtTheme.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QToolButton>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include <cmath>

namespace orvane::ui {
namespace {
namespace fs = std::filesystem;
using app::RunEnding;
using app::WorkspaceTab;
using orvane::testing::catalogClip;
using orvane::testing::catalogShoot;
using testing::Shell;

// How the scripted pipeline ends after it reported one of four files copied.
enum class Script { succeed, fail, stop };

// The window over a controller whose pipeline is scripted, with a card and a destination that exist.
struct OffloadShell {
    // Owns the window, its temp folder, the prompter and the model; `script` and `result` are read
    // by the scripted pipeline only when it runs, so tests set them before run().
    Shell shell;
    Script script = Script::fail;
    ShootSession result = catalogShoot("Day 1", {catalogClip("C1.mov")});
    // Atomic because the pipeline closure sets it while waitFor polls it on the window's side.
    std::atomic<bool> reported{false};

    // Wires a scripted ingest engine into the shell's environment; each test sets `script`, may
    // edit `result`, then calls shell.open() and run().
    OffloadShell() {
        orvane::testing::ScriptedOffloadEngines engines;
        // The closure captures `this`, so the OffloadShell must outlive the run; one file of four
        // is reported before the run ends as `script` says.
        engines.runOffloadAndAnalyze = [this](const app::OffloadRun&, const app::IngestRelays& relays) -> ShootSession {
            relays.onTelemetry(IngestTelemetry{.stage = "Copying A001", .currentFile = "C0002.MOV", .filesCopied = 1,
                                               .totalFiles = 4, .bytesCopied = 0, .totalBytes = 0});
            // Set only after the telemetry is relayed, so run() never looks at the window before a
            // report exists.
            reported = true;
            // A stopped run spins at 1 ms until the cancellation reaches the relays, so it cannot
            // end before Stop is clicked, and then ends by throwing Cancelled.
            if (script == Script::stop) {
                while (!relays.isCancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                throw Cancelled();
            }
            if (script == Script::fail) throw Error::failure("Could not read camera card at /gone.");
            return result;
        };
        // The local `engines` goes out of scope after the constructor; the lambda keeps its own
        // copy of the bound ingest engine and installs it in the environment the shell builds.
        shell.adjustEnvironment = [ingest = engines.bind().ingest](app::Environment& environment) {
            environment.engines.ingest = ingest;
        };
    }

    app::OrvaneViewModel& model() { return shell.model(); }

    // Uses ASSERT in a void method, which only returns early, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE to stop the test on a failure here.
    void run() {
        const fs::path card = shell.temp / "A001";
        const fs::path destination = shell.temp / "SSD";
        // Both folders must exist on disk before they are queued and chosen.
        fs::create_directories(card);
        fs::create_directories(destination);
        model().setQueuedCardURLs({card});
        model().setPrimaryDestinationURL(destination);
        // One queued true answers the confirmation the start may ask for.
        shell.prompter.confirmations.push_back(true);
        // Cleared so a second run in the same shell waits for its own report, not the previous
        // one.
        reported = false;
        model().startOffloadAndAnalyze();
        ASSERT_TRUE(model().isRunningPipeline()) << model().errorMessage().value_or("");
        // Both halves are needed: the flag shows the closure relayed its report, has_value shows
        // the model took it in.
        ASSERT_TRUE(waitFor([&] { return reported.load() && model().telemetry().has_value(); }));
        if (script == Script::stop) {
            // Looked up only once the run is under way, when the stop button is shown on the
            // workspace screen.
            auto* stop = shell.root().workspaceScreen()->findChild<QPushButton*>("stopButton");
            ASSERT_NE(stop, nullptr);
            ASSERT_TRUE(stop->isVisible());
            stop->click();
        }
        // A failed or succeeding run ends on its own; a stopped one ends only after the click has
        // reached isCancelled.
        ASSERT_TRUE(waitFor([&] { return !model().isRunningPipeline(); }));
        // Lets the window redraw the ending before any widget is read.
        shell.settle();
    }

    // Static so AnalysedRun can reuse it; [[nodiscard]] because false means the wait timed out.
    [[nodiscard]] static bool waitFor(const std::function<bool()>& done) { return testing::serveWindowUntil(done); }

    // Searches only the current workspace screen, and throws with the name so a missing widget
    // fails the test instead of being dereferenced as null.
    QWidget& find(const char* name) {
        auto* found = shell.root().workspaceScreen()->findChild<QWidget*>(name);
        if (!found) throw std::runtime_error(std::string("no ") + name);
        return *found;
    }
};

TEST(RunEndingWindow, AFailedOrStoppedRunIsNeverDrawnInTheSuccessColour) {
    const QColor success = qColor(app::OrvaneTheme::accentEmerald);
    struct Case {
        Script script;
        const char* stage;
        RunEnding ending;
        QColor colour;
        int bar;
    };
    // One file of four gives a bar of 1000 × 1/4 = 250, which the failed and stopped runs must
    // keep; only the succeeded run shows a full 1000.
    const Case cases[] = {
        {Script::fail, "Offload failed", RunEnding::failed, qColor(app::OrvaneTheme::accentRose), 250},
        {Script::stop, "Offload cancelled", RunEnding::cancelled, qColor(app::OrvaneTheme::accentAmber), 250},
        {Script::succeed, "Offload & analysis complete", RunEnding::succeeded, success, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stage);
        // A fresh window per case, so no ending, colour or telemetry carries from one case to the
        // next.
        OffloadShell window;
        window.script = c.script;
        window.shell.open();
        ASSERT_NO_FATAL_FAILURE(window.run());
        // The telemetry widgets are searched on the workspace screen, so the offload tab must be
        // the one shown.
        window.model().setActiveTab(WorkspaceTab::offload);
        window.shell.settle();
        EXPECT_EQ(window.model().runEnding(), c.ending);

        auto& stage = dynamic_cast<QLabel&>(window.find("stageLabel"));
        EXPECT_EQ(stage.text().toStdString(), c.stage);
        EXPECT_EQ(stage.palette().color(QPalette::WindowText), c.colour);
        auto& panel = dynamic_cast<PanelFrame&>(window.find("telemetryPanel"));
        ASSERT_TRUE(panel.style().stroke);
        // Compares rgb() only, so the outline's alpha plays no part.
        EXPECT_EQ(panel.style().stroke->rgb(), c.colour.rgb()) << "the outline";
        auto& bar = dynamic_cast<QProgressBar&>(window.find("progressBar"));
        EXPECT_EQ(bar.value(), c.bar) << "one file of four, or full once it ended well";
        // name() is the "#rrggbb" form, which the bar's style sheet must contain for the ending's
        // colour.
        EXPECT_TRUE(bar.styleSheet().contains(c.colour.name())) << bar.styleSheet().toStdString();
        // For a failed or stopped run the success colour must also be absent, catching a style
        // sheet or palette that still carries it.
        if (c.ending != RunEnding::succeeded) {
            EXPECT_NE(stage.palette().color(QPalette::WindowText), success);
            EXPECT_FALSE(bar.styleSheet().contains(success.name()));
        }
    }
}

// The card file whose read fails, as when the card is pulled from its reader while it is read.
std::string pulledFile;

// Resolves the descriptor to its path through the /proc/self/fd link and fails only reads of that
// one file with EIO; read_symlink reports errors through `failure` rather than throwing.
ssize_t readUnlessPulled(int fd, void* buffer, std::size_t count) {
    std::error_code failure;
    if (fs::read_symlink("/proc/self/fd/" + std::to_string(fd), failure).string() == pulledFile) {
        errno = EIO;
        return -1;
    }
    // Every other descriptor is read by the default system call.
    return FileSystem::defaultSysCalls().read(fd, buffer, count);
}

// The real ingest run over a card of six videos, its analysis a stand-in that outlasts the copy, as
// real analysis does: each clip's record is the last the window gets. With `hold`, the copy's
// progress is held as it reaches the third file, and the analysis with it, until the test lets go.
struct AnalysedRun {
    Shell shell;
    fs::path card = shell.temp / "A001";
    // A nested folder, created by the constructor, as the primary destination.
    fs::path primary = shell.temp / "SSD_A/Days";
    bool hold = true;
    // Set once, by exchange, when the copy first reaches C0003.MOV and is held.
    std::atomic<bool> held{false};
    // One flag lets go of both the held copy and every analysis.
    std::atomic<bool> released{false};
    static constexpr int files = 6;
    // Six files of 2 MiB make a card of 12,582,912 bytes, the total expectShareOfTheCard checks.
    static constexpr std::size_t fileSize = 2 * 1024 * 1024;

    // Each file's bytes are seeded by its index, so the six videos differ from one another.
    AnalysedRun() {
        for (int i = 1; i <= files; ++i)
            orvane::testing::writeFile(card / ("C000" + std::to_string(i) + ".MOV"),
                                       orvane::testing::randomBytes(fileSize, static_cast<std::uint64_t>(i)));
        fs::create_directories(primary);
        orvane::testing::ScriptedOffloadEngines engines;
        engines.runOffloadAndAnalyze = [this](const app::OffloadRun& run, const app::IngestRelays& relays) {
            // A copy of the relays with onTelemetry replaced; this local `held` shadows the
            // member, hence `this->held` inside.
            app::IngestRelays held = relays;
            held.onTelemetry = [this, relays](const IngestTelemetry& t) {
                const bool copying = t.stage != IngestPipeline::kAnalyzingStage;
                // exchange(true) returns the previous value, so only the first copying report for
                // C0003.MOV blocks, holding the copy there; analysis reports always pass straight
                // through.
                if (hold && copying && t.currentFile == "C0003.MOV" && !this->held.exchange(true)) waitForRelease();
                relays.onTelemetry(t);
            };
            IngestPipeline::RunSeams seams;
            // Each analysis waits for the release, then returns a clip with a fresh id, the file's
            // name and its copy as the primary URL.
            seams.analyze = [this](const IngestPipeline::AnalyzeSingleVideoParams& p) {
                waitForRelease();
                // Without hold each clip takes 300 ms, long enough that the analysis outlasts the
                // copy.
                std::this_thread::sleep_for(std::chrono::milliseconds(hold ? 0 : 300));
                VideoClip clip;
                clip.id = Uuid::random();
                clip.fileName = p.file.filename().string();
                clip.primaryCopyURL = Url::fileURL(p.file.string());
                return clip;
            };
            // The real pipeline runs with the wrapped relays and the analysis seam.
            return IngestPipeline::runOffloadAndAnalyze(run, held, seams);
        };
        shell.adjustEnvironment = [ingest = engines.bind().ingest](app::Environment& environment) {
            environment.engines.ingest = ingest;
        };
    }

    // Polls every 2 ms for up to 20 s and returns on timeout as well, so a run that is never
    // released ends instead of hanging the suite.
    void waitForRelease() const {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!released && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }

    app::OrvaneViewModel& model() { return shell.model(); }
    QWidget& find(const char* name) {
        auto* found = shell.root().workspaceScreen()->findChild<QWidget*>(name);
        if (!found) throw std::runtime_error(std::string("no ") + name);
        return *found;
    }

    // Started from the window, up to the moment the copy is held.
    void start() {
        shell.open();
        model().setEnableOnDeviceSpeech(false);
        model().setShootName("Day 1");
        model().addCardFolder(card);
        model().setPrimaryDestinationURL(primary);
        ASSERT_TRUE(model().analyzeDuringCopy()) << "analysis during the copy is the default";
        // Replaces any earlier answers with the single confirmation this start needs.
        shell.prompter.confirmations = {true};
        // The dynamic_cast on a pointer yields null if the widget is not a button, which the next
        // assertion catches.
        auto* start = dynamic_cast<QPushButton*>(&find("mainButton"));
        ASSERT_TRUE(start && start->isEnabled());
        start->click();
        ASSERT_TRUE(model().isRunningPipeline()) << model().errorMessage().value_or("");
        // Without hold, start() returns as soon as the run is under way.
        if (hold) {
            ASSERT_TRUE(OffloadShell::waitFor([&] { return held.load(); }));
        }
    }

    // Lets go of the held copy and the analyses, then waits for the run to end.
    void finish() {
        released = true;
        ASSERT_TRUE(OffloadShell::waitFor([&] { return !model().isRunningPipeline(); }));
        shell.settle();
    }

    // The bar and its counts as the run left them: the share of the card's bytes that landed.
    void expectShareOfTheCard() {
        ASSERT_TRUE(model().telemetry());
        const IngestTelemetry t = *model().telemetry();
        // Six files of 2 MiB: 12,582,912 bytes.
        EXPECT_EQ(t.totalBytes, static_cast<std::int64_t>(files * fileSize)) << t.stage;
        EXPECT_GT(t.bytesCopied, 0);
        EXPECT_LT(t.bytesCopied, t.totalBytes);
        EXPECT_LE(t.filesCopied, 3) << "the copy was stopped within the third file";
        auto& bar = dynamic_cast<QProgressBar&>(find("progressBar"));
        // A worked share: 4,194,304 of 12,582,912 bytes is 333.33… per mille, which lround makes
        // 333.
        const auto share = static_cast<int>(std::lround(1000.0 * static_cast<double>(t.bytesCopied) / static_cast<double>(t.totalBytes)));
        EXPECT_EQ(bar.value(), share);
        EXPECT_LT(bar.value(), 1000);
        const QString counts = dynamic_cast<QLabel&>(find("countsLabel")).text();
        EXPECT_TRUE(counts.startsWith(QString::number(t.filesCopied) + "/" + QString::number(files) + " files")) << counts.toStdString();
        // The header counts the clips the rows call analysed.
        std::size_t analysed = 0;
        // A clip counts as analysed when analysisPending is unset or false.
        for (const VideoClip& clip : model().liveStreamClips()) analysed += !clip.analysisPending.value_or(false);
        EXPECT_TRUE(counts.endsWith(" " + QString::number(analysed) + " clips analyzed in RAM")) << counts.toStdString();
    }
};

// Stop is answered as it is clicked: the button cannot be pressed twice, and the window says what
// the run still waits for until it has ended. The stopped run keeps its share of the card.
TEST(RunEndingWindow, AStopWithAnalysisDuringTheCopyIsAnsweredAtOnceAndKeepsTheShareCopied) {
    AnalysedRun run;
    ASSERT_NO_FATAL_FAILURE(run.start());
    auto& stop = dynamic_cast<QPushButton&>(run.find("stopButton"));
    ASSERT_TRUE(stop.isVisible());
    ASSERT_TRUE(stop.isEnabled());
    // QTest::mouseClick sends real mouse events, so a disabled button would ignore it.
    QTest::mouseClick(&stop, Qt::LeftButton);
    run.shell.settle();
    // Read straight after the click, while the copy is still held and the run still going.
    EXPECT_FALSE(stop.isEnabled()) << "not clickable twice";
    EXPECT_EQ(stop.text(), QString::fromUtf8("Stopping…"));
    auto& stage = dynamic_cast<QLabel&>(run.find("stageLabel"));
    const std::string waiting = "Stopping… waiting for the clips already copied to finish their analysis";
    EXPECT_EQ(stage.text().toStdString(), waiting);
    EXPECT_TRUE(run.model().isRunningPipeline());

    ASSERT_NO_FATAL_FAILURE(run.finish());
    EXPECT_EQ(run.model().runEnding(), RunEnding::cancelled);
    // The stop request is cleared once the run has ended, so the next run starts stoppable.
    EXPECT_FALSE(run.model().stopRequested());
    EXPECT_EQ(stage.text(), "Offload cancelled");
    EXPECT_FALSE(run.model().liveStreamClips().empty()) << "the clips that landed were analysed";
    run.expectShareOfTheCard();
}

// The card is pulled as its third file is read, while the clips that landed are analysed: the
// failed run keeps the share that was copied.
TEST(RunEndingWindow, AFailureWithAnalysisDuringTheCopyKeepsTheShareCopied) {
    // Nothing blocks here: the copy is not held and the release is already given, so only the
    // failing read and the 300 ms analyses shape the run.
    AnalysedRun run;
    run.hold = false;
    run.released = true;
    orvane::testing::ScopedSysCalls calls;
    // Canonical, because the path read from /proc/self/fd is absolute with no symlinks in it.
    pulledFile = fs::canonical(run.card / "C0003.MOV").string();
    // Every read the pipeline makes now goes through readUnlessPulled.
    calls->read = readUnlessPulled;
    ASSERT_NO_FATAL_FAILURE(run.start());
    ASSERT_NO_FATAL_FAILURE(run.finish());
    EXPECT_EQ(run.model().runEnding(), RunEnding::failed) << run.model().errorMessage().value_or("");
    run.expectShareOfTheCard();
}

// A real player whose first load keeps the UI thread busy for a moment, as the end of an
// offload does (the catalog refreshed, the desk told): the movie opens before its picture is made.
class BusyAfterLoad final : public player::Player {
public:
    // Wraps a real MpvPlayer with audio sent to the null output.
    explicit BusyAfterLoad(std::shared_ptr<UiDispatcher> ui) {
        player::MpvPlayer::Options options;
        options.audioOutput = "null";
        real_ = std::make_unique<player::MpvPlayer>(std::move(ui), options);
    }
    void load(const player::Item& item) override {
        real_->load(item);
        // The post-increment sees 0 only on the first load, so only that load blocks the calling
        // thread for 1500 ms.
        if (!loaded_++) QThread::msleep(1500);
    }
    // This and the other members forward to the real player unchanged.
    void seek(double seconds, std::function<void(player::SeekOutcome)> done) override { real_->seek(seconds, std::move(done)); }
    void play() override { real_->play(); }
    void pause() override { real_->pause(); }
    void unload() override { real_->unload(); }
    bool hasItem() const override { return real_->hasItem(); }
    bool isPaused() const override { return real_->isPaused(); }
    double position() const override { return real_->position(); }
    double duration() const override { return real_->duration(); }
    std::optional<fs::path> unreadableMovie() const override { return real_->unreadableMovie(); }
    void setObserver(std::function<void()> changed) override { real_->setObserver(std::move(changed)); }
    std::unique_ptr<player::VideoSurface> openGLSurface(player::GLProcAddress resolve, void* context,
                                                        std::function<void()> redraw) override {
        return real_->openGLSurface(resolve, context, std::move(redraw));
    }

private:
    std::unique_ptr<player::MpvPlayer> real_;
    int loaded_ = 0;
};

// Three seconds at 25 fps that brighten frame by frame, so that the picture tells where it is.
void writeBrighteningMovie(const fs::path& movie, std::optional<std::string> timecode = std::nullopt) {
    // 75 frames at 25 fps make 3 s of 320×180 video, with a key frame each second.
    media::VideoTrackRecipe video;
    video.width = 320;
    video.height = 180;
    video.rateNumerator = 25;
    video.frameCount = 75;
    video.keyFrameInterval = 25;
    video.draw = [](std::int64_t index, media::Image& frame) {
        // Frame 0 is grey level 40 and frame 74 is 188, so the level stays inside a byte and rises
        // by 2 per frame.
        const auto level = static_cast<std::uint8_t>(40 + 2 * index);
        frame = media::Image::filled(frame.width, frame.height, level, level, level);
    };
    video.timecode = std::move(timecode);
    media::MovieRecipe recipe;
    recipe.video = video;
    media::writeMovie(movie, recipe);
}

TEST(WindowPlayerGL, TheFirstClipAfterAnOffloadPlays) {
    if (!testing::openGLAvailable()) GTEST_SKIP() << "no OpenGL widgets here; the test runs under xvfb-run";
    OffloadShell window;
    window.script = Script::succeed;
    const fs::path movie = window.shell.temp / "A001C001.mp4";
    writeBrighteningMovie(movie);
    // Every clip plays the written movie, with a clean range of 0.4–2.8 s in a 3 s clip.
    for (auto& clip : window.result.clips) {
        clip.sourceURL = Url::fileURL(movie.string());
        clip.primaryCopyURL = clip.sourceURL;
        clip.duration = 3;
        clip.cleanIn = 0.4;
        clip.cleanOut = 2.8;
        clip.fps = 25;
    }
    // A second clip with its own id and name, so the session holds two and the first must be the
    // one selected.
    window.result.clips.push_back(window.result.clips.front());
    window.result.clips.back().id = Uuid::random();
    window.result.clips.back().fileName = "C2.mov";
    // The shell's real players are the busy wrapper, so the first clip's load stalls the UI
    // thread.
    window.shell.realPlayers = [dispatcher = window.shell.dispatcher] { return std::make_unique<BusyAfterLoad>(dispatcher); };
    window.shell.open();
    ASSERT_NO_FATAL_FAILURE(window.run());
    ASSERT_EQ(window.model().selectedClipID(), window.result.clips.front().id);

    // From the analysed feed to the cull workspace, as the DIT goes.
    auto* toCull = window.shell.root().workspaceScreen()->findChild<QPushButton*>("openCullButton");
    ASSERT_NE(toCull, nullptr);
    toCull->click();
    // Waits until the workspace screen has become the cull view.
    ASSERT_TRUE(OffloadShell::waitFor([&] { return window.shell.root().workspaceScreen()->objectName() == "cullView"; }));
    // QPointer turns null if the preview is deleted, which the waits check before using it.
    QPointer<PreviewPlayer> preview = childOf<PreviewPlayer>(*window.shell.root().workspaceScreen(), "previewPlayer");
    ASSERT_NE(preview, nullptr);
    const bool opened = OffloadShell::waitFor(
        [&] { return preview && preview->view() != nullptr && preview->timeLabel()->text() == "0:00 / 0:03"; });
    ASSERT_TRUE(preview);
    ASSERT_TRUE(opened) << preview->timeLabel()->text().toStdString() << ", at the clean in of a three-second clip";

    // "Play Clean Range" plays: the position moves on and so does the picture.
    auto* play = window.shell.root().workspaceScreen()->findChild<QPushButton*>("playCleanRange");
    ASSERT_NE(play, nullptr);
    play->click();
    QColor centre;
    // Green above 80 needs a level of 82 or more, that is frame 21 or later; with the clock past
    // 0:00, both the position and the picture have moved.
    const bool played = OffloadShell::waitFor([&] {
        const QImage frame = preview->view()->grabFramebuffer();
        centre = frame.pixelColor(frame.width() / 2, frame.height() / 2);
        return !preview->timeLabel()->text().startsWith("0:00") && centre.green() > 80;
    });
    EXPECT_TRUE(played) << preview->timeLabel()->text().toStdString();
    EXPECT_GT(centre.green(), 80) << "a frame past the first second, not black";
}

// The gate's findings on the page after a run: choosing one shows its frame, paused, before Play,
// also when it is chosen before the sheet's picture is first drawn.
TEST(WindowPlayerGL, TheGateShowsAnAlertsFrameBeforePlay) {
    if (!testing::openGLAvailable()) GTEST_SKIP() << "no OpenGL widgets here; the test runs under xvfb-run";
    OffloadShell window;
    const fs::path movie = window.shell.temp / "A001C001.mov";
    // The movie carries a start timecode as well.
    writeBrighteningMovie(movie, "10:00:00:00");
    VideoClip clip = catalogClip("A001C001.mov");
    clip.sourceURL = Url::fileURL(movie.string());
    clip.primaryCopyURL = clip.sourceURL;
    clip.duration = 3;
    clip.fps = 25;
    // One video finding at 2.0 s, and no audio findings.
    clip.videoGateAlerts = std::vector<GateAlert>{{.title = "Flash frame", .second = 2.0, .detail = "1 frame"}};
    clip.audioGateAlerts = std::vector<GateAlert>{};
    window.shell.realPlayers = [dispatcher = window.shell.dispatcher]() -> std::unique_ptr<player::Player> {
        return std::make_unique<BusyAfterLoad>(dispatcher);
    };
    window.shell.open();
    // The session is set directly; no run happens in this test.
    window.model().setSession(catalogShoot("Day 1", {clip}));
    window.model().setActiveTab(WorkspaceTab::offload);
    window.shell.settle();
    auto* gate = window.shell.root().workspaceScreen()->findChild<QPushButton*>("gateButton");
    ASSERT_TRUE(gate && gate->isEnabled());
    gate->click();
    // Searched from the top window, not the workspace screen, since the finding link is found
    // there.
    auto* link = window.shell.window->findChild<QPushButton*>("findingLink");
    ASSERT_NE(link, nullptr);
    link->click();
    QPointer<PreviewPlayer> preview;
    // Waits until the preview exists and its OpenGL view is valid before grabbing its picture.
    ASSERT_TRUE(OffloadShell::waitFor([&] {
        preview = childOf<PreviewPlayer>(*window.shell.window, "previewPlayer");
        return preview && preview->view() && preview->view()->isValid();
    }));
    QColor centre;
    // At 2.0 s the frame is number 50, level 40 + 2 × 50 = 140; the threshold of 110 accepts only
    // frames after 35, ruling out the opening frames.
    const bool shown = OffloadShell::waitFor([&] {
        const QImage frame = preview->view()->grabFramebuffer();
        centre = frame.pixelColor(frame.width() / 2, frame.height() / 2);
        return preview->timeLabel()->text() == "0:02 / 0:03" && centre.green() > 110;
    });
    EXPECT_TRUE(shown) << preview->timeLabel()->text().toStdString() << ", green " << centre.green();
    EXPECT_TRUE(preview->playButton()->isEnabled());
    // A Play tooltip on the play button shows the player is paused on the finding's frame.
    EXPECT_EQ(preview->playButton()->toolTip(), "Play") << "paused on the frame";
}

}  // namespace
}  // namespace orvane::ui
