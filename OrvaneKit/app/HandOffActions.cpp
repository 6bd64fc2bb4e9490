// Handing the open shoot on (NLE projects, the DIT report) and opening a catalogued shoot.

#include "app/ActionSupport.h"
#include "app/OrvaneViewModel.h"
#include "catalog/ShootCatalog.h"
#include "delivery/DITReportGenerator.h"
#include "export/NLEProjectExporter.h"

#include <algorithm>
#include <utility>

namespace orvane::app {

void OrvaneViewModel::exportToNLE(bool openImmediately) {
    // An empty shoot gets a sentence; a missing prompter or a cancelled chooser ends silently.
    // Only the first chosen folder is used.
    if (session_.clips.empty()) {
        setErrorMessage(std::string("Load or offload a shoot before exporting to an NLE."));
        return;
    }
    if (!environment_.prompter) return;
    const auto chosen = environment_.prompter->chooseFolders({.prompt = "Export NLE Project Here", .canCreateFolders = true});
    if (chosen.empty()) return;
    const auto& delivery = *environment_.desk.delivery;
    const auto result =
        attempt([&] { return delivery.exportProject(session_, nleTarget_, chosen.front(), nleOptions_); });
    if (const auto& failure = result.error) {
        setErrorMessage(*failure);
        return;
    }
    auto written = std::make_shared<const NLEProjectExporter::NLEExportResult>(
        *result.value);
    std::string names;
    for (const auto& url : written->writtenURLs) {
        if (!names.empty()) names += ", ";
        // A written URL with no file path is named by its text.
        names += std::filesystem::path(url.path().value_or(url.text)).filename().string();
    }
    setLastExportResult(written);
    setStatusBanner("Exported " + names + kDot + std::to_string(written->sequenceClipCount) + " Track-1 clips + " +
                    std::to_string(written->stackedAlternateCount) + " stacked alternates.");
    if (openImmediately && written->primaryOpenURL) openInEditor(*written->primaryOpenURL, nleTarget_);
}

void OrvaneViewModel::openInEditor(const Url& project, NLETarget target) {
    const auto path = project.path();
    // Nothing happens without a desktop port or when the project is not a file path.
    if (!environment_.desktop || !path) return;
    const auto absolute = std::filesystem::absolute(*path).lexically_normal();
    // Without an installed editor, or when it cannot be started, the project is shown in the file manager.
    const auto editor = environment_.desk.delivery->editorFor(target);
    if (editor && environment_.desktop->openWith(absolute, *editor)) return;
    environment_.desktop->reveal(absolute, {});
    // The file manager may not come up either: the sentence names the folder itself.
    const std::string file = absolute.filename().string();
    showNotice((editor ? "The editor could not open " + file : "No installed application opens " + file) + ". It is in " +
               absolute.parent_path().string() + ".");
}

void OrvaneViewModel::openLastExportInEditor() {
    // The first written file is the one opened.
    if (!lastExportResult_ || lastExportResult_->writtenURLs.empty()) return;
    openInEditor(lastExportResult_->writtenURLs.front(), nleTarget_);
}

void OrvaneViewModel::revealLastExport() {
    if (!lastExportResult_) return;
    std::vector<std::filesystem::path> files;
    for (const auto& url : lastExportResult_->writtenURLs)
        if (const auto path = url.path()) files.emplace_back(*path);
    revealInFileManager(files);
}

namespace {
// A folder given as "…/Day 3/" is named as Day 3.
std::filesystem::path named(const std::filesystem::path& file) {
    // "/shoots/Day 3/" keeps its trailing slash, so its file name is empty; parent_path gives
    // "/shoots/Day 3".
    std::filesystem::path shown = std::filesystem::absolute(file).lexically_normal();
    if (shown.filename().empty()) shown = shown.parent_path();
    return shown;
}
}  // namespace

void OrvaneViewModel::revealInFileManager(const std::vector<std::filesystem::path>& files) {
    if (!environment_.desktop) return;
    const auto alive = alive_.watch();
    auto ui = work_.poster();
    // Without a file manager for one file there is none for the next: one notice is enough. UI thread.
    auto told = std::make_shared<bool>(false);
    for (const auto& file : files) {
        // The shared flag is only touched on the UI thread, so a plain bool is enough and at most
        // one notice appears per call.
        environment_.desktop->reveal(file, [alive, ui, told, shown = named(file)](bool done) {
            if (done) return;
            ui([alive, told, shown] {
                auto* const model = alive.get();
                if (!model || std::exchange(*told, true)) return;
                model->showNotice("No file manager opened " + shown.filename().string() + ". It is in " +
                                  shown.parent_path().string() + ".");
            });
        });
    }
}

void OrvaneViewModel::generatePDFReport() {
    // An empty shoot writes no report and shows nothing.
    if (session_.clips.empty()) return;
    // One clean file name inside the reports folder, whatever the shoot is called.
    const auto destination = DITReportGenerator::reportPath(environment_.reportsFolder(), session_.name);
    const auto& delivery = *environment_.desk.delivery;
    const auto result =
        attempt([&] { return delivery.writeReport(session_, destination, nleOptions_.sequenceFPS); });
    if (const auto& failure = result.error) {
        setErrorMessage(*failure);
        return;
    }
    const auto& written = *result.value;
    setLastPDFReportURL(Url::fileURL(written.string()));
    setStatusBanner("PDF DIT Report saved: " + written.filename().string() + ". It is in " +
                    written.parent_path().string() + ".");
    revealInFileManager(written);
}

void OrvaneViewModel::openShootFromCatalog(const Uuid& id) {
    std::optional<ShootSession> shoot;
    try {
        shoot = environment_.catalog.openShoot(id);
    } catch (const std::exception& error) {
        // A damaged shoot says so, naming itself and the catalog file.
        setErrorMessage(error.what());
        return;
    }
    // No shoot, or a busy desk, leaves the open shoot and the selection untouched.
    if (!shoot || deskBusy()) return;
    setLiveCards({});
    setDisplayedJobID(std::nullopt);
    if (shoot->transcriptLocale) setTranscriptLocale(*shoot->transcriptLocale);
    // The banner, the first ids and the tab choice are read before the shoot is moved into the
    // session.
    const std::string banner = "Opened offline catalog shoot \"" + shoot->name + "\" (" +
                               std::to_string(shoot->clips.size()) + " clips).";
    const bool pending = std::any_of(shoot->clips.begin(), shoot->clips.end(),
                                     [](const VideoClip& c) { return c.analysisPending == true; });
    const bool grouped = !shoot->takeGroups.empty();
    std::optional<Uuid> firstClip, firstGroup;
    if (!shoot->clips.empty()) firstClip = shoot->clips.front().id;
    if (grouped) firstGroup = shoot->takeGroups.front().id;
    setSession(std::move(*shoot));
    setSelectedClipID(firstClip);
    setSelectedTakeGroupID(firstGroup);
    // Pending analysis opens the offload tab; otherwise grouped takes open the ranker, and
    // anything else opens the cull.
    setActiveTab(pending ? WorkspaceTab::offload : grouped ? WorkspaceTab::takeRanker : WorkspaceTab::cull);
    setStatusBanner(banner);
}

}  // namespace orvane::app
