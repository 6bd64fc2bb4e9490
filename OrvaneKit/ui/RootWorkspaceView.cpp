/*
 * Builds the main window's split layout once, then redraws parts of it as model fields change,
 * through the observer registered at the end of the constructor. The sidebar sits on the left. The
 * detail pane stacks the shoot header, a one-pixel divider and a holder whose only child is the
 * current workspace screen, which showScreen swaps. A toast banner floats over the detail pane,
 * and its reserved height is kept as the holder's bottom margin so the screen ends above it. Each
 * show that Qt itself sends places the toast and carries out any launch request found in the
 * arguments.
 */
#include "ui/RootWorkspaceView.h"

#include "ui/Controls.h"
#include "ui/FeedbackOverlays.h"
#include "ui/PreviewPlayer.h"
#include "ui/QtTheme.h"
#include "ui/ShootHeader.h"
#include "ui/Sidebar.h"
#include "ui/workspaces/WorkspaceScreens.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QShowEvent>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>

namespace orvane::ui {
namespace Theme = app::OrvaneTheme;
using app::Field;

RootWorkspaceView::RootWorkspaceView(app::OrvaneViewModel& model, VolumeMonitor& volumes, WindowActions actions,
                                     std::vector<std::string> launchArguments, QWidget* parent,
                                     player::PlayerFactory makePlayer)
    : QWidget(parent), model_(model), volumes_(volumes), actions_(std::move(actions)),
      launchArguments_(std::move(launchArguments)), makePlayer_(std::move(makePlayer)) {
    setObjectName("rootWorkspaceView");
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    split_ = new QSplitter(Qt::Horizontal, this);
    // Neither pane can be dragged down to zero width.
    split_->setChildrenCollapsible(false);
    split_->setHandleWidth(1);
    outer->addWidget(split_);

    sidebar_ = new Sidebar(model_, volumes_, actions_, split_);
    split_->addWidget(sidebar_);

    detail_ = filled(new QWidget(split_), qColor(Theme::surfaceBg));
    detail_->setObjectName("detailPane");
    auto* column = new QVBoxLayout(detail_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    header_ = new ShootHeader(model_, actions_, detail_);
    column->addWidget(header_);
    auto* divider = new QFrame(detail_);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background: %1;").arg(qColor(Theme::border).name(QColor::HexArgb)));
    column->addWidget(divider);
    screenHolder_ = new QWidget(detail_);
    auto* holder = new QVBoxLayout(screenHolder_);
    holder->setContentsMargins(0, 0, 0, 0);
    column->addWidget(screenHolder_, 1);
    split_->addWidget(detail_);
    split_->setStretchFactor(0, 0);
    split_->setStretchFactor(1, 1);
    // Starting widths in pixels for the sidebar and the detail pane; the stretch factors above
    // give any extra width to the detail pane only.
    split_->setSizes({255, 1225});

    // The toast is a child of the detail pane but not part of its layout, so it is placed by hand;
    // the event filter on detail_ places it again on each resize.
    toast_ = new ToastBanner(detail_);
    detail_->installEventFilter(this);
    indicator_ = new OperationIndicator(header_);
    header_->addTrailing(indicator_);
    // When the sheet is closed, the model's report is cleared only if one is still set.
    sheet_ = new ReportSheet(this, [this] {
        if (model_.workflowReport()) model_.setWorkflowReport(std::nullopt);
    });

    // The current model state is drawn before the observer is added, so no change callback can
    // reach a view that is only half built.
    showScreen();
    refreshBanner();
    refreshIndicator();
    refreshReport();
    observer_ = model_.observe([this](Field field) { changed(field); });
}

// Removes the observer added in the constructor, so the model stops calling into this view once it
// is destroyed.
RootWorkspaceView::~RootWorkspaceView() { model_.unobserve(observer_); }

// Sends each model field to the parts that show it; any field not listed leaves this view as it
// is.
void RootWorkspaceView::changed(Field field) {
    switch (field) {
        case Field::activeTab:
            sidebar_->refreshSelection();
            // A screen's own handler may be what switched: the screen it runs in is replaced
            // once that handler has returned, and only the last switch of a burst is built.
            if (!switchPosted_) {
                // If activeTab changes three times before the event loop runs, only one timer is
                // queued, and showScreen then builds the third tab alone.
                switchPosted_ = true;
                QTimer::singleShot(0, this, [this] {
                    switchPosted_ = false;
                    showScreen();
                });
            }
            break;
        case Field::session:
            header_->refresh();
            sidebar_->refreshBadges();
            break;
        case Field::queuedCardURLs:
        case Field::catalogShoots: sidebar_->refreshBadges(); break;
        case Field::isRunningPipeline:
        case Field::displayedJobID:
        case Field::nleOptions: header_->refresh(); break;
        case Field::backgroundOperation:
            header_->refresh();
            refreshIndicator();
            break;
        case Field::errorMessage:
        case Field::statusBanner: refreshBanner(); break;
        case Field::workflowReport: refreshReport(); break;
        default: break;
    }
}

void RootWorkspaceView::showScreen() {
    const app::WorkspaceTab tab = model_.activeTab();
    // When the tab already shown is asked for again, nothing is rebuilt; this also makes a
    // deferred call harmless when a burst of switches ends on the starting tab.
    if (screen_ && screenTab_ == tab) return;
    if (screen_) {
        // A nested event loop may run this while the old screen's handler is still on the stack.
        screenHolder_->layout()->removeWidget(screen_);
        screen_->hide();
        // deleteLater rather than delete, so the old screen's object stays alive until control is
        // back in the event loop.
        screen_->deleteLater();
    }
    screen_ = makeWorkspaceScreen(tab, model_, volumes_, screenHolder_, {actions_, makePlayer_});
    screenTab_ = tab;
    ++screenBuilds_;
    screenHolder_->layout()->addWidget(screen_);
    // The new screen is added after the toast in child order, so the toast is raised to stay drawn
    // on top of it.
    toast_->raise();
}

void RootWorkspaceView::refreshBanner() {
    // An error or a status message from the model, or nothing when neither is set.
    const auto shown = ui::banner(model_);
    if (!shown) {
        toast_->setVisible(false);
    } else {
        // The close callback clears whichever model field this banner came from; the source is
        // captured by value when the banner is set up.
        toast_->show(*shown, [this, source = shown->source] {
            if (source == Banner::Source::error) model_.setErrorMessage(std::nullopt);
            else model_.setStatusBanner(std::nullopt);
        });
    }
    // Runs after both showing and hiding, so the holder's margin always follows the toast's
    // current reserved height.
    keepScreenClearOfToast();
}

void RootWorkspaceView::keepScreenClearOfToast() {
    // A message stays until it is closed: the screen ends above it rather than under it, so
    // that it never hides a button.
    QLayout* holder = screenHolder_->layout();
    const int below = toast_->reservedHeight();
    // Margins are only set when they differ, so a repeated refresh with the same height causes no
    // relayout.
    if (holder->contentsMargins().bottom() != below) holder->setContentsMargins(0, 0, 0, below);
}

void RootWorkspaceView::refreshIndicator() {
    if (!model_.backgroundOperation()) {
        indicator_->setVisible(false);
        return;
    }
    // Shows the model's background operation text next to the header's buttons.
    indicator_->show(qText(*model_.backgroundOperation()));
}

void RootWorkspaceView::refreshReport() {
    if (!model_.workflowReport()) {
        sheet_->dismissQuietly();
        return;
    }
    sheet_->present(*model_.workflowReport());
}

void RootWorkspaceView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimised window is
    // restored; only shows that Qt sends run the work below.
    if (event->spontaneous()) return;
    toast_->place();
    keepScreenClearOfToast();
    // Once the window is drawn: a player's picture later needs to know whether OpenGL draws
    // here, and finding out the first time can hold the window for a moment.
    QTimer::singleShot(0, this, [] { openGLWidgetsAvailable(); });
    // The launch arguments are read again on each show that gets this far; no request means
    // nothing is started.
    const auto request = launchRequest(launchArguments_);
    if (!request) return;
    switch (request->kind) {
        case LaunchRequest::Kind::analyzeFolder:
            actions_.runInPlaceAnalysis(request->folder, request->name);
            break;
        case LaunchRequest::Kind::demo: actions_.loadInteractiveDemoShoot(); break;
    }
}

bool RootWorkspaceView::eventFilter(QObject* watched, QEvent* event) {
    // Only resizes of the detail pane matter, and only while the toast is visible; refreshBanner
    // sets the margin when the toast appears.
    if (watched == detail_ && event->type() == QEvent::Resize) {
        if (toast_->isVisible()) {
            toast_->place();
            keepScreenClearOfToast();
        }
    }
    // The event is never consumed here, so the pane still receives its resize.
    return QWidget::eventFilter(watched, event);
}

}  // namespace orvane::ui
