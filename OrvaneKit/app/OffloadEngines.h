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
#include <memory>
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

// The engines the offload actions drive, one narrow interface per kind of work. Tests give scripted
// ones; `OffloadEngines::standard()` binds the real engines. Every call is synchronous and may be
// slow; the controller makes it off the UI thread, several at once. Errors are thrown as
// orvane::Error, a stop as orvane::Cancelled.

// Copying and analysing media: an offload with its analysis, a folder analysed in place, the
// analysis a run deferred, and clips found again by checksum.
class IngestEngine {
public:
    virtual ~IngestEngine() = default;
    virtual ShootSession runOffloadAndAnalyze(const OffloadRun& run, const IngestRelays& relays) const = 0;
    virtual ShootSession analyzeFolderInPlace(const InPlaceRun& run, const IngestRelays& relays) const = 0;
    virtual ShootSession analyzeDeferred(const DeferredRun& run, const std::function<bool()>& isCancelled) const = 0;
    virtual std::map<Uuid, Url> relinkMatches(const std::vector<VideoClip>& clips,
                                              const std::filesystem::path& under) const = 0;
};

// Offload jobs: made before a run, surveyed after one, and the preflight report before both.
class OffloadJobs {
public:
    virtual ~OffloadJobs() = default;
    virtual OffloadJob createJob(const OffloadJob::CreateParams& params) const = 0;
    // Judged on `roots`, the drives the runs use, as the finish it may complete would judge them.
    virtual OffloadJob::PendingJobs pendingJobs(const std::filesystem::path& storage, const DiskRoots& roots) const = 0;
    virtual std::string preflightReport(const OffloadPreflight::ReportParams& params) const = 0;
};

// A copied roll's verification against its history, and its repair from a healthy twin.
class RollChecks {
public:
    virtual ~RollChecks() = default;
    virtual ASCMHLWriter::VerificationReport verifyHistory(const std::filesystem::path& roll) const = 0;
    virtual RollRepair planRepair(const std::filesystem::path& destination, const std::filesystem::path& source,
                                  const ASCMHLWriter::VerificationReport& checkedDestination) const = 0;
    virtual int applyRepair(const RollRepair& plan) const = 0;
};

// The catalog's backup and restore.
class CatalogArchiving {
public:
    virtual ~CatalogArchiving() = default;
    virtual CatalogArchive::BackupResult backupCatalog(ShootCatalog& catalog, const std::filesystem::path& into) const = 0;
    virtual std::int64_t restoreCatalog(const std::filesystem::path& backup, ShootCatalog& catalog,
                                        const std::filesystem::path& thumbnails) const = 0;
};

// The demo shoot: where it makes its folder ($TMPDIR, else /tmp), and its camera card.
class DemoShoot {
public:
    virtual ~DemoShoot() = default;
    virtual std::filesystem::path temporaryDirectory() const = 0;
    virtual void createDemoCard(const std::filesystem::path& cardFolder) const = 0;
};

// The offload engines as the controller holds them. Copies share the engines; a background job
// keeps the one it calls alive.
struct OffloadEngines {
    // Where volumes and preset drives are found and how writability is tested.
    ShootPreset::Environment drives{};
    std::shared_ptr<const IngestEngine> ingest;
    std::shared_ptr<const OffloadJobs> jobs;
    std::shared_ptr<const RollChecks> rolls;
    std::shared_ptr<const CatalogArchiving> archive;
    std::shared_ptr<const DemoShoot> demo;

    static OffloadEngines standard();
};

}  // namespace orvane::app
