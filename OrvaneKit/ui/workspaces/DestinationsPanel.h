#pragma once

#include "app/OrvaneViewModel.h"
#include "offload/MountedVolume.h"
#include "ui/LastShown.h"
#include "ui/PanelFrame.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace orvane {
class VolumeMonitor;
}

namespace orvane::ui {

// One destination: its title, and the folder or what the slot is for.
class DestinationSlot : public PanelFrame {
public:
    struct Look {
        QString title;
        QString subtitle;
        QColor accent;
    };
    DestinationSlot(Look look, std::function<void()> pick, std::function<void()> clear, QWidget* parent);
    // `problem`: why the folder is not ready now, if it is not.
    // `judged`: the folder has a judgement yet; without one, neither mark shows.
    void show(const std::optional<std::filesystem::path>& folder, const std::optional<std::string>& problem, bool judged);

private:
    QPushButton* clear_;
    QPushButton* choose_;
    QLabel* subtitle_;
    QWidget* chosen_;
    QLabel* check_;
    QLabel* missing_;
    QLabel* path_;
};

// "3. Dual SSD Destinations": the primary and backup slots and the mounted external drives.
class DestinationsPanel : public PanelFrame {
public:
    DestinationsPanel(app::OrvaneViewModel& model, VolumeMonitor& volumes, QWidget* parent);
    void refresh();
    void refreshVolumes();

private:
    app::OrvaneViewModel& model_;
    VolumeMonitor& volumes_;
    DestinationSlot* primary_;
    DestinationSlot* backup_;
    QWidget* drives_;
    QVBoxLayout* driveRows_;
    LastShown<std::vector<MountedVolume>> shownDrives_;
};

}  // namespace orvane::ui
