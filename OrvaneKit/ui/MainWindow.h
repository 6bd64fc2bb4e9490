#pragma once

#include "ui/ChildWidgets.h"
#include "app/CatalogStartup.h"
#include "app/OrvaneHelp.h"
#include "platform/player/Player.h"
#include "ui/WindowActions.h"

#include <QMainWindow>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QAction;
class QLabel;
class QMenu;
class QPushButton;
class QStackedWidget;

namespace orvane {
class VolumeMonitor;
}

namespace orvane::ui {

class RootWorkspaceView;

// What the window is built over; the application gives the real services, a test its fakes.
struct ShellServices {
    // A volume monitor for each window content that is shown.
    std::function<std::unique_ptr<VolumeMonitor>()> makeVolumeMonitor;
    // The operations the menus and buttons call; by default the controller's own.
    std::function<WindowActions(app::OrvaneViewModel&, VolumeMonitor&)> makeActions = controllerActions;
    std::vector<std::string> launchArguments;
    app::Desktop* desktop = nullptr;
    app::HelpAlert helpAlert;
    std::function<std::optional<std::filesystem::path>()> helpDocument = [] { return app::helpDocument(); };
    // The media players of the screens that show clips; none: the screens stay black.
    player::PlayerFactory makePlayer;
};

// The one window: the catalog panel until the catalog opens, then the workspace, with the menus.
class MainWindow : public QMainWindow {
    ORVANE_NO_OWN_META_OBJECT
public:
    static constexpr std::size_t levelsOfUndo = 40;

    MainWindow(app::CatalogStartup& startup, ShellServices services, QWidget* parent = nullptr);
    ~MainWindow() override;

    RootWorkspaceView* workspaceView() const { return root_; }
    QWidget* catalogPanel() const { return panel_; }
    QMenu* fileMenu() const { return file_; }
    QMenu* editMenu() const { return edit_; }
    QMenu* cullMenu() const { return cull_; }
    QMenu* helpMenu() const { return help_; }
    QLabel* panelPathLabel() const { return panelPath_; }
    QLabel* panelErrorLabel() const { return panelError_; }
    QAction* undoAction() const { return undo_; }
    QAction* redoAction() const { return redo_; }
    // The window's undo manager, made with the workspace.
    app::UndoManager* undoManager() const { return undoManager_.get(); }
    // The Edit menu's texts follow the undo manager's action names.
    void refreshEditMenu();
    void openHelp();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildMenus();
    void startupChanged();
    void showWorkspace();
    void fillWorkspaceMenus();
    template <typename Run>
    QAction* addItem(QMenu* menu, const char* text, const QList<QKeySequence>& keys, Run run);

    app::CatalogStartup& startup_;
    ShellServices services_;
    QStackedWidget* stack_;
    QWidget* panel_;
    QLabel* panelPath_;
    QLabel* panelError_;
    QPushButton* retry_;
    std::shared_ptr<app::UndoManager> undoManager_;
    std::unique_ptr<VolumeMonitor> volumes_;
    RootWorkspaceView* root_ = nullptr;
    WindowActions actions_;
    QMenu* file_;
    QMenu* edit_;
    QMenu* cull_;
    QMenu* help_;
    QAction* undo_;
    QAction* redo_;
    QAction* quit_;
    bool retried_ = false;
};

}  // namespace orvane::ui
