#include "ui/WindowActions.h"

#include "offload/VolumeMonitor.h"

#include <algorithm>

namespace orvane::ui {

namespace {
// Controller actions that the controller does not offer yet: the item is there and does nothing.
void pendingControllerAction(const char* /*name*/) {}
}  // namespace

WindowActions controllerActions(app::OrvaneViewModel& model, VolumeMonitor& volumes) {
    WindowActions a;
    app::OrvaneViewModel* vm = &model;
    a.chooseCardPanel = [] { pendingControllerAction("chooseCardPanel"); };
    a.loadInteractiveDemoShoot = [] { pendingControllerAction("loadInteractiveDemoShoot"); };
    a.exportToNLE = [](bool) { pendingControllerAction("exportToNLE"); };
    a.generatePDFReport = [] { pendingControllerAction("generatePDFReport"); };
    a.setDecision = [](CullDecision, const Uuid&) { pendingControllerAction("setDecision"); };
    a.promoteToTrackOne = [](const Uuid&) { pendingControllerAction("promoteToTrackOne"); };
    a.selectNextClip = [](int) { pendingControllerAction("selectNextClip"); };
    a.addCardFolder = [](const Url&) { pendingControllerAction("addCardFolder"); };
    a.runInPlaceAnalysis = [](const Url&, const std::string&) { pendingControllerAction("runInPlaceAnalysis"); };
    a.reveal = [vm](const std::filesystem::path& path) {
        if (app::Desktop* desktop = vm->environment().desktop) desktop->reveal(path);
    };
    a.eject = [monitor = &volumes](const MountedVolume& volume) { monitor->eject(volume); };
    return a;
}

std::optional<Uuid> selectedClip(const app::OrvaneViewModel& model) {
    const auto& id = model.selectedClipID();
    if (!id) return std::nullopt;
    const auto& clips = model.session().clips;
    const bool present = std::any_of(clips.begin(), clips.end(), [&](const VideoClip& c) { return c.id == *id; });
    if (!present) return std::nullopt;
    return id;
}

}  // namespace orvane::ui
