#pragma once

#include "ui/ChildWidgets.h"
#include "app/OrvaneViewModel.h"
#include "ui/SheetFactory.h"

#include <QPointer>
#include <QWidget>

class QDialog;
class QGridLayout;
class QScrollArea;
class QVBoxLayout;

namespace orvane {
class VolumeMonitor;
}

namespace orvane::ui {

class AnalyzedFeed;
class CameraCardsPanel;
class DestinationsPanel;
class EnginePanel;
class OffloadHeroBar;
class TelemetryPanel;
class WorkflowActionsStrip;

// The "Offload & Ingest" page: one scrolling column of the hero bar, the three panels, the
// workflow actions and, while there is something to show, the live telemetry and feed. It keeps
// only the gate sheet, the typed preset name and the drop highlight: everything else is the
// controller's, drawn again whenever it changes.
class OffloadView : public QWidget {
    ORVANE_NO_OWN_META_OBJECT
public:
    OffloadView(app::OrvaneViewModel& model, VolumeMonitor& volumes, QWidget* parent = nullptr);
    ~OffloadView() override;

    // The sheet "Check the Gate…" opens; each opening builds it anew.
    void setGateReviewFactory(SheetFactory factory) { gateFactory_ = std::move(factory); }
    void openGateReview();
    bool gateReview() const { return !gateSheet_.isNull(); }
    QDialog* gateSheet() const { return gateSheet_.data(); }
    bool isDropTargeted() const;

    OffloadHeroBar* heroBar() const { return hero_; }
    CameraCardsPanel* cardsPanel() const { return cards_; }
    EnginePanel* enginePanel() const { return engine_; }
    DestinationsPanel* destinationsPanel() const { return destinations_; }
    WorkflowActionsStrip* workflowActions() const { return actions_; }
    TelemetryPanel* telemetryPanel() const { return telemetry_; }
    AnalyzedFeed* analyzedFeed() const { return feed_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void changed(app::Field field);
    void refreshLive();
    // The three panels side by side where they fit across the page, else flowing onto two rows.
    void placePanels();

    app::OrvaneViewModel& model_;
    VolumeMonitor& volumes_;
    SheetFactory gateFactory_ = gateReviewSheet();
    QPointer<QDialog> gateSheet_;
    OffloadHeroBar* hero_;
    CameraCardsPanel* cards_;
    EnginePanel* engine_;
    DestinationsPanel* destinations_;
    WorkflowActionsStrip* actions_;
    TelemetryPanel* telemetry_;
    AnalyzedFeed* feed_;
    QScrollArea* scroll_ = nullptr;
    QGridLayout* panels_ = nullptr;
    int panelColumns_ = 0;
    int observer_ = -1;
    int volumeObserver_ = -1;
};

}  // namespace orvane::ui
