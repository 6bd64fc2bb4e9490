#include "app/OffloadEngines.h"

#include "catalog/ShootCatalog.h"
#include "ingest/DemoShootGenerator.h"
#include "ingest/FolderAnalysis.h"
#include "ingest/MediaRelinker.h"
#include "offload/FileUrl.h"
#include "offload/OffloadJob.h"

namespace orvane::app {

OffloadEngines::OffloadEngines()
    : temporaryDirectory([] { return std::filesystem::temp_directory_path(); }),
      runOffloadAndAnalyze([](const OffloadRun& run, const IngestRelays& relays) {
          return IngestPipeline::runOffloadAndAnalyze(run, relays);
      }),
      analyzeFolderInPlace([](const InPlaceRun& run, const IngestRelays& relays) {
          return IngestPipeline::analyzeFolderInPlace({.folderURL = run.folder,
                                                       .shootName = run.shootName,
                                                       .enableOnDeviceSpeech = run.enableOnDeviceSpeech,
                                                       .transcriptLocale = run.transcriptLocale,
                                                       .thumbnailsDirectory = run.thumbnailsDirectory,
                                                       .onTelemetry = relays.onTelemetry,
                                                       .onClipReady = relays.onClipReady,
                                                       .isCancelled = relays.isCancelled,
                                                       .roots = run.roots});
      }),
      analyzeDeferred([](const DeferredRun& run, const std::function<bool()>& isCancelled) {
          return IngestPipeline::analyzeDeferred(run.shoot, {.speech = run.speech,
                                                             .locale = run.locale,
                                                             .thumbnailsDirectory = run.thumbnailsDirectory,
                                                             .isCancelled = isCancelled});
      }),
      createDemoCard([](const std::filesystem::path& folder) { DemoShootGenerator::createDemoCard(folder); }),
      relinkMatches([](const std::vector<VideoClip>& clips, const std::filesystem::path& under) {
          return MediaRelinker::matches(clips, under);
      }),
      createJob([](const OffloadJob::CreateParams& params) { return OffloadJob::create(params); }),
      pendingJobs([](const Url& storage) { return OffloadJob::survey(storage); }),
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
