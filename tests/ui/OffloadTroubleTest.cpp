#include "WorkspaceFixture.h"

#include "offload/CardOffload.h"
#include "offload/OffloadErrors.h"
#include "offload/OffloadJob.h"
#include "platform/core/RecordJson.h"
#include "support/CardOffloadFixture.h"
#include "support/RealDrive.h"
#include "support/ScriptedEngines.h"
#include "support/SysCallSeam.h"
#include "support/TempFolder.h"
#include "ui/FeedbackOverlays.h"
#include "ui/QtTheme.h"
#include "ui/workspaces/OffloadContent.h"

#include <QLabel>
#include <QMenu>
#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>

namespace orvane::ui {
namespace {
namespace fs = std::filesystem;
using app::WorkspaceTab;
using testing::Shell;

// The texts of the labels, and of the selectable texts that wrap, named `name`.
QStringList texts(const QWidget& in, const char* name) {
    QStringList found;
    for (const QWidget* widget : in.findChildren<QWidget*>(name)) {
        if (const auto* label = qobject_cast<const QLabel*>(widget)) found << label->text();
        else if (const auto* text = qobject_cast<const QTextEdit*>(widget)) found << text->toPlainText();
    }
    return found;
}

// Presses a listed journal's discard, which judges the journal again before it asks, and serves the
// window until it has asked.
void pressDiscard(Shell& shell, QWidget& list) {
    const std::size_t asked = shell.prompter.asked.size();
    QTest::mouseClick(list.findChild<QPushButton*>("discardDamagedButton"), Qt::LeftButton);
    ASSERT_TRUE(testing::serveWindowUntil([&] { return shell.prompter.asked.size() > asked; }));
    testing::settleDeletes(shell);
}

// The window started over an "Interrupted Offloads" folder that holds only a journal whose job
// record does not decode, whose card record names the two rolls it left.
TEST(OffloadTrouble, ADamagedJournalIsShownWithItsRollsAndCanBeDiscarded) {
    Shell shell;
    const fs::path journal = shell.temp / "Support/Interrupted Offloads" / Uuid::random().text();
    const fs::path primaryRoll = shell.temp / "SSD_A/Day 2/A001";
    const fs::path backupRoll = shell.temp / "SSD_B/Day 2/A001";
    fs::create_directories(journal / "card-0");
    fs::create_directories(primaryRoll);
    fs::create_directories(backupRoll);
    std::ofstream(primaryRoll / "C0001.MOV") << "half a card";
    std::ofstream(journal / "job.json") << "{ not a record";
    std::ofstream(journal / "card-0/roll.json")
        << Json::encode(OffloadJob::Roll{.primary = primaryRoll, .backup = backupRoll});

    shell.open();
    app::OrvaneViewModel& model = shell.model();
    ASSERT_EQ(model.damagedJobs().size(), 1u);
    ASSERT_EQ(shell.root().workspaceScreen()->objectName(), "offloadView");
    QWidget& screen = *shell.root().workspaceScreen();
    auto* list = screen.findChild<QWidget*>("damagedJobs");
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->isVisible());
    EXPECT_FALSE(screen.findChild<QPushButton*>("resumeButton")->isVisible()) << "nothing to resume";
    EXPECT_EQ(texts(*list, "damagedSentence"), QStringList{qText(model.damagedJobs()[0].sentence)});
    EXPECT_EQ(texts(*list, "damagedRoll"),
              (QStringList{qText(primaryRoll.string()), qText(backupRoll.string())}));

    // Declined: nothing changes. Agreed: the journal goes, the rolls and their copies stay.
    ASSERT_NE(list->findChild<QPushButton*>("discardDamagedButton"), nullptr);
    ASSERT_NO_FATAL_FAILURE(pressDiscard(shell, *list));
    EXPECT_TRUE(fs::exists(journal / "job.json"));
    EXPECT_EQ(model.damagedJobs().size(), 1u);

    shell.prompter.confirmations.push_back(true);
    ASSERT_NO_FATAL_FAILURE(pressDiscard(shell, *list));
    ASSERT_TRUE(testing::serveWindowUntil([&] { return !model.backgroundOperation(); }, std::chrono::seconds(30)));
    testing::settleDeletes(shell);
    EXPECT_EQ(shell.prompter.asked.back(),
              "confirm: Discard this interrupted offload? | Its damaged journal is removed from Orvane. The copies it "
              "made stay in their roll folders on the drives. | Discard");
    EXPECT_FALSE(fs::exists(journal));
    EXPECT_TRUE(model.damagedJobs().empty());
    EXPECT_FALSE(list->isVisible());
    EXPECT_TRUE(fs::exists(primaryRoll / "C0001.MOV"));
    EXPECT_TRUE(fs::is_directory(backupRoll));
}

// Each kept journal is headed for what keeps it, and its discard asks accordingly: a finished
// offload whose marker could not be removed, or whose roll lacks something, was not interrupted.
TEST(OffloadTrouble, EachKeptJournalIsHeadedForWhatKeepsIt) {
    using Kind = OffloadJob::DamagedJournal::Kind;
    const struct {
        Kind kind;
        const char* heading;
        const char* question;
    } cases[] = {
        {Kind::damaged, "Interrupted offload that cannot be resumed", "Discard this interrupted offload?"},
        {Kind::rollUncleared, "Finished offload whose journal is kept",
         "Discard the journal of this finished offload?"},
        {Kind::rollLacking, "Finished offload whose journal is kept", "Discard the journal of this finished offload?"},
    };
    Shell shell;
    // Judged again as the discard is pressed, each is found as it is shown.
    orvane::testing::ScriptedOffloadEngines engines;
    std::mutex keeping;
    std::vector<OffloadJob::DamagedJournal> kept;
    engines.pendingJobs = [&](const fs::path&, const DiskRoots&) {
        std::lock_guard lock(keeping);
        return OffloadJob::PendingJobs{{}, kept};
    };
    shell.adjustEnvironment = [jobs = engines.bind().jobs](app::Environment& environment) {
        environment.engines.jobs = jobs;
    };
    shell.open();
    app::OrvaneViewModel& model = shell.model();
    QWidget& screen = *shell.root().workspaceScreen();
    auto* list = screen.findChild<QWidget*>("damagedJobs");
    ASSERT_NE(list, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.heading);
        const OffloadJob::DamagedJournal journal{
            .folder = shell.temp / "Support/Interrupted Offloads" / Uuid::random().text(),
            .sentence = "Why it is kept.",
            .rolls = {shell.temp / "SSD_A/Day 1/A001"},
            .kind = c.kind};
        {
            std::lock_guard lock(keeping);
            kept = {journal};
        }
        model.setDamagedJobs({journal});
        testing::settleDeletes(shell);
        EXPECT_EQ(texts(*list, "titleText").join(" | ").toStdString(), c.heading);
        ASSERT_NO_FATAL_FAILURE(pressDiscard(shell, *list));
        EXPECT_TRUE(shell.prompter.asked.back().starts_with(std::string("confirm: ") + c.question))
            << shell.prompter.asked.back();
    }
}

// Serves the window until the destination slots are judged and drawn again.
void settleSlots(Shell& shell) {
    QElapsedTimer waited;
    waited.start();
    do {
        testing::settleDeletes(shell);
        QThread::msleep(2);
    } while (shell.model().judgingDestinations() && waited.elapsed() < 10'000);
    testing::settleDeletes(shell);
}

// A destination folder that is gone keeps no check mark: it shows that it is missing.
TEST(OffloadTrouble, AVanishedDestinationLosesItsCheckMark) {
    Shell shell;
    const fs::path primary = shell.temp / "SSD_A/Days";
    fs::create_directories(primary);
    shell.open();
    app::OrvaneViewModel& model = shell.model();
    model.setPrimaryDestinationURL(primary);
    settleSlots(shell);
    QWidget& screen = *shell.root().workspaceScreen();
    auto* slot = screen.findChild<QWidget*>("primarySlot");
    ASSERT_NE(slot, nullptr);
    EXPECT_TRUE(slot->findChild<QLabel*>("slotCheck")->isVisible());
    EXPECT_FALSE(slot->findChild<QLabel*>("slotMissing")->isVisible());

    // The drive is pulled during a run: when the run ends the slot says so.
    model.setIsRunningPipeline(true);
    fs::remove_all(shell.temp / "SSD_A");
    model.setIsRunningPipeline(false);
    settleSlots(shell);
    EXPECT_FALSE(slot->findChild<QLabel*>("slotCheck")->isVisible());
    EXPECT_TRUE(slot->findChild<QLabel*>("slotMissing")->isVisible());
}

// A drive that cannot be written (mounted read-only) is said so as soon as it is chosen, not at
// the start.
TEST(OffloadTrouble, AnUnwritableDriveHasNoCheckMarkOnceChosen) {
    Shell shell;
    const fs::path drive = shell.temp / "SSD_RO";
    fs::create_directories(drive);
    shell.adjustEnvironment = [drive](app::Environment& environment) {
        environment.engines.drives.isWritable = [drive](const fs::path& folder) { return folder != drive; };
    };
    shell.open();
    QWidget& screen = *shell.root().workspaceScreen();
    auto* slot = screen.findChild<QWidget*>("primarySlot");
    ASSERT_NE(slot, nullptr);
    shell.prompter.folders = {{drive}};
    QTest::mouseClick(slot->findChild<QPushButton*>("chooseButton"), Qt::LeftButton);
    settleSlots(shell);
    ASSERT_EQ(shell.model().primaryDestinationURL(), drive);
    EXPECT_FALSE(slot->findChild<QLabel*>("slotCheck")->isVisible());
    EXPECT_TRUE(slot->findChild<QLabel*>("slotMissing")->isVisible());
    EXPECT_EQ(slot->findChild<QLabel*>("slotMissing")->toolTip(), "The destination is not writable");
}

// The file a descriptor is open on.
std::string pathOf(int fd) {
    const fs::path link = "/proc/self/fd/" + std::to_string(fd);
    std::error_code failure;
    return fs::read_symlink(link, failure).string();
}

// Run once when the card file whose path ends so is closed: the drive goes at that moment.
std::string lossTrigger;
std::function<void()> onLoss;

int closeThenLose(int fd) {
    if (onLoss && pathOf(fd).ends_with(lossTrigger)) std::exchange(onLoss, nullptr)();
    return FileSystem::defaultSysCalls().close(fd);
}

// A card of four small files queued in the open window for a shoot on two drives, "SSD_A" and
// "SSD_B", their slots judged.
struct QueuedCard {
    fs::path card;
    fs::path primary;
    fs::path backup;
};
QueuedCard queueFourFiles(Shell& shell) {
    QueuedCard queued{shell.temp / "A001", shell.temp / "SSD_A/Days", shell.temp / "SSD_B/Days"};
    for (int i = 1; i <= 4; ++i)
        orvane::testing::writeFile(queued.card / "AUDIO" / ("NOTE" + std::to_string(i) + ".bin"),
                                   orvane::testing::randomBytes(300'000, static_cast<std::uint64_t>(i)));
    fs::create_directories(queued.primary);
    fs::create_directories(queued.backup);
    shell.open();
    app::OrvaneViewModel& model = shell.model();
    model.setShootName("Day 1");
    model.addCardFolder(queued.card);
    model.setPrimaryDestinationURL(queued.primary);
    model.setBackupDestinationURL(queued.backup);
    settleSlots(shell);
    return queued;
}

// A real run from the window whose primary drive is unmounted part-way: the destination folder
// path then names the empty mount point, so only the run can tell that it is unusable. Its slot
// loses the check mark as the run fails; the backup, which copied fine, keeps its own.
TEST(OffloadTrouble, ADestinationLostMidCopyLosesItsCheckMark) {
    Shell shell;
    orvane::testing::DestinationDrives drives({shell.temp / "SSD_A", shell.temp / "SSD_B"});
    lookUpVolumesIn(shell, drives);
    const auto [card, primary, backup] = queueFourFiles(shell);
    app::OrvaneViewModel& model = shell.model();
    QWidget& screen = *shell.root().workspaceScreen();
    auto* primarySlot = screen.findChild<QWidget*>("primarySlot");
    auto* backupSlot = screen.findChild<QWidget*>("backupSlot");
    ASSERT_TRUE(primarySlot && backupSlot);
    EXPECT_TRUE(primarySlot->findChild<QLabel*>("slotCheck")->isVisible());

    orvane::testing::ScopedSysCalls calls;
    lossTrigger = "/A001/AUDIO/NOTE2.bin";
    onLoss = [&] {
        fs::rename(shell.temp / "SSD_A", shell.temp / "SSD_A (lost)");
        fs::create_directories(primary);
        drives.unplug(shell.temp / "SSD_A");
    };
    calls->close = closeThenLose;
    shell.prompter.confirmations = {true};
    model.startOffloadAndAnalyze();
    ASSERT_TRUE(model.isRunningPipeline()) << model.errorMessage().value_or("");
    (void)testing::serveWindowUntil([&] { return !model.isRunningPipeline(); }, std::chrono::minutes(1));
    settleSlots(shell);
    ASSERT_FALSE(model.isRunningPipeline());
    EXPECT_FALSE(onLoss) << "the drive went during the copy";

    ASSERT_TRUE(model.errorMessage());
    EXPECT_TRUE(model.errorMessage()->ends_with("Primary SSD at " + primary.string() +
                                                ": the destination went away (disconnected or unmounted)."))
        << *model.errorMessage();
    EXPECT_TRUE(fs::is_directory(primary)) << "the folder is there, as a lazily unmounted drive's mount point is";
    EXPECT_FALSE(primarySlot->findChild<QLabel*>("slotCheck")->isVisible());
    auto* missing = primarySlot->findChild<QLabel*>("slotMissing");
    EXPECT_TRUE(missing->isVisible());
    EXPECT_EQ(missing->toolTip(), "The destination went away (disconnected or unmounted)");
    EXPECT_TRUE(backupSlot->findChild<QLabel*>("slotCheck")->isVisible());
    EXPECT_FALSE(backupSlot->findChild<QLabel*>("slotMissing")->isVisible());

    // Resumed while the drive is still unplugged: the folder at its path is the empty one it left.
    // The resume is refused before any question, naming the drive, which is never drawn ready.
    ASSERT_EQ(model.interruptedJobs().size(), 1u);
    auto* resume = screen.findChild<QPushButton*>("resumeButton");
    ASSERT_TRUE(resume && resume->isVisible());
    ASSERT_EQ(resume->menu()->actions().size(), 3) << "its resume, a line, its discard";
    const std::size_t asked = shell.prompter.asked.size();
    const auto refusedResume = [&] {
        shell.prompter.confirmations = {true};
        resume->menu()->actions().front()->trigger();
        settleSlots(shell);
        EXPECT_EQ(shell.prompter.asked.size(), asked) << "no list of connected destinations";
        EXPECT_FALSE(model.isRunningPipeline());
        EXPECT_EQ(model.errorMessage(), "Reconnect the primary destination at " + primary.string() +
                                            ": the drive the interrupted offload started with is not connected there.");
        EXPECT_FALSE(primarySlot->findChild<QLabel*>("slotCheck")->isVisible());
        EXPECT_TRUE(missing->isVisible());
        EXPECT_EQ(missing->toolTip(), "The drive the interrupted offload started with is not connected");
    };
    refusedResume();
    // Choosing the same folder again does not make it the drive either.
    model.setUnusableDestinations({});
    settleSlots(shell);
    EXPECT_FALSE(primarySlot->findChild<QLabel*>("slotCheck")->isVisible());
    EXPECT_EQ(missing->toolTip(), "The drive the interrupted offload started with is not connected");
    // Nor do the volumes changing while it is still away.
    refusedResume();
    shell.monitor->refresh();
    settleSlots(shell);
    EXPECT_FALSE(model.unusableDestinations().empty());
    EXPECT_FALSE(primarySlot->findChild<QLabel*>("slotCheck")->isVisible());
    // Mounted again, it is ready as soon as the volumes change: its mark goes with no resume asked.
    fs::remove_all(shell.temp / "SSD_A");
    fs::rename(shell.temp / "SSD_A (lost)", shell.temp / "SSD_A");
    drives.plug(shell.temp / "SSD_A");
    shell.monitor->refresh();
    settleSlots(shell);
    EXPECT_TRUE(model.unusableDestinations().empty());
    EXPECT_TRUE(primarySlot->findChild<QLabel*>("slotCheck")->isVisible());
    EXPECT_FALSE(missing->isVisible());
}

// Once armed, every write to the primary drive answers this error: the drive refuses or is gone.
std::atomic<int> primaryAnswers = 0;

ssize_t writeUnlessRefused(int fd, const void* buffer, std::size_t count) {
    if (const int errnum = primaryAnswers.load(); errnum != 0 && pathOf(fd).find("/SSD_A/") != std::string::npos) {
        errno = errnum;
        return -1;
    }
    return FileSystem::defaultSysCalls().write(fd, buffer, count);
}

// A primary drive that starts refusing its writes part-way, as one remounted read-only, one whose
// permissions forbid them, or one whose device went away answers: the run marks it unusable with
// the drive's own reason as it fails, and the backup, which copied fine, is never marked.
TEST(OffloadTrouble, ADestinationRefusingItsWritesMidCopyIsMarkedUnusable) {
    for (const int errnum : {EROFS, EACCES, EPERM, ENXIO}) {
        const std::string reason = OffloadErrors::driveReason(errnum);
        SCOPED_TRACE(reason);
        Shell shell;
        const auto [card, primary, backup] = queueFourFiles(shell);
        app::OrvaneViewModel& model = shell.model();
        // Each mark as the run sets it: once the run is over, the destinations are judged again
        // and a folder found ready loses its mark.
        std::vector<app::UnusableDestinations> marked;
        model.observe([&](app::Field field) {
            if (field == app::Field::unusableDestinations) marked.push_back(model.unusableDestinations());
        });

        orvane::testing::ScopedSysCalls calls;
        primaryAnswers = 0;
        lossTrigger = "/A001/AUDIO/NOTE2.bin";
        onLoss = [errnum] { primaryAnswers = errnum; };
        calls->close = closeThenLose;
        calls->write = writeUnlessRefused;
        shell.prompter.confirmations = {true};
        model.startOffloadAndAnalyze();
        ASSERT_TRUE(model.isRunningPipeline()) << model.errorMessage().value_or("");
        (void)testing::serveWindowUntil([&] { return !model.isRunningPipeline(); }, std::chrono::minutes(1));
        settleSlots(shell);
        primaryAnswers = 0;
        ASSERT_FALSE(model.isRunningPipeline());
        EXPECT_FALSE(onLoss) << "the drive refused during the copy";

        ASSERT_TRUE(model.errorMessage());
        EXPECT_TRUE(model.errorMessage()->ends_with(": " + reason + ".")) << *model.errorMessage();
        EXPECT_NE(std::find(marked.begin(), marked.end(), app::UnusableDestinations{{primary, reason}}), marked.end())
            << "the primary never marked with its reason";
        for (const auto& marks : marked) EXPECT_FALSE(marks.contains(backup));
    }
}

// The slots of an interrupted offload's folders, its backup as much as its primary, are ready only
// while each is the folder the job recorded: judged again as soon as the list of interrupted
// offloads changes, nothing else changing.
TEST(OffloadTrouble, EachSlotOfAnInterruptedOffloadFollowsTheListOfJobs) {
    Shell shell;
    const fs::path card = shell.temp / "A001";
    orvane::testing::writeFile(card / "NOTE.bin", orvane::testing::randomBytes(1000, 1));
    const fs::path primary = shell.temp / "SSD_A/Days";
    const fs::path backup = shell.temp / "SSD_B/Days";
    fs::create_directories(primary);
    fs::create_directories(backup);
    // The two drives, and the system disk that holds their mount points.
    orvane::testing::DestinationDrives drives({shell.temp.path(), shell.temp / "SSD_A", shell.temp / "SSD_B"});
    lookUpVolumesIn(shell, drives);
    shell.open();
    app::OrvaneViewModel& model = shell.model();
    const OffloadJob job = OffloadJob::create({.name = "Day 1",
                                               .cards = {card},
                                               .primary = primary,
                                               .backup = backup,
                                               .storage = shell.temp / "Support/Interrupted Offloads",
                                               .roots = drives.roots()});
    // The backup drive unplugged: an empty folder, on another disk, is left at its path.
    fs::rename(shell.temp / "SSD_B", shell.temp / "SSD_B (lost)");
    fs::create_directories(backup);
    drives.unplug(shell.temp / "SSD_B");
    model.setPrimaryDestinationURL(primary);
    model.setBackupDestinationURL(backup);
    settleSlots(shell);
    QWidget& screen = *shell.root().workspaceScreen();
    auto* primarySlot = screen.findChild<QWidget*>("primarySlot");
    auto* backupSlot = screen.findChild<QWidget*>("backupSlot");
    ASSERT_TRUE(primarySlot && backupSlot);
    EXPECT_TRUE(primarySlot->findChild<QLabel*>("slotCheck")->isVisible());
    EXPECT_TRUE(backupSlot->findChild<QLabel*>("slotCheck")->isVisible()) << "no job names the folder yet";

    model.setInterruptedJobs({job});
    settleSlots(shell);
    EXPECT_TRUE(primarySlot->findChild<QLabel*>("slotCheck")->isVisible());
    EXPECT_FALSE(backupSlot->findChild<QLabel*>("slotCheck")->isVisible());
    auto* missing = backupSlot->findChild<QLabel*>("slotMissing");
    EXPECT_TRUE(missing->isVisible());
    EXPECT_EQ(missing->toolTip(), "The drive the interrupted offload started with is not connected");
}

// A drive under the running offload goes while its card copies: unmounted, leaving an empty folder
// at its path, or another drive mounted there that holds the same shoot and roll folders. Once the
// volumes change, its slot says that the drive went away, while the run still goes on; the other
// slot keeps its check mark.
TEST(OffloadTrouble, ASlotOfTheRunningOffloadShowsItsDriveGoneWhileTheRunGoesOn) {
    const struct {
        const char* name;
        bool backup;
        bool lookAlike;
    } cases[] = {
        {"the primary unmounted", false, false},
        {"another drive with the same folders at the backup's path", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The copy waits at the card's third file until the test lets go.
        std::mutex mutex;
        std::condition_variable changed;
        bool held = false;
        bool released = false;
        const auto release = [&] {
            std::lock_guard lock(mutex);
            released = true;
            changed.notify_all();
        };
        orvane::testing::ScriptedOffloadEngines engines;
        engines.runOffloadAndAnalyze = [&, real = engines.runOffloadAndAnalyze](const app::OffloadRun& run,
                                                                                 const app::IngestRelays& relays) {
            app::IngestRelays holding = relays;
            holding.onTelemetry = [&, relays](const IngestTelemetry& telemetry) {
                relays.onTelemetry(telemetry);
                if (telemetry.currentFile != "AUDIO/NOTE3.bin") return;
                std::unique_lock lock(mutex);
                if (std::exchange(held, true)) return;
                changed.notify_all();
                changed.wait_for(lock, std::chrono::seconds(30), [&] { return released; });
            };
            return real(run, holding);
        };
        Shell shell;
        shell.adjustEnvironment = [ingest = engines.bind().ingest](app::Environment& environment) {
            environment.engines.ingest = ingest;
        };
        orvane::testing::DestinationDrives drives({shell.temp / "SSD_A", shell.temp / "SSD_B"});
        lookUpVolumesIn(shell, drives);
        const auto [card, primary, backup] = queueFourFiles(shell);
        app::OrvaneViewModel& model = shell.model();
        QWidget& screen = *shell.root().workspaceScreen();
        auto* gone = screen.findChild<QWidget*>(c.backup ? "backupSlot" : "primarySlot");
        auto* kept = screen.findChild<QWidget*>(c.backup ? "primarySlot" : "backupSlot");
        ASSERT_TRUE(gone && kept);

        shell.prompter.confirmations = {true};
        model.startOffloadAndAnalyze();
        ASSERT_TRUE(model.isRunningPipeline()) << model.errorMessage().value_or("");
        const bool reached = testing::serveWindowUntil([&] {
            std::lock_guard lock(mutex);
            return held;
        }, std::chrono::minutes(1));
        if (!reached) release();
        ASSERT_TRUE(reached);
        EXPECT_TRUE(gone->findChild<QLabel*>("slotCheck")->isVisible());

        const fs::path drive = shell.temp / (c.backup ? "SSD_B" : "SSD_A");
        const fs::path folder = c.backup ? backup : primary;
        fs::rename(drive, drive.string() + " (gone)");
        fs::create_directories(c.lookAlike ? folder / "Day 1/A001" : folder);
        if (c.lookAlike)
            drives.plug(drive, true);
        else
            drives.unplug(drive);
        shell.monitor->refresh();
        settleSlots(shell);
        EXPECT_TRUE(model.isRunningPipeline());
        EXPECT_FALSE(gone->findChild<QLabel*>("slotCheck")->isVisible());
        auto* missing = gone->findChild<QLabel*>("slotMissing");
        EXPECT_TRUE(missing->isVisible());
        EXPECT_EQ(missing->toolTip(), "The destination went away (disconnected or unmounted)");
        EXPECT_TRUE(kept->findChild<QLabel*>("slotCheck")->isVisible());
        EXPECT_FALSE(kept->findChild<QLabel*>("slotMissing")->isVisible());

        release();
        EXPECT_TRUE(testing::serveWindowUntil([&] { return !model.isRunningPipeline(); }, std::chrono::minutes(1)));
    }
}

// A resume chosen from the window's menu that is refused before it copies anything, its roll's
// shoot folder removed: the page keeps the verdict row and the ending of the run before it, and the
// refusal is said.
TEST(OffloadTrouble, ARefusedResumeLeavesTheLastVerdictRowAndSaysWhy) {
    Shell shell;
    orvane::testing::ScriptedOffloadEngines engines;
    // While set, the finish cannot set the record aside: the run fails after its save, its
    // journal whole and offered for resume.
    bool keepJournal = true;
    engines.runOffloadAndAnalyze = [real = engines.runOffloadAndAnalyze, &keepJournal](const app::OffloadRun& run,
                                                                                      const app::IngestRelays& relays) {
        if (keepJournal) fs::create_directories(run.job->jobDirectory() / "finished.json" / "in the way");
        return real(run, relays);
    };
    shell.adjustEnvironment = [ingest = engines.bind().ingest](app::Environment& environment) {
        environment.engines.ingest = ingest;
    };
    const auto [card, primary, backup] = queueFourFiles(shell);
    app::OrvaneViewModel& model = shell.model();
    const auto run = [&](const std::function<void()>& begin) {
        shell.prompter.confirmations = {true};
        begin();
        ASSERT_TRUE(testing::serveWindowUntil([&] { return !model.isRunningPipeline(); }, std::chrono::minutes(1)));
        testing::settleDeletes(shell);
    };
    run([&] { model.startOffloadAndAnalyze(); });
    ASSERT_EQ(model.interruptedJobs().size(), 1u) << model.errorMessage().value_or("");
    keepJournal = false;
    model.setShootName("Day 2");
    run([&] { model.startOffloadAndAnalyze(); });
    ASSERT_EQ(model.errorMessage(), std::nullopt);

    QWidget& screen = *shell.root().workspaceScreen();
    const auto verdicts = [&] {
        QStringList titles;
        for (const QWidget* row : screen.findChildren<QWidget*>("verdictRow"))
            if (row->isVisibleTo(&screen)) titles << row->findChild<QLabel*>("verdictTitle")->text();
        return titles;
    };
    const QStringList shown = verdicts();
    ASSERT_EQ(shown.size(), 1);
    auto* stage = screen.findChild<QLabel*>("stageLabel");
    ASSERT_NE(stage, nullptr);
    const QString ended = stage->text();
    ASSERT_EQ(ended, "Offload & analysis complete");

    fs::remove_all(primary / "Day 1");
    auto* resume = screen.findChild<QPushButton*>("resumeButton");
    ASSERT_TRUE(resume && resume->isVisible());
    // The job's resume item, then a line and its discard.
    ASSERT_EQ(resume->menu()->actions().size(), 3);
    run([&] { resume->menu()->actions().front()->trigger(); });
    const std::string said = model.errorMessage().value_or("");
    EXPECT_TRUE(said.starts_with("\u201C" + (primary / "Day 1").string() + "\u201D")) << said;
    EXPECT_EQ(shell.root().banner()->textView()->toPlainText(), qText(said));
    EXPECT_EQ(verdicts(), shown);
    EXPECT_EQ(stage->text(), ended);
    EXPECT_TRUE(stage->isVisibleTo(&screen));
}

// A real run from the window whose backup roll loses an empty folder of the card after the card was
// judged, before the finish: the run ends as no success, saying what the roll lacks and the repair
// that makes it; the verdict is withdrawn; the item is worded as a finished run's. The repair from
// the whole primary roll then completes the finish: the item leaves and the job's marker with it.
TEST(OffloadTrouble, ARollFoundLackingAtTheFinishEndsNoSuccessUntilItsRepair) {
    Shell shell;
    orvane::testing::ScriptedOffloadEngines engines;
    fs::path backupRoll;
    engines.runOffloadAndAnalyze = [real = engines.runOffloadAndAnalyze, &backupRoll](const app::OffloadRun& run,
                                                                                      const app::IngestRelays& relays) {
        app::IngestRelays taking = relays;
        taking.onCardVerified = [relays, &backupRoll](const CardVerification& card) {
            fs::remove(backupRoll / "DCIM/100MSDCF");
            relays.onCardVerified(card);
        };
        return real(run, taking);
    };
    shell.adjustEnvironment = [ingest = engines.bind().ingest](app::Environment& environment) {
        environment.engines.ingest = ingest;
    };
    fs::create_directories(shell.temp / "A001/DCIM/100MSDCF");
    const auto [card, primary, backup] = queueFourFiles(shell);
    const fs::path primaryRoll = primary / "Day 1/A001";
    backupRoll = backup / "Day 1/A001";
    app::OrvaneViewModel& model = shell.model();
    model.setAnalyzeDuringCopy(true);
    shell.prompter.confirmations = {true};
    model.startOffloadAndAnalyze();
    ASSERT_TRUE(model.isRunningPipeline()) << model.errorMessage().value_or("");
    ASSERT_TRUE(testing::serveWindowUntil([&] { return !model.isRunningPipeline(); }, std::chrono::minutes(1)));
    testing::settleDeletes(shell);

    const std::string sentence = "The offload finished, but the roll " + backupRoll.string() +
                                 " lacks its folder DCIM/100MSDCF. The journal is kept until the roll is whole; "
                                 "repair it from its whole twin " + primaryRoll.string() +
                                 " with \u201CRepair from Verified Copy\u2026\u201D.";
    EXPECT_EQ(model.statusBanner(), std::nullopt) << "no success toast";
    EXPECT_EQ(model.errorMessage(), sentence);
    EXPECT_EQ(model.runEnding(), app::RunEnding::failed);
    QWidget& screen = *shell.root().workspaceScreen();
    auto* stage = screen.findChild<QLabel*>("stageLabel");
    ASSERT_NE(stage, nullptr);
    EXPECT_EQ(stage->text(), "Offload & analysis finished \u00B7 a roll was found incomplete");
    EXPECT_NE(stage->palette().color(QPalette::WindowText), qColor(app::OrvaneTheme::accentEmerald));
    ASSERT_TRUE(model.session().cardVerifications);
    EXPECT_FALSE(model.session().cardVerifications->front().safe);
    EXPECT_EQ(model.session().cardVerifications->front().reason, sentence);
    EXPECT_EQ(shell.catalog->loadShoot(model.session().id), model.session());

    auto* list = screen.findChild<QWidget*>("damagedJobs");
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->isVisible());
    EXPECT_EQ(texts(*list, "titleText"), QStringList{"Finished offload whose journal is kept"});
    EXPECT_EQ(texts(*list, "damagedSentence"), QStringList{qText(sentence)});
    ASSERT_NO_FATAL_FAILURE(pressDiscard(shell, *list));
    EXPECT_EQ(shell.prompter.asked.back(),
              "confirm: Discard the journal of this finished offload? | Its journal is removed from Orvane and the "
              "offload is no longer listed. Its roll folders stay on the drives with their copies; only its hidden "
              "marker leaves them. | Discard");
    ASSERT_EQ(model.damagedJobs().size(), 1u) << "declined: still listed";
    const std::string marker = ".orvane-" + model.damagedJobs()[0].folder.filename().string();
    EXPECT_TRUE(fs::exists(backupRoll / marker));

    // The repair named, from the window's own button: its sentence goes with the item.
    shell.prompter.folders = {{backupRoll}, {primaryRoll}};
    shell.prompter.confirmations = {true};
    auto* repair = screen.findChild<QPushButton*>("repairButton");
    ASSERT_TRUE(repair && repair->isEnabled());
    QTest::mouseClick(repair, Qt::LeftButton);
    ASSERT_TRUE(testing::serveWindowUntil([&] { return !model.backgroundOperation(); }, std::chrono::minutes(1)));
    testing::settleDeletes(shell);
    EXPECT_EQ(model.errorMessage(), std::nullopt);
    ASSERT_TRUE(model.workflowReport());
    EXPECT_EQ(model.workflowReport()->title, "Roll Verified");
    EXPECT_TRUE(fs::is_directory(backupRoll / "DCIM/100MSDCF"));
    EXPECT_TRUE(model.damagedJobs().empty());
    EXPECT_FALSE(list->isVisible());
    EXPECT_TRUE(fs::is_empty(shell.temp / "Support/Interrupted Offloads"));
    EXPECT_FALSE(fs::exists(backupRoll / marker));
    EXPECT_FALSE(fs::exists(primaryRoll / marker));
}

// The journal of an offload "Day 1" of `card` to the two drives, as a start writes it.
OffloadJob dayOneJob(Shell& shell, const orvane::testing::DestinationDrives& drives, const fs::path& card,
                     const fs::path& primary, const fs::path& backup) {
    return OffloadJob::create({.name = "Day 1",
                               .cards = {card},
                               .primary = primary,
                               .backup = backup,
                               .storage = shell.temp / "Support/Interrupted Offloads",
                               .roots = drives.roots()});
}

// A job stopped part-way whose backup "Day 1" was then removed on purpose, or whose backup drive is
// not connected: its card is offloaded again instead, and the job, which could still be resumed, is
// discarded from the Resume menu. It is asked first, worked off the window's thread, and the menu
// empties at once: its journal is gone, the primary roll keeps its copies but no longer the job's
// marker, and nothing is made on the backup. A roll on the drive that is away is named as keeping it.
TEST(OffloadTrouble, AResumableJobGivenUpOnIsDiscardedFromItsItem) {
    for (const bool unplugged : {false, true}) {
        SCOPED_TRACE(unplugged ? "backup drive not connected" : "backup Day 1 removed");
        Shell shell;
        orvane::testing::DestinationDrives drives({shell.temp / "SSD_A", shell.temp / "SSD_B"});
        lookUpVolumesIn(shell, drives);
        const fs::path card = shell.temp / "A001", primary = shell.temp / "SSD_A/Days",
                       backup = shell.temp / "SSD_B/Days";
        for (int i = 1; i <= 3; ++i)
            orvane::testing::writeFile(card / "AUDIO" / ("NOTE" + std::to_string(i) + ".bin"),
                                       orvane::testing::randomBytes(300'000, static_cast<std::uint64_t>(i)));
        fs::create_directories(primary);
        fs::create_directories(backup);
        const OffloadJob job = dayOneJob(shell, drives, card, primary, backup);
        {
            const FileHandle lock = job.acquire(drives.roots());
            OffloadEngine::OffloadCardParams run{.cardRoot = card,
                                                 .cardName = "A001",
                                                 .shootName = "Day 1",
                                                 .primaryDestination = primary,
                                                 .backupDestination = backup,
                                                 .roots = drives.roots()};
            run.job = job;
            bool landed = false;
            run.onProgress = [&](const OffloadEngine::ProgressEvent& event) {
                landed = landed || event.filesCopied > 0;
            };
            run.isCancelled = [&] { return landed; };
            EXPECT_THROW((void)OffloadEngine::offloadCard(run), Cancelled);
        }
        const fs::path roll = primary / "Day 1/A001";
        ASSERT_TRUE(fs::exists(roll / job.markerName()));
        ASSERT_TRUE(fs::exists(roll / job.stageName()));
        const std::vector<std::string> copies = orvane::testing::mediaBelow(roll);
        ASSERT_FALSE(copies.empty());
        const fs::path away = shell.temp / "SSD_B (unplugged)";
        if (unplugged) {
            fs::rename(shell.temp / "SSD_B", away);
            fs::create_directories(backup);
            drives.unplug(shell.temp / "SSD_B");
        } else {
            fs::remove_all(backup / "Day 1");
        }

        shell.open();
        app::OrvaneViewModel& model = shell.model();
        ASSERT_EQ(model.interruptedJobs().size(), 1u);
        QWidget& screen = *shell.root().workspaceScreen();
        auto* resume = screen.findChild<QPushButton*>("resumeButton");
        ASSERT_TRUE(resume && resume->isVisible());
        const auto discardItem = [&] { return resume->menu()->findChild<QAction*>("discardInterruptedItem"); };
        ASSERT_NE(discardItem(), nullptr);
        EXPECT_EQ(discardItem()->text(), actionText("Discard Journal of " + offload::resumeTitle(job) + "\u2026"));

        // Declined: nothing changes.
        discardItem()->trigger();
        testing::settleDeletes(shell);
        EXPECT_EQ(shell.prompter.asked.back(),
                  "confirm: Discard this interrupted offload? | \u201CDay 1\u201D can no longer be resumed: its journal "
                  "is removed from Orvane. The copies it made stay in their roll folders on the drives; a roll it did "
                  "not finish stays incomplete, without its ASC MHL history. | Discard");
        EXPECT_EQ(model.interruptedJobs().size(), 1u);
        EXPECT_TRUE(fs::exists(job.jobDirectory() / "job.json"));

        shell.prompter.confirmations = {true};
        discardItem()->trigger();
        EXPECT_EQ(model.backgroundOperation(), "Discarding the offload's journal")
            << "the drives are read off the window's thread";
        ASSERT_TRUE(testing::serveWindowUntil([&] { return !model.backgroundOperation(); }, std::chrono::seconds(30)));
        testing::settleDeletes(shell);
        if (unplugged) {
            EXPECT_EQ(model.errorMessage(),
                      "The offload was discarded, but its hidden marker \u201C" + job.markerName() +
                          "\u201D and staging folder \u201C" + job.stageName() + "\u201D may still be in " +
                          (backup / "Day 1/A001").string() +
                          " (the drive the interrupted offload started with is not connected). Orvane no longer tracks "
                          "them: delete those two from the roll by hand, nothing else, before another ASC MHL tool "
                          "verifies it.");
            EXPECT_TRUE(fs::exists(away / "Days/Day 1/A001" / job.markerName()));
        } else {
            EXPECT_EQ(model.errorMessage(), std::nullopt);
            EXPECT_EQ(model.statusBanner(),
                      "The offload\u2019s journal was discarded; its copies stay in their roll folders.");
        }
        EXPECT_TRUE(model.interruptedJobs().empty());
        EXPECT_TRUE(model.damagedJobs().empty());
        EXPECT_FALSE(resume->isVisible());
        EXPECT_EQ(discardItem(), nullptr);
        EXPECT_FALSE(fs::exists(job.jobDirectory()));
        EXPECT_FALSE(fs::exists(roll / job.markerName()));
        EXPECT_FALSE(fs::exists(roll / job.stageName()));
        EXPECT_EQ(orvane::testing::mediaBelow(roll), copies);
        EXPECT_FALSE(fs::exists(backup / "Day 1"));
        const auto found = OffloadJob::survey(shell.temp / "Support/Interrupted Offloads", drives.roots());
        EXPECT_TRUE(found.jobs.empty() && found.damaged.empty()) << "nothing is listed at the next start";
    }
}


// A card whose names the primary's drive refuses (NTFS as the desktop mounts it, with
// windows_names), offloaded from the window: refused before anything lands, and no job is left to
// resume, as a resume could only be refused again. The card then goes whole to another drive, as
// the refusal's step says, and still nothing is listed.
TEST(OffloadTrouble, ACardRefusedForItsNamesLeavesNoJobToResume) {
    orvane::testing::RealDrive ntfs(orvane::testing::RealDrive::Format::ntfs, {.windowsNames = true});
    if (ntfs.unavailable()) GTEST_SKIP() << *ntfs.unavailable();
    Shell shell;
    const fs::path card = shell.temp / "card", primary = ntfs.root() / "Shows", backup = shell.temp / "Backup";
    orvane::testing::writeFile(card / "SOUND/AUX.WAV", std::string("wild track"));
    orvane::testing::writeFile(card / "SOUND/MIX.WAV", std::string("mix"));
    fs::create_directories(primary);
    fs::create_directories(backup);
    shell.open();
    app::OrvaneViewModel& model = shell.model();
    model.setShootName("Day 1");
    model.addCardFolder(card);
    model.setPrimaryDestinationURL(primary);
    model.setBackupDestinationURL(backup);
    settleSlots(shell);
    const auto run = [&] {
        shell.prompter.confirmations = {true};
        model.startOffloadAndAnalyze();
        ASSERT_TRUE(testing::serveWindowUntil([&] { return !model.isRunningPipeline(); }, std::chrono::minutes(1)));
        testing::settleDeletes(shell);
    };
    ASSERT_NO_FATAL_FAILURE(run());

    const std::string said = model.errorMessage().value_or("");
    EXPECT_TRUE(said.starts_with("The card \u201Ccard\u201D cannot be offloaded to Primary SSD at " + primary.string()))
        << said;
    EXPECT_NE(said.find("\u201CSOUND/AUX.WAV\u201D"), std::string::npos) << said;
    EXPECT_TRUE(model.interruptedJobs().empty());
    EXPECT_TRUE(model.damagedJobs().empty());
    QWidget& screen = *shell.root().workspaceScreen();
    EXPECT_FALSE(screen.findChild<QPushButton*>("resumeButton")->isVisible());
    EXPECT_FALSE(screen.findChild<QWidget*>("damagedJobs")->isVisible());
    EXPECT_TRUE(fs::is_empty(shell.temp / "Support/Interrupted Offloads"));
    EXPECT_TRUE(fs::is_empty(primary)) << "nothing lands on the drive that refused";
    EXPECT_TRUE(fs::is_empty(backup));

    const fs::path elsewhere = shell.temp / "Primary";
    fs::create_directories(elsewhere);
    model.setPrimaryDestinationURL(elsewhere);
    settleSlots(shell);
    ASSERT_NO_FATAL_FAILURE(run());
    EXPECT_EQ(model.errorMessage(), std::nullopt);
    for (const fs::path& roll : {elsewhere / "Day 1/card", backup / "Day 1/card"})
        EXPECT_EQ(orvane::testing::contentsOf(roll / "SOUND/AUX.WAV"), "wild track") << roll;
    EXPECT_TRUE(model.interruptedJobs().empty());
    EXPECT_TRUE(model.damagedJobs().empty());
}

// A card the window's own run cannot inventory (a link on it, which the offload never follows),
// with analysis during the copy (every card is looked at before the first copy) and without (each
// card as its turn comes), or a destination chosen inside the card: refused before anything lands,
// the job made nothing, and nothing is left under Resume, as the README says of such refusals. A
// resume could only be refused again.
TEST(OffloadTrouble, TheWindowsRefusalOfACardBeforeItsCopyLeavesNoJobToResume) {
    enum class Fault { linkOnTheCard, destinationInsideTheCard };
    const struct {
        const char* name;
        Fault fault;
        bool analysing;
    } cases[] = {
        {"a card it cannot inventory, analysing during the copy", Fault::linkOnTheCard, true},
        {"a card it cannot inventory, not analysing", Fault::linkOnTheCard, false},
        {"a destination inside the card", Fault::destinationInsideTheCard, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Shell shell;
        // The card on a drive of its own, so that a folder inside it is a destination on a drive.
        orvane::testing::DestinationDrives drives({shell.temp / "SSD_A", shell.temp / "SSD_B", shell.temp / "CARD"});
        lookUpVolumesIn(shell, drives);
        const fs::path card = shell.temp / "CARD/A001", backup = shell.temp / "SSD_B/Days";
        const fs::path primary =
            c.fault == Fault::destinationInsideTheCard ? card / "Copies" : shell.temp / "SSD_A/Days";
        orvane::testing::writeFile(card / "SOUND/MIX.WAV", std::string("mix"));
        if (c.fault == Fault::linkOnTheCard) fs::create_symlink("MIX.WAV", card / "SOUND/TAKE.WAV");
        fs::create_directories(primary);
        fs::create_directories(backup);
        shell.open();
        app::OrvaneViewModel& model = shell.model();
        model.setShootName("Day 1");
        model.setAnalyzeDuringCopy(c.analysing);
        model.addCardFolder(card);
        model.setPrimaryDestinationURL(primary);
        model.setBackupDestinationURL(backup);
        settleSlots(shell);
        for (const char* attempt : {"first offload", "the next offload"}) {
            SCOPED_TRACE(attempt);
            shell.prompter.confirmations = {true};
            model.startOffloadAndAnalyze();
            ASSERT_TRUE(testing::serveWindowUntil([&] { return !model.isRunningPipeline(); }, std::chrono::minutes(1)));
            testing::settleDeletes(shell);
            const std::string said = model.errorMessage().value_or("");
            EXPECT_NE(said.find(c.fault == Fault::linkOnTheCard ? "TAKE.WAV" : "outside the source folder"),
                      std::string::npos)
                << said;
            EXPECT_TRUE(model.interruptedJobs().empty());
            EXPECT_TRUE(model.damagedJobs().empty());
            QWidget& screen = *shell.root().workspaceScreen();
            EXPECT_FALSE(screen.findChild<QPushButton*>("resumeButton")->isVisible());
            EXPECT_FALSE(screen.findChild<QWidget*>("damagedJobs")->isVisible());
            const fs::path journals = shell.temp / "Support/Interrupted Offloads";
            EXPECT_TRUE(!fs::exists(journals) || fs::is_empty(journals));
            EXPECT_TRUE(fs::is_empty(primary)) << "nothing lands";
            EXPECT_TRUE(fs::is_empty(backup));
        }
    }
}

// A destination whose drive's FUSE driver died (NTFS through ntfs-3g, exFAT through exfat-fuse),
// the primary's or the backup's, met by the window's Check Before Copying: its slot, ready a moment
// before, shows at once that the drive no longer answers, with the step, beside the check's
// sentence; the other slot keeps its check mark.
TEST(OffloadTrouble, ADeadDrivesSlotShowsItAsSoonAsCheckBeforeCopyingMeetsIt) {
    using orvane::testing::RealDrive;
    const std::string reason = "the drive\u2019s mount is left without its driver, so the drive no longer answers "
                               "(unmount it, then connect the drive again)";
    for (const auto format : {RealDrive::Format::ntfs, RealDrive::Format::exfat}) {
        for (const bool onBackup : {false, true}) {
            SCOPED_TRACE(std::string(RealDrive::nameOf(format)) + (onBackup ? ", the backup's drive" : ", the primary's drive"));
            RealDrive drive(format, RealDrive::Options{.windowsNames = format == RealDrive::Format::ntfs});
            if (drive.unavailable()) GTEST_SKIP() << *drive.unavailable();
            Shell shell;
            const fs::path card = shell.temp / "A001";
            const fs::path primary = onBackup ? shell.temp / "Primary" : drive.root() / "Shows";
            const fs::path backup = onBackup ? drive.root() / "Shuttle" : shell.temp / "Backup";
            const fs::path dead = onBackup ? backup : primary;
            orvane::testing::writeFile(card / "AUDIO/NOTE1.bin", orvane::testing::randomBytes(3000, 1));
            fs::create_directories(primary);
            fs::create_directories(backup);
            shell.open();
            app::OrvaneViewModel& model = shell.model();
            model.setShootName("Day 1");
            model.addCardFolder(card);
            model.setPrimaryDestinationURL(primary);
            model.setBackupDestinationURL(backup);
            settleSlots(shell);
            QWidget& screen = *shell.root().workspaceScreen();
            auto* deadSlot = screen.findChild<QWidget*>(onBackup ? "backupSlot" : "primarySlot");
            auto* otherSlot = screen.findChild<QWidget*>(onBackup ? "primarySlot" : "backupSlot");
            ASSERT_TRUE(deadSlot && otherSlot);
            ASSERT_TRUE(deadSlot->findChild<QLabel*>("slotCheck")->isVisible());

            ASSERT_TRUE(drive.killDriver());
            auto* check = screen.findChild<QPushButton*>("checkBeforeCopyingButton");
            ASSERT_TRUE(check && check->isEnabled());
            QTest::mouseClick(check, Qt::LeftButton);
            ASSERT_TRUE(testing::serveWindowUntil([&] { return !model.backgroundOperation(); }));
            testing::settleDeletes(shell);

            EXPECT_EQ(model.errorMessage(), std::string("The ") + (onBackup ? "backup" : "primary") + " destination at " +
                                                dead.string() + " cannot be read: " + reason + ".");
            // Marked by the check itself, not left to a judgement of the slots.
            const auto& marks = model.unusableDestinations();
            EXPECT_TRUE(marks.contains(dead) && marks.at(dead) == reason);
            EXPECT_EQ(marks.size(), 1u);
            EXPECT_FALSE(deadSlot->findChild<QLabel*>("slotCheck")->isVisible());
            auto* missing = deadSlot->findChild<QLabel*>("slotMissing");
            EXPECT_TRUE(missing->isVisible());
            EXPECT_EQ(missing->toolTip().toStdString(), "T" + reason.substr(1));
            EXPECT_TRUE(otherSlot->findChild<QLabel*>("slotCheck")->isVisible());
            EXPECT_FALSE(otherSlot->findChild<QLabel*>("slotMissing")->isVisible());
        }
    }
}

// A job that made nothing on the drives, still listed (kept by an earlier version for a refusal
// met twice, or waiting for its primary drive; or a claim whose roll folders were never made: a run
// stopped between the two, or a card "CON" an earlier version refused as it made them), is
// discarded from the window without a word of copies it never made.
TEST(OffloadTrouble, AJobThatCopiedNothingIsDiscardedWithoutSpeakingOfCopies) {
    const std::string nothing = "It copied nothing: no roll folder of it is on the drives.";
    const struct {
        const char* name;
        bool refusedTwice;  // else offered to resume
        bool claimed;       // its card's roll folders claimed, never made
    } cases[] = {
        {"refused twice", true, false},
        {"primary not connected", false, false},
        {"claimed, refused twice", true, true},
        {"claimed, offered to resume", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Shell shell;
        orvane::testing::DestinationDrives drives({shell.temp / "SSD_A", shell.temp / "SSD_B"});
        lookUpVolumesIn(shell, drives);
        const fs::path card = shell.temp / "A001", primary = shell.temp / "SSD_A/Days", backup = shell.temp / "SSD_B/Days";
        orvane::testing::writeFile(card / "SOUND/AUX.WAV", std::string("wild track"));
        fs::create_directories(primary / "Day 1");
        fs::create_directories(backup / "Day 1");
        const OffloadJob job = dayOneJob(shell, drives, card, primary, backup);
        if (c.claimed)
            orvane::testing::writeFile(job.jobDirectory() / "card-0/claim.json",
                                       Json::encode(OffloadJob::Roll{.primary = primary / "Day 1/A001",
                                                                     .backup = backup / "Day 1/A001"}));
        if (c.refusedTwice) {
            Json::Value record = Json::Value::object();
            record["sentence"] = "The card \u201CA001\u201D cannot be offloaded to Primary SSD at " + primary.string() +
                                 ": its file system does not allow this name of the card: \u201CSOUND/AUX.WAV\u201D.";
            record["count"] = 2;
            orvane::testing::writeFile(job.jobDirectory() / "failure.json", Json::dump(record));
        } else if (!c.claimed) {
            fs::rename(shell.temp / "SSD_A", shell.temp / "SSD_A (unplugged)");
            drives.unplug(shell.temp / "SSD_A");
        }
        shell.open();
        app::OrvaneViewModel& model = shell.model();
        QWidget& screen = *shell.root().workspaceScreen();
        if (c.refusedTwice) {
            ASSERT_EQ(model.damagedJobs().size(), 1u);
            auto* list = screen.findChild<QWidget*>("damagedJobs");
            ASSERT_NE(list, nullptr);
            EXPECT_EQ(texts(*list, "damagedNoRolls"), QStringList{qText(nothing)});
            EXPECT_TRUE(texts(*list, "damagedRoll").isEmpty()) << "no roll folder is listed as left";
            shell.prompter.confirmations = {true};
            ASSERT_NO_FATAL_FAILURE(pressDiscard(shell, *list));
            EXPECT_EQ(shell.prompter.asked.back(),
                      "confirm: Discard this interrupted offload? | Its journal is removed from Orvane. " + nothing +
                          " | Discard");
        } else {
            ASSERT_EQ(model.interruptedJobs().size(), 1u);
            auto* resume = screen.findChild<QPushButton*>("resumeButton");
            ASSERT_TRUE(resume && resume->isVisible());
            auto* discard = resume->menu()->findChild<QAction*>("discardInterruptedItem");
            ASSERT_NE(discard, nullptr);
            shell.prompter.confirmations = {true};
            discard->trigger();
            EXPECT_EQ(shell.prompter.asked.back(),
                      "confirm: Discard this interrupted offload? | \u201CDay 1\u201D can no longer be resumed: its "
                      "journal is removed from Orvane. " + nothing + " | Discard");
        }
        ASSERT_TRUE(testing::serveWindowUntil([&] { return !model.backgroundOperation(); }, std::chrono::seconds(30)));
        testing::settleDeletes(shell);
        EXPECT_EQ(model.errorMessage(), std::nullopt);
        EXPECT_EQ(model.statusBanner(), "The offload\u2019s journal was discarded; it had copied nothing.");
        EXPECT_TRUE(model.interruptedJobs().empty());
        EXPECT_TRUE(model.damagedJobs().empty());
        EXPECT_FALSE(fs::exists(job.jobDirectory()));
    }
}

// A damaged job whose roll record cannot be read may have copies: its row never says it copied
// nothing, under a sentence that says its copies stay or alone, and its discard speaks of copies.
// With its job record read or not, and its roll record unreadable or in its claim's place.
TEST(OffloadTrouble, ADamagedJobWhoseRollRecordCannotBeReadIsNeverSaidToHaveCopiedNothing) {
    const std::string nothing = "It copied nothing: no roll folder of it is on the drives.";
    const struct {
        const char* name;
        bool jobRecordDamaged;  // else refused twice
        const char* record;     // the card's record that cannot be read
    } cases[] = {
        {"job record damaged, roll record unreadable", true, "roll.json"},
        {"refused twice, roll record unreadable", false, "roll.json"},
        {"refused twice, claim unreadable", false, "claim.json"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Shell shell;
        orvane::testing::DestinationDrives drives({shell.temp / "SSD_A", shell.temp / "SSD_B"});
        lookUpVolumesIn(shell, drives);
        const fs::path card = shell.temp / "A001", primary = shell.temp / "SSD_A/Days", backup = shell.temp / "SSD_B/Days";
        orvane::testing::writeFile(card / "CLIP.MOV", std::string("clip"));
        fs::create_directories(primary / "Day 1");
        fs::create_directories(backup / "Day 1");
        const OffloadJob job = dayOneJob(shell, drives, card, primary, backup);
        orvane::testing::writeFile(job.jobDirectory() / "card-0" / c.record, std::string("{ not a roll"));
        if (c.jobRecordDamaged) {
            orvane::testing::writeFile(job.jobDirectory() / "job.json", std::string("{ not a record"));
        } else {
            Json::Value record = Json::Value::object();
            record["sentence"] = "The roll record cannot be read.";
            record["count"] = 2;
            orvane::testing::writeFile(job.jobDirectory() / "failure.json", Json::dump(record));
        }
        shell.open();
        app::OrvaneViewModel& model = shell.model();
        ASSERT_EQ(model.damagedJobs().size(), 1u);
        const std::string sentence = model.damagedJobs()[0].sentence;
        if (c.jobRecordDamaged) {
            EXPECT_NE(sentence.find("The copies it made stay in their roll folders"), std::string::npos) << sentence;
        }
        auto* list = shell.root().workspaceScreen()->findChild<QWidget*>("damagedJobs");
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(texts(*list, "damagedSentence"), QStringList{qText(sentence)});
        EXPECT_EQ(texts(*list, "damagedNoRolls"),
                  QStringList{QStringLiteral("No roll folder of it could be read from its journal.")});
        const QString shown =
            texts(*list, "damagedSentence").join(" ") + " " + texts(*list, "damagedNoRolls").join(" ");
        EXPECT_FALSE(shown.contains(qText(nothing))) << shown.toStdString();
        EXPECT_FALSE(shown.contains(QStringLiteral("copied nothing"))) << shown.toStdString();
        ASSERT_NO_FATAL_FAILURE(pressDiscard(shell, *list));
        EXPECT_EQ(shell.prompter.asked.back(),
                  "confirm: Discard this interrupted offload? | Its damaged journal is removed from Orvane. The copies "
                  "it made stay in their roll folders on the drives. | Discard");
        EXPECT_TRUE(fs::exists(job.jobDirectory())) << "declined";
    }
}

}  // namespace
}  // namespace orvane::ui
