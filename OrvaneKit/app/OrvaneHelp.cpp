/*
 * Finds the help page and opens it. The installed folder is tried first and the build tree's
 * folder is the fallback. A missing page or a refused open ends in the alert. The argument-free
 * forms use the running executable and the build-time resources folder.
 */
#include "app/OrvaneHelp.h"

namespace orvane::app {
namespace fs = std::filesystem;

namespace {
constexpr const char* helpFileName = "Orvane-Help.html";

fs::path runningExecutable() {
    std::error_code error;
    // A failed read gives an empty path, which makes resourceFolder skip the installed location.
    fs::path self = fs::read_symlink("/proc/self/exe", error);
    return error ? fs::path() : self;
}
}  // namespace

fs::path resourceFolder(const fs::path& executable, const fs::path& buildTreeResources) {
    if (!executable.empty()) {
        // For example, /usr/bin/orvane gives /usr/share/orvane.
        const fs::path installed = executable.parent_path().parent_path() / "share" / "orvane";
        std::error_code error;
        // A check that errors counts as absent, so the build tree is used.
        if (fs::is_regular_file(installed / helpFileName, error)) return installed;
    }
    return buildTreeResources;
}

fs::path resourceFolder() { return resourceFolder(runningExecutable(), ORVANE_BUILD_RESOURCES_DIR); }

std::optional<fs::path> helpDocument(const fs::path& executable, const fs::path& buildTreeResources) {
    const fs::path page = resourceFolder(executable, buildTreeResources) / helpFileName;
    std::error_code error;
    if (!fs::is_regular_file(page, error)) return std::nullopt;
    return page;
}

std::optional<fs::path> helpDocument() { return helpDocument(runningExecutable(), ORVANE_BUILD_RESOURCES_DIR); }

void openHelp(Desktop& desktop, const HelpAlert& alert, const std::optional<fs::path>& document) {
    // Both a missing page and a refused open fall through to the alert.
    if (document && desktop.open(*document)) return;
    alert(helpAlertMessage, helpAlertAdvice);
}

void openHelp(Desktop& desktop, const HelpAlert& alert) { openHelp(desktop, alert, helpDocument()); }

}  // namespace orvane::app
