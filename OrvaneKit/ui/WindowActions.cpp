#include "ui/WindowActions.h"

#include "offload/VolumeMonitor.h"


namespace orvane::ui {

namespace {

// The card queue, in-place analysis and demo shoot come with the controller's offload actions,
// which are built beside this window. Until the controller has one, its item does nothing; once it
// has it, the item calls it.
template <typename Model>
void pendingOffloadAction(Model& model, auto call) {
    if constexpr (requires { call(model); }) call(model);
}

}  // namespace

WindowActions controllerActions(app::OrvaneViewModel& model, VolumeMonitor& volumes) {
    WindowActions a;
    app::OrvaneViewModel* vm = &model;
    a.chooseCardPanel = [vm] { pendingOffloadAction(*vm, [](auto& m) -> decltype(m.chooseCardPanel()) { m.chooseCardPanel(); }); };
    a.loadInteractiveDemoShoot = [vm] {
        pendingOffloadAction(*vm, [](auto& m) -> decltype(m.loadInteractiveDemoShoot()) { m.loadInteractiveDemoShoot(); });
    };
    a.exportToNLE = [vm](bool openImmediately) { vm->exportToNLE(openImmediately); };
    a.generatePDFReport = [vm] { vm->generatePDFReport(); };
    a.setDecision = [vm](CullDecision decision, const Uuid& clipID) { vm->setDecision(decision, clipID); };
    a.promoteToTrackOne = [vm](const Uuid& clipID) { vm->promoteToTrackOne(clipID); };
    a.selectNextClip = [vm](int step) { vm->selectNextClip(step); };
    a.addCardFolder = [vm](const Url& folder) {
        pendingOffloadAction(*vm, [&](auto& m) -> decltype(m.addCardFolder(folder)) { m.addCardFolder(folder); });
    };
    a.runInPlaceAnalysis = [vm](const std::filesystem::path& folder, const std::string& name) {
        pendingOffloadAction(*vm, [&](auto& m) -> decltype(m.runInPlaceAnalysis(folder, name)) {
            m.runInPlaceAnalysis(folder, name);
        });
    };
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
