/*
 * Binds each `WindowActions` slot to the matching view-model operation, except ejecting, which
 * goes to the volume monitor. It also reads which clip the clip commands should target.
 */
#include "ui/WindowActions.h"

#include "offload/VolumeMonitor.h"

namespace orvane::ui {

WindowActions controllerActions(app::OrvaneViewModel& model, VolumeMonitor& volumes) {
    WindowActions a;
    // The lambdas capture raw pointers, so the model and the monitor must outlive the returned
    // `WindowActions` and every copy of its functions.
    app::OrvaneViewModel* vm = &model;
    a.chooseCardPanel = [vm] { vm->chooseCardPanel(); };
    a.loadInteractiveDemoShoot = [vm] { vm->loadInteractiveDemoShoot(); };
    a.exportToNLE = [vm](bool openImmediately) { vm->exportToNLE(openImmediately); };
    a.generatePDFReport = [vm] { vm->generatePDFReport(); };
    a.setDecision = [vm](CullDecision decision, const Uuid& clipID) { vm->setDecision(decision, clipID); };
    a.promoteToTrackOne = [vm](const Uuid& clipID) { vm->promoteToTrackOne(clipID); };
    a.selectNextClip = [vm](int step) { vm->selectNextClip(step); };
    a.addCardFolder = [vm](const std::filesystem::path& folder) { vm->addCardFolder(folder); };
    a.runInPlaceAnalysis = [vm](const std::filesystem::path& folder, const std::string& name) {
        vm->runInPlaceAnalysis(folder, name);
    };
    a.reveal = [vm](const std::filesystem::path& path) { vm->revealInFileManager(path); };
    // Eject is the only action routed to `VolumeMonitor`; all other actions go to the view model.
    a.eject = [monitor = &volumes](const MountedVolume& volume) { monitor->eject(volume); };
    return a;
}

std::optional<Uuid> selectedClip(const app::OrvaneViewModel& model) {
    // This copies out only the selected clip's id. When no clip is selected, it returns `nullopt`.
    if (const auto clip = model.selectedClip()) return clip->id;
    return std::nullopt;
}

}  // namespace orvane::ui
