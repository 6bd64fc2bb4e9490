#pragma once

#include "app/OrvaneViewModel.h"
#include "app/WorkspaceTypes.h"
#include "platform/player/Player.h"
#include "ui/WindowActions.h"

class QWidget;

namespace orvane {
class VolumeMonitor;
}

namespace orvane::ui {

// What the screens call beyond the controller: the window's actions and the media players.
struct ScreenServices {
    WindowActions actions;
    player::PlayerFactory makePlayer;
};

// The screen of one workspace, made afresh each time its tab is chosen, so its own state starts over.
QWidget* makeWorkspaceScreen(app::WorkspaceTab tab, app::OrvaneViewModel& model, VolumeMonitor& volumes,
                             QWidget* parent, const ScreenServices& services = {});

}  // namespace orvane::ui
