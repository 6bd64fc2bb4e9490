// Text from outside (a card's name, a path, a sentence) far longer than the window has room for:
// the offload page gives way to it and keeps every control on the window.

#include "ShellFixture.h"
#include "WorkspaceFixture.h"

#include "catalog/CatalogFixtures.h"
#include "offload/MountedVolume.h"
#include "offload/OffloadJob.h"
#include "support/ScriptedEngines.h"
#include "ui/ChildWidgets.h"
#include "ui/ElidedLabel.h"
#include "ui/FittedText.h"
#include "ui/QtTheme.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTextBlock>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

namespace orvane::ui {
namespace {
namespace fs = std::filesystem;
using app::WorkspaceTab;
using orvane::testing::catalogClip;
using orvane::testing::catalogShoot;
using testing::Shell;

// The longest name a Linux file system takes, with no space to break a line at.
const std::string longCardName = "A001_" + std::string(250, 'L');
const std::string longFolder(200, 'D');

QString shownName(const QWidget& widget) {
    const QString name = widget.objectName();
    return (name.isEmpty() ? QString::fromUtf8(widget.metaObject()->className()) : name) + QStringLiteral(" \"") +
           (qobject_cast<const QAbstractButton*>(&widget) ? qobject_cast<const QAbstractButton*>(&widget)->text()
                                                            : QString()) +
           QStringLiteral("\"");
}

// Every shown control that reaches past the left or right edge of the window, or of a box it sits
// in (a scrolled page wider than its view hides its right side just as well).
QStringList controlsOffTheWindow(QWidget& window) {
    QStringList found;
    for (QWidget* control : window.findChildren<QWidget*>()) {
        const bool counted = qobject_cast<QAbstractButton*>(control) || qobject_cast<QLineEdit*>(control) ||
                             control->objectName() == QStringLiteral("telemetryPanel");
        if (!counted || !control->isVisible()) continue;
        for (QWidget* box = control->parentWidget(); box; box = box->parentWidget()) {
            const int left = control->mapTo(box, QPoint(0, 0)).x();
            if (left < 0 || left + control->width() > box->width()) {
                found << shownName(*control) + QStringLiteral(" spans %1..%2 of %3 %4 wide")
                                                   .arg(left)
                                                   .arg(left + control->width())
                                                   .arg(shownName(*box))
                                                   .arg(box->width());
                break;
            }
            if (box == &window) break;
        }
    }
    return found;
}

// Every shown label of one line whose text is wider than the label, unless it shows an ellipsis
// and gives the whole text on hover.
QStringList labelsCutShort(QWidget& window) {
    QStringList found;
    for (QLabel* label : window.findChildren<QLabel*>()) {
        if (!label->isVisible() || label->wordWrap() || label->text().isEmpty()) continue;
        if (label->fontMetrics().horizontalAdvance(label->text()) <= label->contentsRect().width()) continue;
        const auto* elided = dynamic_cast<const ElidedLabel*>(label);
        if (elided && elided->shownText().contains(QChar(0x2026)) && elided->hoverTip() == label->text()) continue;
        found << label->objectName() + QStringLiteral(" \"") + label->text().left(40) + QStringLiteral("\"");
    }
    return found;
}

// The window at 1280×720 over a controller whose offload is scripted: it lands one card with a
// name of 255 bytes on destinations of long paths, and waits to end until the test lets it.
struct LongNameWindow {
    Shell shell;
    fs::path card = shell.temp / longCardName;
    fs::path primary = shell.temp / longFolder / longFolder / "Primary";
    fs::path backup = shell.temp / longFolder / longFolder / "Backup";
    std::atomic<bool> reported{false};
    std::atomic<bool> mayEnd{false};
    QSize openedSize;

    LongNameWindow() {
        fs::create_directories(card);
        fs::create_directories(primary);
        fs::create_directories(backup);
        orvane::testing::ScriptedOffloadEngines engines;
        engines.runOffloadAndAnalyze = [this](const app::OffloadRun& run, const app::IngestRelays& relays) {
            relays.onTelemetry(IngestTelemetry{.stage = "Copying " + longCardName,
                                               .currentFile = longCardName + "/PRIVATE/M4ROOT/CLIP/C0002.MP4",
                                               .filesCopied = 1, .totalFiles = 3, .bytesCopied = 0, .totalBytes = 0});
            reported = true;
            while (!mayEnd) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ShootSession landed = catalogShoot("Day 1", {catalogClip("C0001.MP4")});
            if (run.job) landed.id = run.job->id;
            const fs::path roll = primary / "Day 1" / longCardName;
            landed.cardVerifications = std::vector<CardVerification>{CardVerification{
                .source = Url::fileURL(card.string()),
                .primary = Url::fileURL(roll.string()),
                .backup = Url::fileURL((backup / "Day 1" / longCardName).string()),
                .files = 3,
                .safe = false,
                .reason = "The backup copy of " + longCardName + " was not read back, so formatting it is not yet safe.",
            }};
            landed.recorderWarnings = std::vector<std::string>{"Audio check incomplete · " + longCardName + ".WAV"};
            return landed;
        };
        // A journal left by an earlier run, which names the same long roll folders.
        engines.pendingJobs = [this](const fs::path&, const DiskRoots&) {
            OffloadJob::PendingJobs pending;
            pending.damaged.push_back(OffloadJob::DamagedJournal{
                .folder = primary / ".orvane-job",
                .sentence = "The journal at " + (primary / ".orvane-job").string() + " cannot be read.",
                .rolls = {primary / "Day 0" / longCardName},
            });
            return pending;
        };
        shell.adjustEnvironment = [bound = engines.bind()](app::Environment& environment) {
            environment.engines.ingest = bound.ingest;
            environment.engines.jobs = bound.jobs;
        };
        // The card as a mounted volume too, and a drive, both named as long: the sidebar and the
        // panels' lists show them.
        MountedVolume cardVolume;
        cardVolume.uuid = "card";
        cardVolume.name = longCardName;
        cardVolume.url = "/media/dit/" + longCardName;
        cardVolume.isRemovable = true;
        cardVolume.cameraBrandHint = "Sony";
        MountedVolume drive;
        drive.uuid = "drive";
        drive.name = longFolder;
        drive.url = "/media/dit/" + longFolder;
        for (MountedVolume* volume : {&cardVolume, &drive}) {
            volume->totalBytes = 1000;
            volume->freeBytes = 500;
        }
        shell.volumes = {cardVolume, drive};
        shell.window->resize(1280, 720);
        shell.open();
        openedSize = shell.window->size();
        ShootPreset preset;
        preset.name = "Night exteriors on " + longCardName;
        model().setPresets({preset});
        model().setAppliedPreset(preset);
    }

    app::OrvaneViewModel& model() { return shell.model(); }

    void startRun() {
        model().setQueuedCardURLs({card});
        model().setPrimaryDestinationURL(primary);
        model().setBackupDestinationURL(backup);
        shell.prompter.confirmations.push_back(true);
        model().startOffloadAndAnalyze();
        ASSERT_TRUE(model().isRunningPipeline()) << model().errorMessage().value_or("");
        ASSERT_TRUE(testing::serveWindowUntil([&] { return reported.load() && model().telemetry().has_value(); }));
        shell.settle();
    }

    void endRun() {
        mayEnd = true;
        ASSERT_TRUE(testing::serveWindowUntil([&] { return !model().isRunningPipeline(); }));
        testing::settleDeletes(shell);
    }

    // The offload page with every verdict opened, settled at the window's size.
    void showOffload() {
        model().setActiveTab(WorkspaceTab::offload);
        testing::settleDeletes(shell);
        for (auto* toggle : shell.root().workspaceScreen()->findChildren<QPushButton*>("disclosure"))
            if (!toggle->isChecked()) toggle->click();
        testing::settleDeletes(shell);
    }

    void expectAllOnTheWindow(const char* when) {
        SCOPED_TRACE(when);
        QWidget& window = *shell.window;
        // The window is never shorter than its content's least height, which is above 720.
        EXPECT_EQ(window.size(), openedSize) << "the window kept its size";
        EXPECT_EQ(controlsOffTheWindow(window).join(QStringLiteral("\n")).toStdString(), "");
        EXPECT_EQ(labelsCutShort(window).join(QStringLiteral("\n")).toStdString(), "");
        auto* scroll = shell.root().workspaceScreen()->findChild<QScrollArea*>("offloadScroll");
        if (scroll) {
            EXPECT_LE(scroll->widget()->width(), scroll->viewport()->width()) << "the page scrolls only down";
        }
    }
};

TEST(LongTextWindow, ACardNamedWithTheLongestNameKeepsTheOffloadPageOnTheWindow) {
    LongNameWindow window;
    ASSERT_EQ(window.openedSize.width(), 1280);
    ASSERT_NO_FATAL_FAILURE(window.startRun());
    window.showOffload();
    window.expectAllOnTheWindow("while the card is copied");
    auto* active = childOf<ElidedLabel>(*window.shell.root().workspaceScreen(), "activeFileLabel");
    ASSERT_NE(active, nullptr);
    EXPECT_TRUE(active->hoverTip().contains(QString::fromStdString(longCardName))) << "the whole of it on hover";

    ASSERT_NO_FATAL_FAILURE(window.endRun());
    window.model().setErrorMessage("Could not write " + (window.primary / "Day 1" / longCardName).string() +
                                   " because the drive was removed while the card was being copied to it.");
    window.showOffload();
    QWidget& page = *window.shell.root().workspaceScreen();
    ASSERT_EQ(page.findChildren<QWidget*>("verdictRow").size(), 1);
    ASSERT_EQ(page.findChildren<QWidget*>("damagedJob").size(), 1);
    ASSERT_TRUE(window.shell.root().banner()->isVisible());
    window.expectAllOnTheWindow("once the card has landed");

    auto* preset = page.findChild<QPushButton*>("presetMenuButton");
    ASSERT_NE(preset, nullptr);
    EXPECT_EQ(preset->toolTip(), qText(window.model().appliedPreset()->name)) << "a preset's whole name on hover";

    auto* title = childOf<ElidedLabel>(page, "verdictTitle");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text().toStdString(), longCardName + " · 3 files · Format safety unconfirmed");
    EXPECT_EQ(title->hoverTip(), title->text()) << "cut, with the whole of it on hover";
    // The lines stay whole and selectable: a path breaks anywhere rather than run off the page.
    QStringList lines;
    for (const FittedText* line : childrenOf<FittedText>(page, "verdictLine")) {
        lines << line->toPlainText();
        EXPECT_TRUE(line->textInteractionFlags() & Qt::TextSelectableByMouse);
        EXPECT_GT(line->document()->firstBlock().layout()->lineCount(), 1)
            << line->toPlainText().left(40).toStdString();
    }
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[1].toStdString(), "Source · " + window.card.string());

    // Another page and back: nothing was left wider than the window.
    window.model().setActiveTab(WorkspaceTab::catalog);
    testing::settleDeletes(window.shell);
    window.expectAllOnTheWindow("on the catalog");
    window.showOffload();
    window.expectAllOnTheWindow("back on the offload page");
}

}  // namespace
}  // namespace orvane::ui
