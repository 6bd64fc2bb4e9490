#pragma once

#include "ui/ChildWidgets.h"
#include "ui/LastShown.h"
#include "ui/WindowActions.h"
#include "ui/WindowContent.h"

#include <QWidget>

#include <array>
#include <memory>
#include <vector>

class QLabel;
class QListWidget;
class QMenu;
class QVBoxLayout;

namespace orvane {
class VolumeMonitor;
}

namespace orvane::ui {

class Capsule;

// The workspaces with their live badges, then the mounted volumes with their capacity and actions.
class Sidebar : public QWidget {
    ORVANE_NO_OWN_META_OBJECT
public:
    Sidebar(app::OrvaneViewModel& model, VolumeMonitor& volumes, const WindowActions& actions,
            QWidget* parent = nullptr);
    ~Sidebar() override;

    void refreshSelection();
    void refreshBadges();
    void refreshVolumes();

    // The context menu of one volume, as its row shows it.
    std::unique_ptr<QMenu> volumeMenu(const MountedVolume& volume);

    QListWidget* workspaceList() const { return tabs_; }
    Capsule* badgeLabel(app::WorkspaceTab tab) const;
    // One widget per volume row, in order; or the "No volumes detected" line.
    std::vector<QWidget*> volumeRows() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void act(VolumeAction action, const MountedVolume& volume);

    app::OrvaneViewModel& model_;
    VolumeMonitor& volumes_;
    const WindowActions& actions_;
    QListWidget* tabs_;
    std::array<Capsule*, 6> badges_{};
    QVBoxLayout* volumeColumn_;
    LastShown<std::vector<MountedVolume>> shownVolumes_;
    int observer_ = -1;
};

}  // namespace orvane::ui
