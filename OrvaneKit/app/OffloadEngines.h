#pragma once

#include "catalog/CatalogArchive.h"
#include "ingest/IngestPipeline.h"
#include "model/CardVerification.h"
#include "model/ShootSession.h"
#include "model/VideoClip.h"
#include "offload/ASCMHLWriter.h"
#include "offload/OffloadJob.h"
#include "offload/OffloadPreflight.h"
#include "offload/RollRepair.h"
#include "offload/ShootPreset.h"
#include "platform/core/Url.h"
#include "platform/core/Uuid.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace orvane {
class ShootCatalog;
}

namespace orvane::app {

// What an ingest run reports while it works. Called on the run's own threads.
using IngestRelays = IngestPipeline::Relays;

// One offload and analysis of camera cards: the request the ingest run reads as it is.
using OffloadRun = IngestPipeline::OffloadRequest;

// Analysis of the media already in a folder, without copying.
struct InPlaceRun {
    std::filesystem::path folder;
    std::string shootName;
    bool enableOnDeviceSpeech = false;
    std::string transcriptLocale = "en-US";
    std::filesystem::path thumbnailsDirectory;
    DiskRoots roots{};  // where the folder's volume is looked up
};

// The analysis of the clips a run copied without analysing them.
struct DeferredRun {
    ShootSession shoot;
    bool speech = false;
    std::string locale = "en-US";
    std::filesystem::path thumbnailsDirectory;
};

// The engines the offload actions drive, each replaceable: tests script them, and the volume
// lookups read a fake disk tree. The defaults are the real engines. Every call is synchronous and
// slow; the controller makes it off the UI thread. Errors are thrown as orvane::Error, a stop as
// orvane::Cancelled.
struct OffloadEngines {
    OffloadEngines();

    // Where volumes and preset drives are found and how writability is tested.
    ShootPreset::Environment drives{};
    // Where the demo shoot makes its folder ($TMPDIR, else /tmp).
    std::function<std::filesystem::path()> temporaryDirectory;

    std::function<ShootSession(const OffloadRun&, const IngestRelays&)> runOffloadAndAnalyze;
    std::function<ShootSession(const InPlaceRun&, const IngestRelays&)> analyzeFolderInPlace;
    std::function<ShootSession(const DeferredRun&, const std::function<bool()>& isCancelled)> analyzeDeferred;
    std::function<void(const std::filesystem::path& cardFolder)> createDemoCard;
    std::function<std::map<Uuid, Url>(const std::vector<VideoClip>&, const std::filesystem::path& under)> relinkMatches;

    std::function<OffloadJob(const OffloadJob::CreateParams&)> createJob;
    std::function<OffloadJob::PendingJobs(const Url& storage)> pendingJobs;
    std::function<ASCMHLWriter::VerificationReport(const std::filesystem::path& roll)> verifyHistory;
    std::function<RollRepair(const std::filesystem::path& destination, const std::filesystem::path& source,
                             const ASCMHLWriter::VerificationReport& checkedDestination)>
        planRepair;
    std::function<int(const RollRepair&)> applyRepair;
    std::function<std::string(const OffloadPreflight::ReportParams&)> preflightReport;
    std::function<CatalogArchive::BackupResult(ShootCatalog&, const std::filesystem::path& into)> backupCatalog;
    std::function<std::int64_t(const std::filesystem::path& backup, ShootCatalog&, const std::filesystem::path& thumbnails)>
        restoreCatalog;
};

}  // namespace orvane::app
