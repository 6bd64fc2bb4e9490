#include "app/OffloadEngines.h"

#include "catalog/ShootCatalog.h"
#include "offload/OffloadJob.h"

namespace orvane::app {

namespace {

[[noreturn]] void unavailable(const char* what) {
    throw OffloadJob::failure(std::string(what) + " is not available in this build.");
}

}  // namespace

OffloadEngines::OffloadEngines()
    : temporaryDirectory([] { return std::filesystem::temp_directory_path(); }),
      runOffloadAndAnalyze([](const OffloadRun&, const IngestRelays&) -> ShootSession { unavailable("The ingest pipeline"); }),
      analyzeFolderInPlace([](const InPlaceRun&, const IngestRelays&) -> ShootSession { unavailable("In-place analysis"); }),
      analyzeDeferred([](const DeferredRun&, const std::function<bool()>&) -> ShootSession { unavailable("Deferred analysis"); }),
      createDemoCard([](const std::filesystem::path&) { unavailable("The demo card"); }),
      relinkMatches([](const std::vector<VideoClip>&, const std::filesystem::path&) -> std::map<Uuid, Url> {
          unavailable("Relinking");
      }),
      createJob([](const OffloadJob::CreateParams& params) { return OffloadJob::create(params); }),
      pendingJobs([](const Url& storage) { return OffloadJob::pending(storage); }),
      verifyHistory([](const std::filesystem::path& roll) { return ASCMHLWriter::verifyHistory(roll); }),
      planRepair([](const std::filesystem::path& destination, const std::filesystem::path& source,
                    const ASCMHLWriter::VerificationReport& checked) { return RollRepair(destination, source, checked); }),
      applyRepair([](const RollRepair& plan) { return plan.apply(); }),
      preflightReport([](const OffloadPreflight::ReportParams& params) { return OffloadPreflight::report(params); }),
      backupCatalog([](ShootCatalog& catalog, const std::filesystem::path& into) { return CatalogArchive::backup(catalog, into); }),
      restoreCatalog([](const std::filesystem::path& backup, ShootCatalog& catalog, const std::filesystem::path& thumbnails) {
          return CatalogArchive::restore(backup, catalog, thumbnails);
      }) {}

}  // namespace orvane::app
