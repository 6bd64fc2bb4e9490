/*
 * Binds each engine interface the controller holds to a real implementation. Each method forwards
 * to a static function or constructor of the matching library class, either unchanged or repacked
 * into that class's own request shape. The adapters hold no state, so one instance of each can
 * serve several background calls at once. standard() builds them and leaves the drives field of
 * OffloadEngines at its default. Copies of the result share the same adapter objects through
 * shared_ptr.
 */
#include "app/OffloadEngines.h"

#include "catalog/ShootCatalog.h"
#include "ingest/DemoShootGenerator.h"
#include "ingest/FolderAnalysis.h"
#include "ingest/MediaRelinker.h"
#include "platform/core/FileUrl.h"
#include "offload/OffloadJob.h"

namespace orvane::app {

namespace {

// Offload runs pass straight through to the pipeline. In-place and deferred runs are repacked into
// the pipeline's own request structs.
class StandardIngest final : public IngestEngine {
public:
    ShootSession runOffloadAndAnalyze(const OffloadRun& run, const IngestRelays& relays) const override {
        return IngestPipeline::runOffloadAndAnalyze(run, relays);
    }
    ShootSession analyzeFolderInPlace(const InPlaceRun& run, const IngestRelays& relays) const override {
        // Merges the run's folder, name, speech, locale, thumbnail and volume-root fields with the
        // relays' telemetry, clip-ready and cancellation callbacks into one pipeline request.
        return IngestPipeline::analyzeFolderInPlace({.folderURL = run.folder,
                                                     .shootName = run.shootName,
                                                     .enableOnDeviceSpeech = run.enableOnDeviceSpeech,
                                                     .transcriptLocale = run.transcriptLocale,
                                                     .thumbnailsDirectory = run.thumbnailsDirectory,
                                                     .onTelemetry = relays.onTelemetry,
                                                     .onClipReady = relays.onClipReady,
                                                     .isCancelled = relays.isCancelled,
                                                     .roots = run.roots});
    }
    ShootSession analyzeDeferred(const DeferredRun& run, const std::function<bool()>& isCancelled) const override {
        // The shoot goes as its own argument. Speech, locale, thumbnails and the cancel check go
        // in the options, so this path takes no telemetry or clip-ready relays.
        return IngestPipeline::analyzeDeferred(run.shoot, {.speech = run.speech,
                                                           .locale = run.locale,
                                                           .thumbnailsDirectory = run.thumbnailsDirectory,
                                                           .isCancelled = isCancelled});
    }
    std::map<Uuid, Url> relinkMatches(const std::vector<VideoClip>& clips,
                                      const std::filesystem::path& under) const override {
        return MediaRelinker::matches(clips, under);
    }
};

class StandardJobs final : public OffloadJobs {
public:
    OffloadJob createJob(const OffloadJob::CreateParams& params) const override { return OffloadJob::create(params); }
    OffloadJob::PendingJobs pendingJobs(const std::filesystem::path& storage, const DiskRoots& roots) const override {
        return OffloadJob::survey(storage, roots);
    }
    std::string preflightReport(const OffloadPreflight::ReportParams& params) const override {
        return OffloadPreflight::report(params);
    }
};

class StandardRollChecks final : public RollChecks {
public:
    // Checks a roll on disk against its recorded history. The report it returns is what planRepair
    // takes as checkedDestination.
    ASCMHLWriter::VerificationReport verifyHistory(const std::filesystem::path& roll) const override {
        return ASCMHLWriter::verifyHistory(roll);
    }
    RollRepair planRepair(const std::filesystem::path& destination, const std::filesystem::path& source,
                          const ASCMHLWriter::VerificationReport& checkedDestination) const override {
        // Planning and applying are separate calls: the plan is built here and carried out by
        // applyRepair, which returns whatever apply() returns.
        return RollRepair(destination, source, checkedDestination);
    }
    int applyRepair(const RollRepair& plan) const override { return plan.apply(); }
};

class StandardArchiving final : public CatalogArchiving {
public:
    CatalogArchive::BackupResult backupCatalog(ShootCatalog& catalog, const std::filesystem::path& into) const override {
        return CatalogArchive::backup(catalog, into);
    }
    std::int64_t restoreCatalog(const std::filesystem::path& backup, ShootCatalog& catalog,
                                const std::filesystem::path& thumbnails) const override {
        return CatalogArchive::restore(backup, catalog, thumbnails);
    }
};

class StandardDemo final : public DemoShoot {
public:
    // std::filesystem::temp_directory_path throws filesystem_error when the path it finds does not
    // exist or is not a directory.
    std::filesystem::path temporaryDirectory() const override { return std::filesystem::temp_directory_path(); }
    void createDemoCard(const std::filesystem::path& cardFolder) const override {
        DemoShootGenerator::createDemoCard(cardFolder);
    }
};

}  // namespace

OffloadEngines OffloadEngines::standard() {
    // Each call makes fresh adapters. The drives environment is not set here and keeps its default
    // value.
    return {.ingest = std::make_shared<StandardIngest>(),
            .jobs = std::make_shared<StandardJobs>(),
            .rolls = std::make_shared<StandardRollChecks>(),
            .archive = std::make_shared<StandardArchiving>(),
            .demo = std::make_shared<StandardDemo>()};
}

}  // namespace orvane::app
