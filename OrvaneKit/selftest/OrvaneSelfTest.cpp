/*
 * Drives the whole self-test. createRoot makes a private temporary folder, confineUserFolders
 * points the XDG variables below it, and run executes the check groups in a fixed order against
 * that root and deletes it at the end. Groups that can throw are wrapped, so an exception becomes
 * a single failed group line and the groups after it still run. The demo pipeline's shoot feeds
 * the later groups, so they share one try block: when the pipeline throws, none of the checks that
 * depend on its shoot run.
 */
#include "selftest/OrvaneSelfTest.h"

#include "catalog/ShootCatalog.h"
#include "platform/core/Error.h"
#include "platform/core/Uuid.h"
#include "platform/fs/RemoveTree.h"
#include "selftest/SelfTestGroups.h"
#include "selftest/SelfTestReporter.h"
#include "selftest/SelfTestSuites.h"

#include <cerrno>
#include <cstdlib>
#include <exception>
#include <memory>

#include <sys/stat.h>

namespace orvane::selftest {
namespace fs = std::filesystem;

namespace {
constexpr const char* kPipelineGroup = "Pipeline execution threw no errors";
constexpr const char* kWorkflowGroup = "Operator workflow checks completed";
}  // namespace

fs::path createRoot() {
    const fs::path root = fs::temp_directory_path() / ("Orvane-SelfTest-" + Uuid::random().text());
    // mkdir fails when the path already exists, so an existing folder is never taken over, and
    // mode 0700 limits the fixtures to the current user.
    if (::mkdir(root.c_str(), 0700) != 0) throw Error::posix(errno, root.string());
    return root;
}

void confineUserFolders(const fs::path& root) {
    const fs::path base = root / ".xdg";
    // The runtime folder too: the speech synthesiser opens a sound-server folder there.
    for (const auto& [variable, folder] :
         {std::pair{"XDG_DATA_HOME", "data"}, std::pair{"XDG_CONFIG_HOME", "config"}, std::pair{"XDG_CACHE_HOME", "cache"},
          std::pair{"XDG_STATE_HOME", "state"}, std::pair{"XDG_RUNTIME_DIR", "runtime"}}) {
        const fs::path path = base / folder;
        // Errors are ignored, and the variable is set even when its folder could not be made.
        std::error_code ignored;
        fs::create_directories(path, ignored);
        fs::permissions(path, fs::perms::owner_all, ignored);
        ::setenv(variable, path.c_str(), 1);
    }
}

// Any failure during removal is swallowed, so the cleanup called from RootRemoval's destructor
// cannot throw.
void removeRoot(const fs::path& root) noexcept {
    try {
        FileSystem::removeTree(root);
    } catch (...) {
    }
}

bool run(std::ostream& out, const fs::path& root, UiDispatcher* mainLoop) {
    // The root leaves on every way out, an unforeseen error included.
    struct RootRemoval {
        // Held by reference to run's own parameter, which lives until the guard is destroyed.
        const fs::path& root;
        ~RootRemoval() { removeRoot(root); }
    } removal{root};

    Reporter reporter(out, mainLoop);
    reporter.header();
    helpHashAndCrewCommentChecks(reporter);

    try {
        workflowSuite(reporter, root / "WorkflowTests");
    } catch (...) {
        reporter.groupFailure(kWorkflowGroup, std::current_exception());
    }

    trimAndDiskChecks(reporter);
    offloadRegressionChecks(reporter, root);

    // Opened by the catalog checks and kept until the run ends.
    std::unique_ptr<ShootCatalog> catalog;
    try {
        const ShootSession demoShoot = runDemoPipeline(root);
        demoShootChecks(reporter, demoShoot, root / "SSD1_PRIMARY" / "SelfTest_Commercial" / "CARD_A001");
        exportAndCatalogChecks(reporter, root, demoShoot, catalog);
        productionSuite(reporter, root, demoShoot);
        reportCheck(reporter, root, demoShoot);
    } catch (...) {
        reporter.groupFailure(kPipelineGroup, std::current_exception());
    }
    // The catalog is closed before the report ends and before the guard removes the root, so its
    // database file is not open while the folder is deleted.
    catalog.reset();

    reporter.close();
    // The result comes from the reporter after close() has written the closing count.
    return reporter.allPassed();
}

}  // namespace orvane::selftest
