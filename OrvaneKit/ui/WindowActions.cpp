#include "ui/WindowActions.h"

#include "offload/VolumeMonitor.h"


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
    a.exportToNLE = [vm](bool openImmediately) { vm->exportToNLE(openImmediately); };
    a.generatePDFReport = [vm] { vm->generatePDFReport(); };
    a.setDecision = [vm](CullDecision decision, const Uuid& clipID) { vm->setDecision(decision, clipID); };
    a.promoteToTrackOne = [vm](const Uuid& clipID) { vm->promoteToTrackOne(clipID); };
    a.selectNextClip = [vm](int step) { vm->selectNextClip(step); };
    a.addCardFolder = [](const Url&) { pendingControllerAction("addCardFolder"); };
    a.runInPlaceAnalysis = [](const Url&, const std::string&) { pendingControllerAction("runInPlaceAnalysis"); };
    a.reveal = [vm](const std::filesystem::path& path) {
        if (app::Desktop* desktop = vm->environment().desktop) desktop->reveal(path);
    };
    a.eject = [monitor = &volumes](const MountedVolume& volume) { monitor->eject(volume); };
    return a;
}

std::optional<Uuid> selectedClip(const app::OrvaneViewModel& model) {
    if (const auto clip = model.selectedClip()) return clip->id;
    return std::nullopt;
}

}  // namespace orvane::ui
