/*
 * The application's main window. A stacked widget shows a catalog-error panel until the startup
 * object yields a workspace, and then the root workspace view. startupChanged is startup_'s
 * onChange callback; it runs once in the constructor, and the first show queues a retry.
 * showWorkspace runs once, guarded by root_: it builds the volume monitor, actions, undo manager
 * and root view, then fills the workspace menus. An application-wide event filter lets a focused
 * editable field in this window keep plain keys that the single-key Cull & Rank items would
 * otherwise take.
 */
#include "ui/MainWindow.h"

#include "offload/VolumeMonitor.h"
#include "ui/QtTheme.h"
#include "ui/RootWorkspaceView.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QTextEdit>
#include <QVBoxLayout>

namespace orvane::ui {
using app::WorkspaceTab;

namespace {

// A text field, spin box or slider with focus keeps plain keys (letters, arrows) that the
// single-key menu items would otherwise take.
bool keepsPlainKeys(const QWidget* focus) {
    // With no focused widget, the menu items keep their keys.
    if (!focus) return false;
    if (qobject_cast<const QLineEdit*>(focus) || qobject_cast<const QAbstractSpinBox*>(focus) ||
        qobject_cast<const QAbstractSlider*>(focus) || qobject_cast<const QPlainTextEdit*>(focus))
        return true;
    // A read-only text edit, such as the toast's text, lets the plain keys reach the menu.
    if (const auto* text = qobject_cast<const QTextEdit*>(focus)) return !text->isReadOnly();
    // A combo box that cannot be edited hands its arrow keys to the menu items.
    if (const auto* combo = qobject_cast<const QComboBox*>(focus)) return combo->isEditable();
    return false;
}

QLabel* selectableLabel(QWidget* parent, const char* name) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    label->setAlignment(Qt::AlignCenter);
    // Word wrap lets a long catalog path or error break over several lines in the panel.
    label->setWordWrap(true);
    return label;
}

}  // namespace

MainWindow::MainWindow(app::CatalogStartup& startup, ShellServices services, QWidget* parent)
    : QMainWindow(parent), startup_(startup), services_(std::move(services)) {
    setWindowTitle(QStringLiteral("Orvane"));
    setObjectName("mainWindow");
    stack_ = new QStackedWidget(this);
    stack_->setMinimumSize(1180, 740);
    setCentralWidget(stack_);

    // The panel shown until the catalog opens.
    panel_ = new QWidget(stack_);
    panel_->setObjectName("catalogPanel");
    auto* column = new QVBoxLayout(panel_);
    column->setSpacing(14);
    column->addStretch(1);
    auto* title = new QLabel(QString::fromUtf8("Orvane couldn’t open your catalog"), panel_);
    title->setObjectName("panelTitle");
    title->setFont(systemFont(22, QFont::DemiBold));
    title->setAlignment(Qt::AlignCenter);
    panelPath_ = selectableLabel(panel_, "panelPath");
    panelError_ = selectableLabel(panel_, "panelError");
    retry_ = new QPushButton(QStringLiteral("Retry"), panel_);
    retry_->setObjectName("retryButton");
    retry_->setDefault(true);
    column->addWidget(title);
    column->addWidget(panelPath_);
    column->addWidget(panelError_);
    column->addWidget(retry_, 0, Qt::AlignHCenter);
    column->addStretch(1);
    stack_->addWidget(panel_);
    connect(retry_, &QPushButton::clicked, this, [this] { startup_.retry(); });
    // Return anywhere in the window retries while the panel is shown (a hidden panel's shortcut is off).
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        // The shortcut belongs to the panel, so it is live only while the panel is the stack's
        // visible page.
        auto* shortcut = new QShortcut(QKeySequence(key), panel_);
        connect(shortcut, &QShortcut::activated, this, [this] { startup_.retry(); });
    }

    buildMenus();
    // The callback is set before the first call, so every later change to startup_ refreshes the
    // window.
    startup_.onChange = [this] { startupChanged(); };
    startupChanged();
    resize(1480, 920);
    // The filter is application-wide so ShortcutOverride events for every widget pass through
    // eventFilter; the destructor removes it.
    qApp->installEventFilter(this);
}

MainWindow::~MainWindow() {
    qApp->removeEventFilter(this);
    // Cleared so that startup_ no longer calls into a window being destroyed.
    startup_.onChange = nullptr;
    // The content observes the controller and the monitor; it goes first.
    delete root_;
    root_ = nullptr;
    // The model and the undo manager drop their links to this window, so nothing calls
    // refreshEditMenu afterwards.
    if (auto* model = startup_.workspace()) model->setEditUndoManager({});
    if (undoManager_) undoManager_->onChange = nullptr;
}

template <typename Run>
QAction* MainWindow::addItem(QMenu* menu, const char* text, const QList<QKeySequence>& keys, Run run) {
    QAction* action = menu->addAction(actionText(text));
    action->setShortcuts(keys);
    // WindowShortcut makes each item's keys work anywhere in this window, not only while its menu
    // is open.
    action->setShortcutContext(Qt::WindowShortcut);
    connect(action, &QAction::triggered, this, run);
    return action;
}

void MainWindow::buildMenus() {
    file_ = menuBar()->addMenu(actionText("File"));
    file_->setObjectName("fileMenu");
    edit_ = menuBar()->addMenu(actionText("Edit"));
    edit_->setObjectName("editMenu");
    cull_ = menuBar()->addMenu(actionText("Cull & Rank"));
    cull_->setObjectName("cullMenu");
    help_ = menuBar()->addMenu(actionText("Help"));
    help_->setObjectName("helpMenu");

    quit_ = new QAction(actionText("Quit"), this);
    quit_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    // QuitRole lets the platform place the item where it places its own Quit command.
    quit_->setMenuRole(QAction::QuitRole);
    connect(quit_, &QAction::triggered, this, &QWidget::close);
    file_->addAction(quit_);

    undo_ = addItem(edit_, "Undo", {QKeySequence(Qt::CTRL | Qt::Key_Z)}, [this] {
        if (undoManager_ && undoManager_->canUndo()) undoManager_->undo();
        // The labels are refreshed even when there was nothing to undo.
        refreshEditMenu();
    });
    redo_ = addItem(edit_, "Redo", {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)}, [this] {
        if (undoManager_ && undoManager_->canRedo()) undoManager_->redo();
        refreshEditMenu();
    });
    // The labels are refreshed each time the menu opens, so they show the latest action names.
    connect(edit_, &QMenu::aboutToShow, this, [this] { refreshEditMenu(); });
    // At this point there is no undo manager, so both items read "Undo" and "Redo" and are
    // disabled.
    refreshEditMenu();

    addItem(help_, "Orvane Help", {QKeySequence(Qt::CTRL | Qt::Key_Question), QKeySequence(Qt::Key_F1)},
            [this] { openHelp(); });
}

void MainWindow::refreshEditMenu() {
    const app::UndoManager* history = undoManager_.get();
    const std::string undoName = history ? history->undoActionName() : std::string();
    const std::string redoName = history ? history->redoActionName() : std::string();
    // For example, an undo action name "Rename" becomes "Undo Rename"; an empty name leaves plain
    // "Undo".
    undo_->setText(actionText(undoName.empty() ? "Undo" : "Undo " + undoName));
    redo_->setText(actionText(redoName.empty() ? "Redo" : "Redo " + redoName));
    undo_->setEnabled(history && history->canUndo());
    redo_->setEnabled(history && history->canRedo());
}

void MainWindow::openHelp() {
    const auto alert = [this](const std::string& message, const std::string& informative) {
        if (services_.helpAlert) services_.helpAlert(message, informative);
    };
    const auto document = services_.helpDocument ? services_.helpDocument() : std::nullopt;
    // Without a desktop service the standard help alert shows; the alert does nothing if no
    // helpAlert was given.
    if (!services_.desktop) {
        alert(app::helpAlertMessage, app::helpAlertAdvice);
        return;
    }
    app::openHelp(*services_.desktop, alert, document);
}

void MainWindow::startupChanged() {
    // The panel's text is updated on every change, even after the workspace has taken its place.
    panelPath_->setText(qText(startup_.databaseURL().string()));
    panelError_->setText(startup_.errorMessage() ? qText(*startup_.errorMessage())
                                                 : QStringLiteral("Check that the catalog is accessible."));
    // The root_ check makes the workspace get built only once.
    if (startup_.workspace() && !root_) showWorkspace();
}

void MainWindow::showWorkspace() {
    app::OrvaneViewModel& model = *startup_.workspace();
    // The monitor is made first because both the actions and the root view take it by reference.
    volumes_ = services_.makeVolumeMonitor();
    actions_ = services_.makeActions(model, *volumes_);
    // The window's undo manager receives the controller's edits, 40 levels deep. Linux windows
    // have none of their own, so the window makes one.
    undoManager_ = std::make_shared<app::UndoManager>(&model.environment().ui);
    undoManager_->setLevelsOfUndo(levelsOfUndo);
    undoManager_->onChange = [this] { refreshEditMenu(); };
    // From here on, the model's edits are recorded on the window's undo manager.
    model.setEditUndoManager(undoManager_);
    root_ = new RootWorkspaceView(model, *volumes_, actions_, services_.launchArguments, stack_, services_.makePlayer);
    stack_->addWidget(root_);
    stack_->setCurrentWidget(root_);
    fillWorkspaceMenus();
}

void MainWindow::fillWorkspaceMenus() {
    app::OrvaneViewModel& model = *startup_.workspace();
    // The new-item group goes above Quit.
    QMenu group;
    addItem(&group, "Add Camera Card or Folder…", {QKeySequence(Qt::CTRL | Qt::Key_O)},
            [this] { actions_.chooseCardPanel(); });
    addItem(&group, "Load Demo Cinema Shoot", {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_D)},
            [this] { actions_.loadInteractiveDemoShoot(); });
    group.addSeparator();
    addItem(&group, "Export Instant NLE Project…", {QKeySequence(Qt::CTRL | Qt::Key_E)},
            [this] { actions_.exportToNLE(false); });
    addItem(&group, "Generate PDF DIT Report", {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R)},
            [this] { actions_.generatePDFReport(); });
    group.addSeparator();
    const auto items = group.actions();
    for (QAction* action : items) {
        group.removeAction(action);
        action->setParent(this);
    }
    file_->insertActions(quit_, items);

    // This wraps an action so that it runs only when a clip is selected, and receives that clip's
    // id.
    const auto onSelected = [this, &model](auto run) {
        return [this, &model, run] {
            if (const auto clip = selectedClip(model)) run(*clip);
        };
    };
    addItem(cull_, "Mark Keep", {QKeySequence(Qt::Key_P)},
            onSelected([this](const Uuid& id) { actions_.setDecision(CullDecision::keep, id); }));
    addItem(cull_, "Mark Reject / Garbage", {QKeySequence(Qt::Key_X)},
            onSelected([this](const Uuid& id) { actions_.setDecision(CullDecision::reject, id); }));
    addItem(cull_, "Promote Selected Take to Track 1", {QKeySequence(Qt::CTRL | Qt::Key_1)},
            onSelected([this](const Uuid& id) { actions_.promoteToTrackOne(id); }));
    cull_->addSeparator();
    // The plain arrow keys here are why keepsPlainKeys lets text fields and sliders keep them.
    addItem(cull_, "Previous Clip", {QKeySequence(Qt::Key_Left)}, [this] { actions_.selectNextClip(-1); });
    addItem(cull_, "Next Clip", {QKeySequence(Qt::Key_Right)}, [this] { actions_.selectNextClip(1); });
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // retried_ limits this to the window's first appearance.
    if (retried_) return;
    retried_ = true;
    // The first appearance opens the catalog, after the panel has been shown once.
    QMetaObject::invokeMethod(this, [this] { startup_.retry(); }, Qt::QueuedConnection);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Shift and keypad are ignored, so a capital letter or a keypad digit still counts as a
        // plain key.
        const auto modifiers = key->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
        // A watched object that is not a widget casts to null, and keepsPlainKeys returns false
        // before window() is called; fields in other windows are left to Qt.
        if (modifiers == Qt::NoModifier && keepsPlainKeys(qobject_cast<QWidget*>(watched)) &&
            qobject_cast<QWidget*>(watched)->window() == this) {
            // Accepting the override delivers the key to the focused field instead of the menu item.
            event->accept();
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

}  // namespace orvane::ui
