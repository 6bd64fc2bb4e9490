#include "app/OffloadEngines.h"

#include "catalog/ShootCatalog.h"
#include "offload/FileUrl.h"
#include "offload/OffloadJob.h"

namespace orvane::app {

namespace {

[[noreturn]] void unavailable(const char* what) {
    throw OffloadJob::failure(std::string(what) + " is not available in this build.");
}

}  // namespace

OffloadEngines::OffloadEngines()
    : temporaryDirectory([] { return std::filesystem::temp_directory_path(); }),
      runOffloadAndAnalyze([](const OffloadRun& run, const IngestRelays& relays) {
          IngestPipeline::RunParams params;
          for (const auto& card : run.cardRoots) params.cardRoots.push_back(FileUrl::pathOf(card));
          params.shootName = run.shootName;
          params.primaryDestination = FileUrl::pathOf(run.primaryDestination);
          if (run.backupDestination) params.backupDestination = FileUrl::pathOf(*run.backupDestination);
          params.writeASCMHL = run.writeASCMHL;
          params.verifyReadBack = run.verifyReadBack;
          params.enableOnDeviceSpeech = run.enableOnDeviceSpeech;
          params.transcriptLocale = run.transcriptLocale;
          params.analyzeDuringCopy = run.analyzeDuringCopy;
          params.dailyFormat = run.dailyFormat;
          params.burnTimecode = run.burnTimecode;
          params.job = run.job;
          params.catalog = run.catalog;
          params.thumbnailsDirectory = run.thumbnailsDirectory;
          params.onCardVerified = relays.onCardVerified;
          params.onTelemetry = relays.onTelemetry;
          params.onClipReady = relays.onClipReady;
          params.isCancelled = relays.isCancelled;
          params.seams.roots = run.roots;
          return IngestPipeline::runOffloadAndAnalyze(params);
      }),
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
