#pragma once

#include "app/OrvaneViewModel.h"
#include "model/CullDecision.h"
#include "offload/MountedVolume.h"
#include "platform/core/Uuid.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace orvane {
class VolumeMonitor;
}

namespace orvane::ui {

// The controller operations the window's menus, buttons and volume items call. Bound to the
// controller by `controllerActions`; a test may put a recorder in front of any of them.
struct WindowActions {
    std::function<void()> chooseCardPanel;
    std::function<void()> loadInteractiveDemoShoot;
    std::function<void(bool openImmediately)> exportToNLE;
    std::function<void()> generatePDFReport;
    std::function<void(CullDecision, const Uuid& clipID)> setDecision;
    std::function<void(const Uuid& clipID)> promoteToTrackOne;
    std::function<void(int step)> selectNextClip;
    std::function<void(const std::filesystem::path& folder)> addCardFolder;
    std::function<void(const std::filesystem::path& folder, const std::string& name)> runInPlaceAnalysis;
    std::function<void(const std::filesystem::path&)> reveal;
    std::function<void(const MountedVolume&)> eject;
};

WindowActions controllerActions(app::OrvaneViewModel& model, VolumeMonitor& volumes);

// The clip the clip commands act on: the controller's selected clip, if any.
std::optional<Uuid> selectedClip(const app::OrvaneViewModel& model);

}  // namespace orvane::ui
