/*
 * Checks that start-up recovers from an unreadable persistent catalog. A shoot is saved, the
 * catalog folder is moved aside and a plain file is put at its path, and the start-up object must
 * then report an error and offer no workspace. After the folder is put back, a retry must open the
 * same database, list the saved shoot, and keep a later save beside it. Each outcome goes to the
 * reporter as one named check.
 */
#include "app/CatalogStartup.h"
#include "app/OrvaneViewModel.h"
#include "platform/concurrency/ManualUiDispatcher.h"
#include "selftest/SelfTestEnvironment.h"
#include "selftest/WorkflowSuite.h"

#include <algorithm>
#include <list>

namespace orvane::selftest::workflow {

void verifyCatalogRecovery(const fs::path& root, Reporter& reporter) {
    const fs::path startupFolder = root / "Startup";
    const fs::path database = startupFolder / "Catalog.sqlite";
    const fs::path parked = root / "SavedStartup";

    ShootSession existing{.id = Uuid::random(), .name = "Existing shoot", .createdAt = Date::now()};
    {
        ShootCatalog catalog(database);
        catalog.save(existing);
    }
    fs::rename(startupFolder, parked);
    writePlain(startupFolder, "unavailable");

    ManualUiDispatcher ownLoop;
    // The reporter's main loop when it has one, otherwise a manual dispatcher local to this check.
    UiDispatcher& ui = reporter.mainLoop() ? *reporter.mainLoop() : ownLoop;
    SuiteEnvironment suite;
    // The catalogs the start-up object opened; it keeps only a reference to the one it uses.
    std::list<ShootCatalog> opened;
    app::CatalogStartup startup(
        database, [&]() -> ShootCatalog& { return opened.emplace_back(database); },
        [&](ShootCatalog& catalog) { return suite.environment(catalog, ui); });

    startup.retry();
    reporter.check("Unavailable persistent catalog blocks the workspace and reports the error",
                   startup.workspace() == nullptr && startup.errorMessage() && !startup.errorMessage()->empty() &&
                       startup.databaseURL() == database);

    // The plain file is removed first, so that the parked folder can take its name back.
    fs::remove(startupFolder);
    fs::rename(parked, startupFolder);

    startup.retry();
    const auto* workspace = startup.workspace();
    const bool listed = workspace && std::any_of(workspace->catalogShoots().begin(), workspace->catalogShoots().end(),
                                                 [&](const CatalogShootSummary& s) { return s.id == existing.id; });
    reporter.check("Retry opens the original catalog and restores the existing shoot",
                   !startup.errorMessage() && workspace && listed);

    const ShootSession later{.id = Uuid::random(), .name = "After recovery", .createdAt = Date::now()};
    if (workspace) workspace->catalog().save(later);
    // A second catalog opened on the same database lists both shoots only if the save reached the
    // file.
    ShootCatalog fresh(database);
    const bool both = fresh.loadShoot(existing.id).has_value() && fresh.loadShoot(later.id).has_value();
    reporter.check("New work after recovery persists beside the existing shoot", both);
}

}  // namespace orvane::selftest::workflow
