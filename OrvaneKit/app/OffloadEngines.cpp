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
