#pragma once

#include "ui/ChildWidgets.h"
#include "app/OrvaneViewModel.h"
#include "offload/MountedVolume.h"
#include "ui/LastShown.h"
#include "ui/PanelFrame.h"

#include <filesystem>
#include <vector>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace orvane {
class VolumeMonitor;
}

namespace orvane::ui {

// The dashed drop zone shown while no card is queued.
class DropZone : public QWidget {
    ORVANE_NO_OWN_META_OBJECT
public:
    explicit DropZone(QWidget* parent);
    void setHighlighted(bool highlighted);
    QColor outlineColour() const { return outline_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* tray_;
    QColor outline_;
};

// "1. Camera Cards (Source)": the queue, the drop target, the detected camera cards.
class CameraCardsPanel : public PanelFrame {
public:
    CameraCardsPanel(app::OrvaneViewModel& model, VolumeMonitor& volumes, QWidget* parent);
    void refresh();
    void refreshVolumes();
    // True while a drag carrying local files hovers over the panel.
    bool isDropTargeted() const { return dropTargeted_; }
    DropZone* dropZone() const { return dropZone_; }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void setDropTargeted(bool targeted);

    app::OrvaneViewModel& model_;
    VolumeMonitor& volumes_;
    bool dropTargeted_ = false;
    DropZone* dropZone_;
    QWidget* queueList_;
    QVBoxLayout* queueRows_;
    QWidget* detected_;
    QVBoxLayout* detectedRows_;
    LastShown<std::vector<std::filesystem::path>> shownQueue_;
    LastShown<std::vector<MountedVolume>> shownCards_;
};

}  // namespace orvane::ui
