#pragma once

#include "app/OrvaneViewModel.h"
#include "app/WorkspaceTypes.h"

class QWidget;

namespace orvane {
class VolumeMonitor;
}

namespace orvane::ui {

// The screen of one workspace, made afresh each time its tab is chosen, so its own state starts over.
QWidget* makeWorkspaceScreen(app::WorkspaceTab tab, app::OrvaneViewModel& model, VolumeMonitor& volumes,
                             QWidget* parent);

}  // namespace orvane::ui
