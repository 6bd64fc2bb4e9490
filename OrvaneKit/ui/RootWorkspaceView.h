#pragma once

#include "ui/ChildWidgets.h"
#include "platform/player/Player.h"
#include "ui/WindowActions.h"

#include <QWidget>

#include <string>
#include <vector>

class QSplitter;

namespace orvane {
class VolumeMonitor;
}

namespace orvane::ui {

class OperationIndicator;
class ReportSheet;
class ShootHeader;
class Sidebar;
class ToastBanner;

// The main window's content once the catalog is open: sidebar, header, workspace screen and the
// feedback overlays. It keeps no state: every change of the controller is drawn in place.
class RootWorkspaceView : public QWidget {
    ORVANE_NO_OWN_META_OBJECT
public:
    RootWorkspaceView(app::OrvaneViewModel& model, VolumeMonitor& volumes, WindowActions actions,
                      std::vector<std::string> launchArguments, QWidget* parent = nullptr,
                      player::PlayerFactory makePlayer = {});
    ~RootWorkspaceView() override;

    Sidebar* sidebar() const { return sidebar_; }
    ShootHeader* header() const { return header_; }
    ToastBanner* banner() const { return toast_; }
    OperationIndicator* indicator() const { return indicator_; }
    ReportSheet* reportSheet() const { return sheet_; }
    QWidget* workspaceScreen() const { return screen_; }
    QWidget* detailPane() const { return detail_; }
    // How many workspace screens were made: one at start and one per tab change shown. A change
    // is shown once control is back in the event loop.
    int screenBuilds() const noexcept { return screenBuilds_; }

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void changed(app::Field field);
    void showScreen();
    void refreshBanner();
    void keepScreenClearOfToast();
    void refreshIndicator();
    void refreshReport();

    app::OrvaneViewModel& model_;
    VolumeMonitor& volumes_;
    WindowActions actions_;
    std::vector<std::string> launchArguments_;
    player::PlayerFactory makePlayer_;
    QSplitter* split_;
    Sidebar* sidebar_;
    QWidget* detail_;
    ShootHeader* header_;
    QWidget* screenHolder_;
    QWidget* screen_ = nullptr;
    app::WorkspaceTab screenTab_{};
    ToastBanner* toast_;
    OperationIndicator* indicator_;
    ReportSheet* sheet_;
    int screenBuilds_ = 0;
    bool switchPosted_ = false;
    int observer_ = -1;
};

}  // namespace orvane::ui
