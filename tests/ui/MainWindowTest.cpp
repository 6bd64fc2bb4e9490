/*
 * Tests the main window and the widgets it holds: the catalog panel and its retry, the menus and
 * their shortcuts, the undo history, Help, quitting, the sidebar, the workspace screen, the shoot
 * header and the feedback overlays. Each test builds its own Shell, which records controller
 * requests as strings in shell.calls and desktop requests in shell.desktop.calls; tests assert on
 * those strings, widget text, visibility and geometry. Most tests call open() before touching the
 * workspace, since workspaceView() is null until then. Tab switches are deferred, so tests call
 * settle() to let pending events run before reading the screen.
 */
#include "ShellFixture.h"

#include "catalog/CatalogFixtures.h"
#include "ui/Capsule.h"
#include "ui/ChildWidgets.h"
#include "ui/FeedbackOverlays.h"
#include "ui/LinuxDesktop.h"
#include "ui/ShootHeader.h"
#include "ui/QtTheme.h"
#include "ui/Sidebar.h"

#include <QElapsedTimer>
#include <QTextEdit>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

namespace orvane::ui {
namespace {
using app::WorkspaceTab;
using orvane::testing::catalogClip;
using orvane::testing::catalogShoot;
using testing::Shell;

// Flattens a menu into its item texts, with each separator written as "-", so that a whole menu
// can be compared with one QStringList in a single expectation.
QStringList itemTexts(const QMenu* menu) {
    QStringList texts;
    for (const QAction* action : menu->actions()) texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return texts;
}

TEST(MainWindow, PanelFirstThenWorkspaceAndMenusFill) {
    Shell shell;
    MainWindow& window = *shell.window;
    EXPECT_EQ(window.windowTitle(), "Orvane");
    // The window opens at 1480×920, while the central widget asks for at least 1180×740; later
    // tests rely on that least size.
    EXPECT_EQ(window.size(), QSize(1480, 920));
    EXPECT_EQ(window.centralWidget()->minimumSize(), QSize(1180, 740));

    // Before the first appearance: the panel with its fallback, File holding only Quit, "Cull & Rank" empty.
    EXPECT_EQ(window.workspaceView(), nullptr);
    // Before open() the panel shows a fallback hint, and the path label shows the catalog file the
    // Shell places under its temporary folder.
    EXPECT_EQ(window.panelErrorLabel()->text(), "Check that the catalog is accessible.");
    EXPECT_EQ(window.panelPathLabel()->text(), QString::fromStdString((shell.temp / "Catalog.sqlite").string()));
    EXPECT_EQ(itemTexts(window.fileMenu()), QStringList{"Quit"});
    EXPECT_TRUE(window.cullMenu()->actions().isEmpty());
    // Qt reads a single ampersand in a menu title as a mnemonic marker, so a literal "&" is
    // written as "&&".
    EXPECT_EQ(window.cullMenu()->title(), "Cull && Rank");

    shell.open();
    ASSERT_NE(window.workspaceView(), nullptr);
    EXPECT_TRUE(window.workspaceView()->isVisible());
    EXPECT_FALSE(window.catalogPanel()->isVisible());
    // After the first appearance File gains its items in this order, with "-" marking the two
    // separators, and Quit stays last.
    EXPECT_EQ(itemTexts(window.fileMenu()),
              (QStringList{"Add Camera Card or Folder…", "Load Demo Cinema Shoot", "-", "Export Instant NLE Project…",
                           "Generate PDF DIT Report", "-", "Quit"}));
    EXPECT_EQ(itemTexts(window.cullMenu()), (QStringList{"Mark Keep", "Mark Reject / Garbage",
                                                          "Promote Selected Take to Track 1", "-", "Previous Clip",
                                                          "Next Clip"}));
    // Every item of the three menus is enabled right after opening, with no shoot loaded yet.
    for (const QMenu* menu : {window.fileMenu(), window.cullMenu(), window.helpMenu()})
        for (const QAction* action : menu->actions()) EXPECT_TRUE(action->isEnabled()) << action->text().toStdString();

    // A later retry builds nothing new.
    app::OrvaneViewModel* model = shell.startup->workspace();
    // A retry after a successful open keeps the same view model pointer, so no second workspace is
    // built.
    shell.startup->retry();
    EXPECT_EQ(shell.startup->workspace(), model);
}

TEST(MainWindow, FailingOpenerShowsTheErrorAndReturnRetries) {
    Shell shell;
    // Setting failure before open() makes the catalog opener fail with this sentence.
    shell.failure = "The catalog file is locked.";
    shell.open();
    MainWindow& window = *shell.window;
    EXPECT_TRUE(window.catalogPanel()->isVisible());
    EXPECT_EQ(window.panelErrorLabel()->text(), "The catalog file is locked.");
    // The error is shown as plain text, so any markup inside a failure message stays visible as
    // characters.
    EXPECT_EQ(window.panelErrorLabel()->textFormat(), Qt::PlainText);
    const auto* title = window.catalogPanel()->findChild<QLabel*>("panelTitle");
    EXPECT_EQ(title->text(), QString::fromUtf8("Orvane couldn’t open your catalog"));
    // With the catalog unopened, File holds only Quit.
    EXPECT_EQ(window.fileMenu()->actions().size(), 1);

    shell.failure.reset();
    // Clearing the failure and pressing Return on the panel runs the opener again, which now
    // succeeds and swaps the panel for the workspace.
    QTest::keyClick(window.catalogPanel(), Qt::Key_Return);
    shell.settle();
    ASSERT_NE(window.workspaceView(), nullptr);
    EXPECT_TRUE(window.workspaceView()->isVisible());
    EXPECT_FALSE(shell.startup->errorMessage());
}

// One shortcut case: a label for failure messages, the keys to press, and the exact controller
// calls expected, in order, afterwards.
struct Shortcut {
    const char* name;
    QKeySequence keys;
    std::vector<std::string> calls;
};

TEST(MainWindow, EveryShortcutReachesItsAction) {
    Shell shell;
    shell.open();
    app::OrvaneViewModel& model = shell.model();
    // Clears the recorded calls first, so that each case's expectation covers only its own
    // keystroke, and settles before comparing.
    const auto run = [&](const Shortcut& s) {
        shell.calls.clear();
        QTest::keySequence(shell.window.get(), s.keys);
        shell.settle();
        EXPECT_EQ(shell.calls, s.calls) << s.name;
    };

    // An empty shoot has no selected clip: the clip commands do nothing.
    const Shortcut emptyShoot[] = {
        {"Add card", QKeySequence("Ctrl+O"), {"chooseCardPanel"}},
        {"Demo", QKeySequence("Ctrl+Shift+D"), {"loadInteractiveDemoShoot"}},
        {"Export", QKeySequence("Ctrl+E"), {"exportToNLE"}},
        {"Report", QKeySequence("Ctrl+Shift+R"), {"generatePDFReport"}},
        {"Keep, nothing selected", QKeySequence("P"), {}},
        {"Reject, nothing selected", QKeySequence("X"), {}},
        {"Promote, nothing selected", QKeySequence("Ctrl+1"), {}},
        {"Previous", QKeySequence(Qt::Key_Left), {"selectNextClip -1"}},
        {"Next", QKeySequence(Qt::Key_Right), {"selectNextClip 1"}},
    };
    // With an empty shoot the clip commands P, X and Ctrl+1 record nothing, while Left and Right
    // still reach the controller as steps of -1 and +1.
    for (const auto& s : emptyShoot) run(s);

    // Two clips with the second selected, so that Previous has a clip to move to.
    ShootSession shoot = catalogShoot("Day 1", {catalogClip("A.mov"), catalogClip("B.mov")});
    model.setSession(shoot);
    model.setSelectedClipID(shoot.clips[1].id);
    // The selected clip's id text is part of each expected call string.
    const std::string clip = shoot.clips[1].id.text();
    const Shortcut withSelection[] = {
        {"Keep", QKeySequence("P"), {"setDecision keep " + clip}},
        {"Reject", QKeySequence("X"), {"setDecision reject " + clip}},
        {"Promote", QKeySequence("Ctrl+1"), {"promoteToTrackOne " + clip}},
    };
    for (const auto& s : withSelection) run(s);

    // A selection that is not a clip of the open shoot is no selection.
    model.setSelectedClipID(Uuid::random());
    // A random id matches no clip of the shoot, so P records nothing.
    run({"Keep, stale selection", QKeySequence("P"), {}});
    model.setSelectedClipID(shoot.clips[1].id);
    // From B, Previous moves the selection to A; pressed again on A it still sends the call, and
    // the selection stays on A.
    run({"Previous reaches the controller", QKeySequence(Qt::Key_Left), {"selectNextClip -1"}});
    EXPECT_EQ(model.selectedClipID(), shoot.clips[0].id);
    run({"Previous on the first keeps it", QKeySequence(Qt::Key_Left), {"selectNextClip -1"}});
    EXPECT_EQ(model.selectedClipID(), shoot.clips[0].id);
}

TEST(MainWindow, FortyOneEditsLeaveFortyUndoable) {
    Shell shell;
    shell.open();
    app::OrvaneViewModel& model = shell.model();
    ShootSession shoot = catalogShoot("Day 1", {catalogClip("A.mov")});
    model.setSession(shoot);
    model.setSelectedClipID(shoot.clips[0].id);
    EXPECT_EQ(shell.window->undoAction()->text(), "Undo");
    EXPECT_FALSE(shell.window->undoAction()->isEnabled());

    // Forty-one alternating presses: even i presses P (keep) and odd i presses X (reject), so i =
    // 40, the last, leaves the clip kept.
    for (int i = 0; i < 41; ++i) {
        QTest::keyClick(shell.window.get(), i % 2 ? Qt::Key_X : Qt::Key_P);
        shell.settle();
    }
    app::UndoManager& history = *shell.window->undoManager();
    // The history holds 40 of the 41 edits; the oldest, the keep of i = 0, is dropped.
    EXPECT_EQ(history.undoCount(), 40u);
    EXPECT_EQ(model.session().clips[0].decision, CullDecision::keep);
    EXPECT_EQ(shell.window->undoAction()->text(), "Undo Decision");
    EXPECT_TRUE(shell.window->undoAction()->isEnabled());

    // Ctrl+Z undoes the keep of i = 40, bringing back the reject of i = 39; Ctrl+Shift+Z then
    // redoes the keep.
    QTest::keyClick(shell.window.get(), Qt::Key_Z, Qt::ControlModifier);
    shell.settle();
    EXPECT_EQ(model.session().clips[0].decision, CullDecision::reject);
    EXPECT_EQ(shell.window->redoAction()->text(), "Redo Decision");
    QTest::keyClick(shell.window.get(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    shell.settle();
    EXPECT_EQ(model.session().clips[0].decision, CullDecision::keep);

    // Forty-five undos exceed the 40 stored edits and empty the history, leaving the state the
    // first, unrecorded keep produced.
    for (int i = 0; i < 45; ++i) history.undo();
    EXPECT_FALSE(history.canUndo());
    // The oldest edit, the first keep, fell out of the history: the clip keeps it.
    EXPECT_EQ(model.session().clips[0].decision, CullDecision::keep);
}

TEST(MainWindow, FocusedFieldsKeepPlainKeys) {
    Shell shell;
    shell.open();
    app::OrvaneViewModel& model = shell.model();
    ShootSession shoot = catalogShoot("Day 1", {catalogClip("A.mov")});
    model.setSession(shoot);
    model.setSelectedClipID(shoot.clips[0].id);

    QWidget* screen = shell.root().workspaceScreen();
    // A line edit and a slider are added to the current screen's layout, so that key presses have
    // a focused field to land in.
    auto* search = new QLineEdit(screen);
    auto* slider = new QSlider(Qt::Horizontal, screen);
    slider->setRange(0, 10);
    slider->setValue(5);
    screen->layout()->addWidget(search);
    screen->layout()->addWidget(slider);
    shell.settle();

    search->setFocus();
    // Typing "px" into the field gives text, not keep and reject; the cursor goes from 2 to 1 to 0
    // and back to 1 with Left, Left, Right.
    QTest::keyClicks(search, "px");
    QTest::keyClick(search, Qt::Key_Left);
    QTest::keyClick(search, Qt::Key_Left);
    QTest::keyClick(search, Qt::Key_Right);
    EXPECT_EQ(search->text(), "px");
    EXPECT_EQ(search->cursorPosition(), 1);

    slider->setFocus();
    // The arrows move the focused slider from 5 to 7 instead of stepping through clips.
    QTest::keyClick(slider, Qt::Key_Right);
    QTest::keyClick(slider, Qt::Key_Right);
    EXPECT_EQ(slider->value(), 7);
    EXPECT_TRUE(shell.calls.empty()) << shell.calls.front();

    // With the focus elsewhere the items act again.
    shell.root().sidebar()->workspaceList()->setFocus();
    // Once the focus is in the sidebar list, the same P reaches the controller as a keep of the
    // selected clip.
    QTest::keyClick(shell.window.get(), Qt::Key_P);
    EXPECT_EQ(shell.calls, std::vector<std::string>{"setDecision keep " + shoot.clips[0].id.text()});
}

TEST(MainWindow, HelpOpensThroughTheDesktopOrAlerts) {
    const std::pair<std::string, std::string> alert{"Orvane Help could not open.",
                                                    "Check that Orvane is completely installed and that a default "
                                                    "application for HTML files is set."};
    {
        Shell shell;
        // A fresh Shell asks the desktop to open the installed help page, and no alert is raised.
        shell.window->openHelp();
        EXPECT_EQ(shell.desktop.calls, (std::vector<std::string>{"open /usr/share/orvane/Orvane-Help.html"}));
        EXPECT_TRUE(shell.alerts.empty());
    }
    {
        Shell shell;
        // When the desktop reports failure, there is one attempt followed by the alert with its
        // title and advice.
        shell.desktop.succeeds = false;
        shell.window->openHelp();
        EXPECT_EQ(shell.desktop.calls.size(), 1u);
        EXPECT_EQ(shell.alerts, (std::vector{alert}));
    }
    {
        Shell shell;
        // With no help page found, the desktop is not asked at all and the same alert is shown.
        shell.helpPage.reset();
        shell.window->openHelp();
        EXPECT_TRUE(shell.desktop.calls.empty());
        EXPECT_EQ(shell.alerts, (std::vector{alert}));
    }
    {
        // Ctrl+? and F1 both reach it.
        Shell shell;
        shell.open();
        // F1 and Ctrl+? each make one open request, two in all.
        QTest::keyClick(shell.window.get(), Qt::Key_F1);
        QTest::keyClick(shell.window.get(), Qt::Key_Question, Qt::ControlModifier);
        EXPECT_EQ(shell.desktop.calls.size(), 2u);
    }
}

TEST(MainWindow, ClosingTheWindowQuits) {
    Shell shell;
    shell.open();
    // Closing the last window ends the event loop only because quitOnLastWindowClosed is set.
    EXPECT_TRUE(QApplication::quitOnLastWindowClosed());
    // File ▸ Quit closes the window, and the closed last window ends the event loop.
    QTimer::singleShot(0, shell.window.get(), [&] { QTest::keyClick(shell.window.get(), Qt::Key_Q, Qt::ControlModifier); });
    // A guard of the test's own, so that it cannot end a later test's event loop.
    bool timedOut = false;
    // Ends the loop with exit code 1 after five seconds, so that a window that never closes fails
    // the test instead of hanging it.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] {
        timedOut = true;
        QApplication::exit(1);
    });
    guard.start(5000);
    // The zero-delay timer posts Ctrl+Q once exec() is running, so the key is handled inside this
    // loop; a normal quit returns 0.
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_FALSE(timedOut);
    EXPECT_FALSE(shell.window->isVisible());
}

TEST(Sidebar, RowsBadgesAndSelection) {
    Shell shell;
    shell.open();
    app::OrvaneViewModel& model = shell.model();
    Sidebar& sidebar = *shell.root().sidebar();
    for (const auto tab : app::allWorkspaceTabs) EXPECT_FALSE(sidebar.badgeLabel(tab)->isVisible());

    std::vector<VideoClip> clips;
    // The first three clips are binned as garbage, so the cull badge reads 9 of 12.
    for (int i = 0; i < 12; ++i) clips.push_back(catalogClip("C" + std::to_string(i) + ".mov", i < 3 ? ShotBin::garbage : ShotBin::wide));
    model.setSession(catalogShoot("Day 2", clips));
    EXPECT_TRUE(sidebar.badgeLabel(WorkspaceTab::cull)->isVisible());
    EXPECT_EQ(sidebar.badgeLabel(WorkspaceTab::cull)->text(), "9/12");
    // The export row reads READY once a shoot with clips is loaded, while the production row stays
    // without a badge.
    EXPECT_EQ(sidebar.badgeLabel(WorkspaceTab::nleExport)->text(), "READY");
    EXPECT_FALSE(sidebar.badgeLabel(WorkspaceTab::production)->isVisible());

    QListWidget* list = sidebar.workspaceList();
    // Selecting a row switches the active tab, and clearing the selection neither changes the tab
    // nor leaves the row unselected.
    list->item(static_cast<int>(WorkspaceTab::catalog))->setSelected(true);
    EXPECT_EQ(model.activeTab(), WorkspaceTab::catalog);
    list->clearSelection();
    EXPECT_EQ(model.activeTab(), WorkspaceTab::catalog);
    EXPECT_TRUE(list->item(static_cast<int>(WorkspaceTab::catalog))->isSelected());
    // Tab changes made on the model select the matching row, so the sidebar and model stay in step
    // both ways.
    model.setActiveTab(WorkspaceTab::cull);
    EXPECT_TRUE(list->item(static_cast<int>(WorkspaceTab::cull))->isSelected());
}

TEST(Sidebar, VolumeRowsAndTheirMenus) {
    Shell shell;
    MountedVolume card;
    card.uuid = "1";
    // The card's name and brand hint look like markup, to show that the rows print them as plain
    // text.
    card.name = "<b>x</b> & co";
    card.url = "/media/card";
    card.isRemovable = true;
    card.totalBytes = 1000;
    card.freeBytes = 50;
    card.cameraBrandHint = "<i>Sony</i>";
    MountedVolume system;
    system.uuid = "2";
    system.name = "System";
    system.url = "/";
    system.isInternal = true;
    system.isRoot = true;
    system.totalBytes = 1000;
    system.freeBytes = 500;
    shell.volumes = {card, system};
    shell.open();
    app::OrvaneViewModel& model = shell.model();
    Sidebar& sidebar = *shell.root().sidebar();
    const auto rows = sidebar.volumeRows();
    ASSERT_EQ(rows.size(), 2u);
    const auto* name = rows[0]->findChild<QLabel*>("volumeName");
    EXPECT_EQ(name->text(), "<b>x</b> & co");
    EXPECT_EQ(name->textFormat(), Qt::PlainText);
    EXPECT_EQ(rows[0]->findChild<QLabel*>("brandLine")->text(), "<i>Sony</i>");
    EXPECT_EQ(rows[0]->findChild<QLabel*>("brandLine")->textFormat(), Qt::PlainText);
    EXPECT_NE(childOf<Capsule>(*rows[0], "cardCapsule"), nullptr);
    EXPECT_EQ(childOf<Capsule>(*rows[1], "cardCapsule"), nullptr);
    // With 1000 bytes total and 50 free, the bar shows 950 used, tinted rose.
    EXPECT_EQ(rows[0]->findChild<QProgressBar*>("capacityBar")->value(), 950);
    EXPECT_EQ(rows[0]->findChild<QProgressBar*>("capacityBar")->property("tint").value<QColor>(),
              qColor(app::OrvaneTheme::accentRose));
    // The root internal volume wears the internal drive symbol and no card capsule.
    EXPECT_EQ(rows[1]->findChild<QLabel*>("volumeIcon")->property("symbol").toString(), "internaldrive.fill");

    // The removable card's menu adds destination and eject items; the system volume keeps only
    // Queue, Analyze and Show.
    auto cardMenu = sidebar.volumeMenu(shell.volumes[0]);
    EXPECT_EQ(itemTexts(cardMenu.get()), (QStringList{"Queue as Camera Card", "Set as Primary SSD",
                                                      "Set as Backup Mirror SSD", "Analyze Folder In-Place", "-",
                                                      "Show in File Manager", "Eject Volume"}));
    EXPECT_EQ(itemTexts(sidebar.volumeMenu(shell.volumes[1]).get()),
              (QStringList{"Queue as Camera Card", "Analyze Folder In-Place", "-", "Show in File Manager"}));

    // Triggers the card menu's item whose text matches exactly.
    const auto trigger = [&](const char* text) {
        for (QAction* action : cardMenu->actions())
            if (action->text() == text) action->trigger();
    };
    const std::filesystem::path cardURL = "/media/card";
    // Each destination item sets the model's URL and moves to the offload tab; the tab is reset to
    // catalog first, so that the move can be seen.
    model.setActiveTab(WorkspaceTab::catalog);
    trigger("Set as Primary SSD");
    EXPECT_EQ(model.primaryDestinationURL(), cardURL);
    EXPECT_EQ(model.activeTab(), WorkspaceTab::offload);
    model.setActiveTab(WorkspaceTab::catalog);
    trigger("Set as Backup Mirror SSD");
    EXPECT_EQ(model.backupDestinationURL(), cardURL);
    EXPECT_EQ(model.activeTab(), WorkspaceTab::offload);
    model.setActiveTab(WorkspaceTab::catalog);
    trigger("Queue as Camera Card");
    EXPECT_EQ(model.activeTab(), WorkspaceTab::offload);
    model.setActiveTab(WorkspaceTab::catalog);
    trigger("Analyze Folder In-Place");
    // In-place analysis leaves the catalog tab active.
    EXPECT_EQ(model.activeTab(), WorkspaceTab::catalog);
    trigger("Show in File Manager");
    trigger("Eject Volume");
    // Queue, Analyze and Eject reach the controller, with Analyze passing both the path and the
    // volume's name; the two destination items only set the model, and Show goes to the desktop.
    EXPECT_EQ(shell.calls, (std::vector<std::string>{"addCardFolder /media/card",
                                                     "runInPlaceAnalysis /media/card <b>x</b> & co",
                                                     "eject <b>x</b> & co"}));
    EXPECT_EQ(shell.desktop.calls, std::vector<std::string>{"reveal /media/card"});
}

TEST(Sidebar, NoVolumes) {
    Shell shell;
    shell.open();
    const auto rows = shell.root().sidebar()->volumeRows();
    // With no volumes the list holds one row, a label saying so.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(qobject_cast<QLabel*>(rows[0])->text(), "No volumes detected");
}

TEST(RootWorkspaceView, LaunchArgumentsActWhenShown) {
    Shell folder({"orvane", "--open", "/cards/A001", "--demo"});
    folder.open();
    // A folder after --open is analysed in place under its last path component as its name, and
    // --demo is then not acted on.
    EXPECT_EQ(folder.calls, std::vector<std::string>{"runInPlaceAnalysis /cards/A001 A001"});
    Shell demo({"orvane", "--demo", "--open"});
    demo.open();
    // With --open followed by no path, nothing is analysed and --demo loads the demo shoot.
    EXPECT_EQ(demo.calls, std::vector<std::string>{"loadInteractiveDemoShoot"});
}

TEST(RootWorkspaceView, ScreenIsRebuiltOnlyOnATabChange) {
    Shell shell;
    shell.open();
    app::OrvaneViewModel& model = shell.model();
    RootWorkspaceView& root = shell.root();
    // One screen is built when the window opens, and the count is read through screenBuilds().
    EXPECT_EQ(root.screenBuilds(), 1);
    const QWidget* offload = root.workspaceScreen();
    EXPECT_EQ(offload->objectName(), "offloadView");

    // A new session, a status banner and setting the tab that is already active leave the screen
    // as it is.
    model.setSession(catalogShoot("Day 4", {catalogClip("A.mov")}));
    model.setStatusBanner("Saved");
    model.setActiveTab(WorkspaceTab::offload);
    EXPECT_EQ(root.screenBuilds(), 1);

    shell.settle();
    EXPECT_EQ(root.screenBuilds(), 1);

    model.setActiveTab(WorkspaceTab::production);
    // The switch waits until the current event is handled; only after settle() does the production
    // screen appear.
    EXPECT_EQ(root.workspaceScreen(), offload) << "switched once the event is over";
    shell.settle();
    EXPECT_EQ(root.workspaceScreen()->objectName(), "productionDeskView");
    model.setActiveTab(WorkspaceTab::offload);
    shell.settle();
    // Offload, then production, then offload again: two more builds on top of the first, three in
    // all.
    EXPECT_EQ(root.screenBuilds(), 3);

    // Only the last of several switches in one event is built.
    model.setActiveTab(WorkspaceTab::cull);
    // Cull and then catalog within one event build only catalog, so the count rises by one, to
    // four.
    model.setActiveTab(WorkspaceTab::catalog);
    shell.settle();
    EXPECT_EQ(root.workspaceScreen()->objectName(), "catalogView");
    EXPECT_EQ(root.screenBuilds(), 4);
}

// The header's PDF report shown through a real opener that looks for a file manager for a long
// while and finds none, as xdg-open does in a bare session: the click is answered at once, the
// window goes on meanwhile, and the failure is said when it comes, naming the folder.
TEST(ShootHeader, AFileManagerThatFailsLateIsSaid) {
    const orvane::testing::TempFolder bin;
    const std::filesystem::path go = bin / "go";
    const std::filesystem::path opener = bin / "xdg-open";
    {
        std::ofstream script(opener);
        script << "#!/bin/sh\nwhile [ ! -e '" << go.string() << "' ]; do sleep 0.02; done\nexit 3\n";
    }
    // Owner read, write and execute permissions make the script runnable.
    std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
    // Outlives the window that reaches it.
    LinuxDesktop desktop(nullptr, {.busAddress = "unix:path=" + (bin / "no-bus").string(), .openers = {opener.string()}});
    Shell shell;
    shell.adjustEnvironment = [&desktop](app::Environment& environment) { environment.desktop = &desktop; };
    shell.open();
    app::OrvaneViewModel& model = shell.model();
    model.setSession(catalogShoot("Day 2", {catalogClip("A.mov")}));
    shell.settle();
    auto* pdf = shell.root().header()->findChild<QPushButton*>("pdfReportButton");
    ASSERT_TRUE(pdf && pdf->isVisible());
    ToastBanner& toast = *shell.root().banner();
    const std::string folder = (shell.temp / "Support" / "DIT Reports").string();

    QElapsedTimer clicked;
    clicked.start();
    QTest::mouseClick(pdf, Qt::LeftButton);
    // The click returns in under a second, although the opener is still waiting for the go file.
    EXPECT_LT(clicked.elapsed(), 1000) << "the window is not held while the opener looks";
    shell.settle();
    // The save is reported at once, naming the report file and the reports folder under the
    // Shell's temporary folder.
    EXPECT_EQ(toast.textView()->toPlainText().toStdString(), "PDF DIT Report saved: Day_2_DIT_Report.pdf. It is in " + folder + ".");
    // Nothing is said while the opener looks.
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 300) QApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_FALSE(model.statusNotice());

    { std::ofstream(go).put('\n'); }
    waited.restart();
    while (!model.statusNotice() && waited.elapsed() < 10000) QApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(toast.textView()->toPlainText().toStdString(), "No file manager opened Day_2_DIT_Report.pdf. It is in " + folder + ".");
    // The failure is shown as a notice with the information mark, naming the file and its folder.
    EXPECT_EQ(toast.shown()->symbol, "info.circle");
}

TEST(ShootHeader, FollowsTheShoot) {
    Shell shell;
    shell.open();
    app::OrvaneViewModel& model = shell.model();
    ShootHeader& header = *shell.root().header();
    auto* title = header.findChild<QLabel*>("headerTitle");
    auto* demo = header.findChild<QPushButton*>("demoButton");
    auto* pdf = header.findChild<QPushButton*>("pdfReportButton");
    auto* timeline = header.findChild<QPushButton*>("nleTimelineButton");
    auto* tag = childOf<Capsule>(header, "verificationTag");
    EXPECT_EQ(title->text(), QString::fromUtf8("ORVANE · DIT ENGINE"));
    // With no shoot the demo button is offered, and it is disabled while a pipeline runs.
    EXPECT_TRUE(demo->isVisible() && demo->isEnabled());
    EXPECT_FALSE(pdf->isVisible() || timeline->isVisible() || tag->isVisible());
    model.setIsRunningPipeline(true);
    EXPECT_FALSE(demo->isEnabled());
    model.setIsRunningPipeline(false);
    QTest::mouseClick(demo, Qt::LeftButton);
    EXPECT_EQ(shell.calls, std::vector<std::string>{"loadInteractiveDemoShoot"});

    model.setSession(catalogShoot("<b>x</b> & co", {catalogClip("A.mov")}));
    // The shoot name is upper-cased and shown as plain text, so the tags print as characters.
    EXPECT_EQ(title->text(), "<B>X</B> & CO");
    EXPECT_EQ(title->textFormat(), Qt::PlainText);
    EXPECT_FALSE(demo->isVisible());
    EXPECT_TRUE(pdf->isVisible() && timeline->isVisible());
    EXPECT_TRUE(tag->isVisible());
    // An empty background operation hides the verification tag; nullopt brings it back for the
    // steps below.
    model.setBackgroundOperation(std::string());
    EXPECT_FALSE(tag->isVisible());
    model.setBackgroundOperation(std::nullopt);

    // A very long name is cut, not widening the window past its least size.
    model.setSession(catalogShoot(std::string(400, 'W'), {catalogClip("A.mov")}));
    // A 400-character shoot name keeps the header's least width at 900 or below, under the central
    // widget's least width of 1180.
    EXPECT_LE(header.minimumSizeHint().width(), 900);

    shell.calls.clear();
    QTest::mouseClick(pdf, Qt::LeftButton);
    QTest::mouseClick(timeline, Qt::LeftButton);
    // Only the PDF button reaches the controller; the timeline button just moves to the export
    // tab.
    EXPECT_EQ(shell.calls, std::vector<std::string>{"generatePDFReport"});
    EXPECT_EQ(model.activeTab(), WorkspaceTab::nleExport);
}

TEST(FeedbackOverlays, BannerPrecedenceAndCloseOrder) {
    Shell shell;
    shell.open();
    app::OrvaneViewModel& model = shell.model();
    ToastBanner& toast = *shell.root().banner();
    EXPECT_FALSE(toast.isVisible());

    model.setStatusBanner("Saved <b>x</b> & co");
    // With both set, the error takes the banner and the status waits behind it.
    model.setErrorMessage("Copy failed.");
    EXPECT_TRUE(toast.isVisible());
    EXPECT_EQ(toast.textView()->toPlainText(), "Copy failed.");
    EXPECT_EQ(toast.shown()->source, Banner::Source::error);

    // Closing the error clears it and reveals the status; a second close clears the status and
    // hides the banner.
    QTest::mouseClick(toast.closeButton(), Qt::LeftButton);
    EXPECT_FALSE(model.errorMessage());
    EXPECT_EQ(model.statusBanner(), "Saved <b>x</b> & co");
    EXPECT_EQ(toast.textView()->toPlainText(), "Saved <b>x</b> & co");
    QTest::mouseClick(toast.closeButton(), Qt::LeftButton);
    EXPECT_FALSE(model.statusBanner());
    EXPECT_FALSE(toast.isVisible());

    // An empty message still counts: a rose banner without text, the status hidden behind it.
    model.setStatusBanner("Saved");
    // An empty error still takes the banner over the status, as an error.
    model.setErrorMessage(std::string());
    EXPECT_TRUE(toast.isVisible());
    EXPECT_EQ(toast.shown()->source, Banner::Source::error);

    // Three lines show three.
    model.setErrorMessage("one\ntwo\nthree");
    // Three lines need at least three line spacings, less one pixel of rounding; the banner stays
    // within 760 plus 14 on each side, 788 pixels.
    const int line = toast.textView()->fontMetrics().lineSpacing();
    EXPECT_GE(toast.textView()->height(), 3 * line - 1);
    EXPECT_LE(toast.width(), 760 + 2 * 14);
}

// Whether the drawn toast holds a pixel of the colour: its mark is drawn in it at full strength.
bool drawsColour(QWidget& widget, const QColor& colour) {
    // Grabs the widget and scans every pixel, returning at the first whose red, green and blue
    // each differ from the colour by less than 12.
    const QImage image = widget.grab().toImage();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor p = image.pixelColor(x, y);
            if (std::abs(p.red() - colour.red()) < 12 && std::abs(p.green() - colour.green()) < 12 &&
                std::abs(p.blue() - colour.blue()) < 12)
                return true;
        }
    return false;
}

// A cancelled run or a slate that was not found is no success: the toast wears the information mark.
TEST(FeedbackOverlays, ANoticeNeverWearsTheSuccessMark) {
    Shell shell;
    shell.open();
    app::OrvaneViewModel& model = shell.model();
    ToastBanner& toast = *shell.root().banner();
    // Emerald is the success mark's colour and cyan the notice's; each check expects one of the
    // two and not the other.
    const QColor success = qColor(app::OrvaneTheme::accentEmerald), notice = qColor(app::OrvaneTheme::accentCyan);

    model.setStatusBanner("Director selects imported.");
    EXPECT_TRUE(drawsColour(toast, success) && !drawsColour(toast, notice));
    for (const char* text : {"Offload cancelled.", "Deferred analysis cancelled.", "No readable slate found."}) {
        SCOPED_TRACE(text);
        // Each notice replaces the banner's text and wears the information symbol in cyan.
        model.showNotice(text);
        EXPECT_EQ(toast.textView()->toPlainText(), QString::fromUtf8(text));
        EXPECT_EQ(toast.shown()->symbol, "info.circle");
        EXPECT_TRUE(drawsColour(toast, notice) && !drawsColour(toast, success));
    }
    // A success after a notice wears the success mark again.
    model.setStatusBanner("People index updated.");
    // A status banner after a notice wears the success seal in emerald again.
    EXPECT_EQ(toast.shown()->symbol, "checkmark.seal.fill");
    EXPECT_TRUE(drawsColour(toast, success));
}

TEST(FeedbackOverlays, IndicatorBesideTheBanner) {
    Shell shell;
    shell.open();
    app::OrvaneViewModel& model = shell.model();
    OperationIndicator& indicator = *shell.root().indicator();
    EXPECT_FALSE(indicator.isVisible());
    // The angle brackets and ampersand are shown as plain text, and the indicator appears without
    // the banner.
    model.setBackgroundOperation(std::string("Backing up catalog <1/2> & more…"));
    EXPECT_TRUE(indicator.isVisible());
    EXPECT_FALSE(shell.root().banner()->isVisible());
    EXPECT_EQ(indicator.textLabel()->text(), QString::fromUtf8("Backing up catalog <1/2> & more…"));
    EXPECT_EQ(indicator.textLabel()->textFormat(), Qt::PlainText);
    // Top right, over no control: not the header's buttons, nor the cull screen's search field,
    // with a shoot open and without.
    RootWorkspaceView& root = shell.root();
    const auto expectInTheCornerOverNothing = [&](const char* when) {
        shell.settle();
        // The indicator's box in root coordinates must end within 40 pixels of the right edge and
        // begin within 40 of the top.
        const QRect box(indicator.mapTo(&root, QPoint(0, 0)), indicator.size());
        EXPECT_GT(box.right(), root.width() - 40) << when;
        EXPECT_LT(box.top(), 40) << when;
        int controls = 0;
        // Every shown button or line edit outside the indicator is checked for overlap; counting
        // them keeps the check from passing with nothing to compare.
        for (QWidget* control : root.findChildren<QWidget*>()) {
            if (!qobject_cast<QAbstractButton*>(control) && !qobject_cast<QLineEdit*>(control)) continue;
            if (!control->isVisible() || indicator.isAncestorOf(control)) continue;
            ++controls;
            const QRect area(control->mapTo(&root, QPoint(0, 0)), control->size());
            EXPECT_FALSE(area.intersects(box)) << when << ": " << control->objectName().toStdString();
        }
        EXPECT_GT(controls, 0);
    };
    model.setActiveTab(WorkspaceTab::cull);
    expectInTheCornerOverNothing("no shoot");
    model.setSession(catalogShoot("Day 1", {catalogClip("A.mov")}));
    model.setBackgroundOperation(std::string("Checking 12 of 14 · A001C012.MP4"));
    expectInTheCornerOverNothing("a shoot");
    ASSERT_NE(root.findChild<QLineEdit*>("cullSearch"), nullptr);
    EXPECT_TRUE(root.findChild<QLineEdit*>("cullSearch")->isVisible());
    // The least window width of 1180 is checked as well, where the header and the search field
    // have the least room.
    shell.window->resize(1180, 800);
    expectInTheCornerOverNothing("a smaller window");
    model.setStatusBanner("Saved");
    EXPECT_TRUE(indicator.isVisible() && shell.root().banner()->isVisible());
    // An empty operation text keeps the indicator shown; only nullopt hides it.
    model.setBackgroundOperation(std::string());
    EXPECT_TRUE(indicator.isVisible());
    model.setBackgroundOperation(std::nullopt);
    EXPECT_FALSE(indicator.isVisible());
}

TEST(FeedbackOverlays, ReportSheet) {
    Shell shell;
    shell.open();
    app::OrvaneViewModel& model = shell.model();
    ReportSheet& sheet = *shell.root().reportSheet();
    EXPECT_FALSE(sheet.isVisible());

    app::WorkflowReport first("Preflight", "All <b>good</b> & well");
    model.setWorkflowReport(first);
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_EQ(sheet.titleLabel()->text(), "Preflight");
    EXPECT_EQ(sheet.textView()->toPlainText(), "All <b>good</b> & well");
    // The sheet asks for at least 580×320, and it shows the report's text as plain text.
    EXPECT_GE(sheet.minimumWidth(), 580);
    EXPECT_GE(sheet.minimumHeight(), 320);

    // Another report takes the place of the first.
    app::WorkflowReport second("Preflight", "Second run");
    model.setWorkflowReport(second);
    EXPECT_TRUE(sheet.isVisible());
    // A second report replaces the first in the open sheet, and the sheet's reportID follows it.
    EXPECT_EQ(sheet.reportID(), second.id);
    EXPECT_EQ(sheet.textView()->toPlainText(), "Second run");

    // Done, Return and Escape each close the sheet and clear the report from the model.
    QTest::mouseClick(sheet.findChild<QPushButton*>("reportDone"), Qt::LeftButton);
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_FALSE(model.workflowReport());

    model.setWorkflowReport(app::WorkflowReport("Again", "text"));
    EXPECT_TRUE(sheet.isVisible());
    QTest::keyClick(&sheet, Qt::Key_Return);
    EXPECT_FALSE(model.workflowReport());

    model.setWorkflowReport(app::WorkflowReport("Escape", "text"));
    QTest::keyClick(&sheet, Qt::Key_Escape);
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_FALSE(model.workflowReport());

    // Cleared elsewhere: the sheet closes.
    model.setWorkflowReport(app::WorkflowReport("Elsewhere", "text"));
    // Clearing the report from the model closes the sheet too.
    model.setWorkflowReport(std::nullopt);
    EXPECT_FALSE(sheet.isVisible());
}

}  // namespace
}  // namespace orvane::ui
