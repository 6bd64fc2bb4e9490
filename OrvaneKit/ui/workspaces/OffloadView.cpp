/*
 * Lays out the offload page as one scrolling column and keeps it in step with the model and the
 * volume monitor. Each model change arrives in changed, which refreshes only the parts that show
 * that field; a volume change refreshes the cards and destinations panels on a later turn of the
 * event loop. An event filter on the viewport and the page reruns placePanels, which puts the
 * three panels in three or two columns by their minimum widths. Both observers registered in the
 * constructor are removed in the destructor.
 */
#include "ui/workspaces/OffloadView.h"

#include "offload/VolumeMonitor.h"
#include "ui/workspaces/AnalyzedFeed.h"
#include "ui/workspaces/CameraCardsPanel.h"
#include "ui/workspaces/DestinationsPanel.h"
#include "ui/workspaces/EnginePanel.h"
#include "ui/workspaces/OffloadHeroBar.h"
#include "ui/workspaces/TelemetryPanel.h"
#include "ui/workspaces/WorkflowActionsStrip.h"

#include <QDialog>
#include <QGuiApplication>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

namespace orvane::ui {
using app::Field;

OffloadView::OffloadView(app::OrvaneViewModel& model, VolumeMonitor& volumes, QWidget* parent)
    : QWidget(parent), model_(model), volumes_(volumes) {
    setObjectName("offloadView");
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName("offloadScroll");
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A permanent bar keeps the viewport's width, which placePanels measures, from changing when
    // the content grows past the view.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    outer->addWidget(scroll);
    auto* page = new QWidget(scroll);
    page->setObjectName("offloadPage");
    page->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(18);
    scroll->setWidget(page);

    hero_ = new OffloadHeroBar(model_, page);
    column->addWidget(hero_);
    panels_ = new QGridLayout;
    panels_->setSpacing(16);
    cards_ = new CameraCardsPanel(model_, volumes_, page);
    engine_ = new EnginePanel(model_, page);
    destinations_ = new DestinationsPanel(model_, volumes_, page);
    // The three share the row's width; each is as tall as its content.
    for (QWidget* panel : {static_cast<QWidget*>(cards_), static_cast<QWidget*>(engine_), static_cast<QWidget*>(destinations_)})
        panel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    column->addLayout(panels_);
    // Set before the filters and the first placement, both of which read it.
    scroll_ = scroll;
    scroll->viewport()->installEventFilter(this);
    page->installEventFilter(this);
    // panelColumns_ starts at 0, so this first call always places the panels.
    placePanels();
    actions_ = new WorkflowActionsStrip(model_, [this] { openGateReview(); }, page);
    column->addWidget(actions_);
    telemetry_ = new TelemetryPanel(model_, page);
    column->addWidget(telemetry_);
    feed_ = new AnalyzedFeed(model_, page);
    column->addWidget(feed_);
    column->addStretch(1);

    refreshLive();
    observer_ = model_.observe([this](Field field) { changed(field); });
    volumeObserver_ = volumes_.addObserver([this] {
        // Told just before the new list is stored: look once it is.
        QMetaObject::invokeMethod(this, [this] {
            cards_->refreshVolumes();
            destinations_->refreshVolumes();
            // A drive back may be what a listed offload waits for.
            model_.listInterruptedJobsAgain();
        }, Qt::QueuedConnection);
    });
    // Back from the file manager, where the user may have done what a listed offload asks.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive) model_.listInterruptedJobsAgain();
    });
}

// Unregistered first, so neither source calls back into a view being destroyed.
OffloadView::~OffloadView() {
    model_.unobserve(observer_);
    volumes_.removeObserver(volumeObserver_);
    // The sheet belongs to the window; it goes with the page that opened it.
    if (gateSheet_) delete gateSheet_.data();
}

bool OffloadView::eventFilter(QObject* watched, QEvent* event) {
    // A new width, or panels whose content now needs another.
    if (scroll_ && ((watched == scroll_->viewport() && event->type() == QEvent::Resize) ||
                    (watched == scroll_->widget() && event->type() == QEvent::LayoutRequest)))
        placePanels();
    // The event is never consumed; the watched widgets still handle it.
    return QWidget::eventFilter(watched, event);
}

// Example: minimum widths 300, 280 and 320 with spacing 16 give across = 932. A viewport 1000 wide
// less margins 20 and 20 leaves 960, so three columns; at 950 only 910 remains, so two, and the
// destinations panel moves to row 1, column 0.
void OffloadView::placePanels() {
    // Measured against the visible width: the page itself is never narrower than its panels need.
    const QWidget* panels[] = {cards_, engine_, destinations_};
    const QMargins margins = scroll_->widget()->layout()->contentsMargins();
    const int room = scroll_->viewport()->width() - margins.left() - margins.right();
    int across = -panels_->horizontalSpacing();
    for (const QWidget* panel : panels) across += panel->minimumSizeHint().width() + panels_->horizontalSpacing();
    const int columns = across <= room ? 3 : 2;
    // Returning when nothing changes also stops a loop: moving widgets asks for a new layout,
    // which comes back through the event filter.
    if (columns == panelColumns_) return;
    panelColumns_ = columns;
    for (QWidget* panel : {static_cast<QWidget*>(cards_), static_cast<QWidget*>(engine_), static_cast<QWidget*>(destinations_)})
        panels_->removeWidget(panel);
    // An unused third column gets no stretch, so two columns share the width.
    for (int c = 0; c < 3; ++c) panels_->setColumnStretch(c, c < columns ? 1 : 0);
    panels_->addWidget(cards_, 0, 0, Qt::AlignTop);
    panels_->addWidget(engine_, 0, 1, Qt::AlignTop);
    panels_->addWidget(destinations_, columns == 3 ? 0 : 1, columns == 3 ? 2 : 0, Qt::AlignTop);
}

bool OffloadView::isDropTargeted() const { return cards_->isDropTargeted(); }

void OffloadView::openGateReview() {
    // Only one gate sheet at a time; a second call while it is open does nothing.
    if (gateSheet_) return;
    QPointer<OffloadView> self(this);
    // The callback clears gateSheet_ so a later call can open a new sheet; the guarded pointer
    // keeps it from touching a view already destroyed.
    gateSheet_ = presentSheet(this, model_, gateFactory_, [self] {
        if (self) self->gateSheet_.clear();
    });
}

// Fields not listed change nothing on this page. A change of isRunningPipeline refreshes nearly
// every part, since most controls lock during a run.
void OffloadView::changed(Field field) {
    switch (field) {
        case Field::shootName: hero_->refresh(); break;
        case Field::queuedCardURLs:
            cards_->refresh();
            engine_->refresh();
            actions_->refresh();
            break;
        case Field::primaryDestinationURL:
            destinations_->refresh();
            engine_->refresh();
            actions_->refresh();
            break;
        case Field::backupDestinationURL:
        case Field::unusableDestinations:
        case Field::destinationStates: destinations_->refresh(); break;
        case Field::writeASCMHL:
        case Field::verifyReadBack:
        case Field::keepAwake:
        case Field::autoPrepare:
        case Field::analyzeDuringCopy:
        case Field::enableOnDeviceSpeech:
        case Field::transcriptLocale: engine_->refresh(); break;
        case Field::isRunningPipeline:
            hero_->refresh();
            destinations_->refresh();
            engine_->refresh();
            actions_->refresh();
            refreshLive();
            break;
        case Field::interruptedJobs:
            // A destination an interrupted offload names is ready only while it is that job's folder.
            destinations_->refresh();
            actions_->refresh();
            break;
        case Field::stopRequested:
        case Field::runKind:
            engine_->refresh();
            refreshLive();
            break;
        case Field::backgroundOperation:
        case Field::presets:
        case Field::damagedJobs:
        case Field::liveCards:
        case Field::displayedJobID:
        // All of these appear only in the workflow actions strip.
        case Field::nleOptions: actions_->refresh(); break;
        case Field::session:
            actions_->refresh();
            feed_->refresh();
            break;
        case Field::telemetry:
        case Field::runEnding: refreshLive(); break;
        case Field::liveStreamClips:
            actions_->refresh();
            refreshLive();
            break;
        default: break;
    }
}

void OffloadView::refreshLive() {
    // Telemetry shows while a run goes on or its last telemetry remains, the feed while live clips
    // exist; a hidden part is not refreshed.
    const bool telemetry = model_.isRunningPipeline() || model_.telemetry().has_value();
    telemetry_->setVisible(telemetry);
    if (telemetry) telemetry_->refresh();
    const bool feed = !model_.liveStreamClips().empty();
    feed_->setVisible(feed);
    if (feed) feed_->refresh();
}

}  // namespace orvane::ui
