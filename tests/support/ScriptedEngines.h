/*
 * Two script structs hold one std::function per engine call, each filled by default with a lambda
 * that forwards to the matching engine from the standard set; a test overwrites the ones it wants
 * faked. Calling bind() copies the whole script into a detail adapter class that implements every
 * engine interface by calling the copied function, and one shared instance of it fills every
 * interface slot of the engines struct. A function changed after bind() never reaches engines
 * already bound, and a field left as an empty std::function throws std::bad_function_call when the
 * controller reaches that call.
 */
#pragma once

// The controller's engines as a test scripts them: each call is a function the test may replace
// before the controller is made; one left alone runs the real engine. `bind()` hands the
// controller a copy of the script as it stands.

#include "app/DeskEngines.h"
#include "app/OffloadEngines.h"
#include "export/NLEProjectExporter.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvane::testing {

// The desk side of the script: the field types mirror the const virtual calls of the nine desk
// interfaces one for one, so a replacement lambda must take exactly those arguments; the parameter
// names written here, such as proRes and stamp, tell a script what each passed value means.
struct ScriptedDeskEngines {
    std::function<void(VideoClip&, const Url&)> inspectSource;
    std::function<std::vector<std::string>(const std::vector<Url>&)> recorderItems;
    std::function<std::vector<FaceTrack>(const VideoClip&)> scanFaces;
    std::function<void(ShootSession&)> clusterPeople;
    std::function<void(const VideoClip&, const std::filesystem::path&, bool proRes, bool stamp)> writeDaily;
    std::function<void(const ShootSession&, const std::filesystem::path&)> writeReviewPage;
    std::function<ShootSession(const std::string& bytes, const ShootSession&)> applySelects;
    std::function<std::optional<CameraSlate>(const Url&, double duration, double fps)> readSlate;
    // The cancellation flag arrives by reference to the controller's own atomic, so a scripted
    // upload can poll it while it runs and see a cancel made meanwhile; the optional string the
    // script returns goes back to the controller as the real one would.
    std::function<std::optional<std::string>(const std::filesystem::path& daily, const std::string& name,
                                             const Uuid& account, const Uuid& folder, const std::string& token,
                                             const std::atomic<bool>& cancelled)>
        uploadDaily;
    std::function<std::optional<std::string>(const Url& movie)> detectLook;
    std::function<app::CompanionMovie(const std::filesystem::path& movie)> readCompanion;
    std::function<std::vector<ShotMoment>(const VideoClip&, const std::filesystem::path&)> prepareReview;
    // Returns a shared pointer, so a script can hand back a review object it keeps itself and
    // inspect it after the controller has used it.
    std::function<std::shared_ptr<app::DeskReview>()> makeReview;
    std::function<std::optional<std::string>()> localAddress;
    // Returns a moment paired with a double, or nothing; a script returning std::nullopt drives
    // the controller's no-match path without the real search.
    std::function<std::optional<std::pair<ShotMoment, double>>(std::string_view, const VideoClip&)> matchShot;
    std::function<std::vector<SyncMatch>(const std::vector<VideoClip>&, const std::vector<Url>&)> align;
    std::function<void(const ShootSession&, const std::filesystem::path&, const NLEExportOptions&, bool multicam)>
        exportSync;
    std::function<VideoTechnicalMetadata(const Url&, std::string_view cardName)> probe;
    std::function<bool(const std::filesystem::path&)> hasVideoTrack;
    std::function<ProductionMedia::Coverage(const ScriptLine&, const std::vector<VideoClip>&)> coverage;
    std::function<std::optional<std::string>(const std::filesystem::path&)> pdfText;
    std::function<void(const ShootSession&, const std::vector<VideoClip>&, const NLEExportOptions&,
                       const std::filesystem::path&)>
        exportScriptCut;
    std::function<void(VideoClip&, const Url&)> inspectRoll;
    // Cancellation here is a callable rather than a flag, so a scripted rough cut learns of a
    // cancel only by calling it.
    std::function<RoughPlan(const ShootSession&, const RoughSettings&, const NLEExportOptions&,
                            const std::function<bool()>& cancelled)>
        roughCut;
    std::function<std::vector<Url>(const RoughPlan&, const std::string& name, const NLEExportOptions&, NLETarget,
                                   const std::filesystem::path&)>
        writeRoughCut;
    std::function<NLEProjectExporter::NLEExportResult(const ShootSession&, NLETarget, const std::filesystem::path&,
                                                      const NLEExportOptions&)>
        exportProject;
    std::function<std::optional<std::string>(NLETarget)> editorFor;
    std::function<std::filesystem::path(const ShootSession&, const std::filesystem::path&, double projectFPS)>
        writeReport;

    // Fills every field with a forwarding lambda; each lambda captures its engine handle by value,
    // so copies of the script, including the ones bind() makes, keep calling the same real engine
    // object rather than a fresh one.
    ScriptedDeskEngines() {
        // One call to standard() per script: every default entry of this script talks to the
        // engines of a single standard set, made when the script is constructed.
        const auto real = app::DeskEngines::standard();
        // Each lambda goes to the slot the real controller would use for this call, as scanFaces
        // and clusterPeople both reach real.people; moving a call to another interface means
        // changing the capture here and the base list of ScriptedDesk together.
        inspectSource = [e = real.recheck](VideoClip& clip, const Url& url) { e->inspectSource(clip, url); };
        recorderItems = [e = real.recheck](const std::vector<Url>& files) { return e->recorderItems(files); };
        scanFaces = [e = real.people](const VideoClip& clip) { return e->scanFaces(clip); };
        clusterPeople = [e = real.people](ShootSession& shoot) { e->clusterPeople(shoot); };
        writeDaily = [e = real.dailies](const VideoClip& clip, const std::filesystem::path& to, bool proRes, bool stamp) {
            e->writeDaily(clip, to, proRes, stamp);
        };
        writeReviewPage = [e = real.dailies](const ShootSession& shoot, const std::filesystem::path& folder) {
            e->writeReviewPage(shoot, folder);
        };
        applySelects = [e = real.dailies](const std::string& bytes, const ShootSession& shoot) {
            return e->applySelects(bytes, shoot);
        };
        readSlate = [e = real.dailies](const Url& movie, double duration, double fps) {
            return e->readSlate(movie, duration, fps);
        };
        uploadDaily = [e = real.dailies](const std::filesystem::path& daily, const std::string& name, const Uuid& account,
                                         const Uuid& folder, const std::string& token,
                                         const std::atomic<bool>& cancelled) {
            return e->uploadDaily(daily, name, account, folder, token, cancelled);
        };
        detectLook = [e = real.dailies](const Url& movie) { return e->detectLook(movie); };
        readCompanion = [e = real.dailies](const std::filesystem::path& movie) { return e->readCompanion(movie); };
        prepareReview = [e = real.review](const VideoClip& clip, const std::filesystem::path& folder) {
            return e->prepareReview(clip, folder);
        };
        makeReview = [e = real.review] { return e->makeReview(); };
        localAddress = [e = real.review] { return e->localAddress(); };
        matchShot = [e = real.search](std::string_view description, const VideoClip& clip) {
            return e->matchShot(description, clip);
        };
        align = [e = real.sync](const std::vector<VideoClip>& clips, const std::vector<Url>& sounds) {
            return e->align(clips, sounds);
        };
        exportSync = [e = real.sync](const ShootSession& shoot, const std::filesystem::path& to,
                                     const NLEExportOptions& options, bool multicam) {
            e->exportSync(shoot, to, options, multicam);
        };
        probe = [e = real.sync](const Url& url, std::string_view card) { return e->probe(url, card); };
        hasVideoTrack = [e = real.sync](const std::filesystem::path& file) { return e->hasVideoTrack(file); };
        coverage = [e = real.script](const ScriptLine& line, const std::vector<VideoClip>& clips) {
            return e->coverage(line, clips);
        };
        pdfText = [e = real.script](const std::filesystem::path& file) { return e->pdfText(file); };
        exportScriptCut = [e = real.script](const ShootSession& board, const std::vector<VideoClip>& clips,
                                            const NLEExportOptions& options, const std::filesystem::path& to) {
            e->exportScriptCut(board, clips, options, to);
        };
        // Same signature as inspectSource but served by the cuts engine: replacing one of the two
        // leaves the other running the real code.
        inspectRoll = [e = real.cuts](VideoClip& clip, const Url& url) { e->inspectRoll(clip, url); };
        roughCut = [e = real.cuts](const ShootSession& shoot, const RoughSettings& settings,
                                   const NLEExportOptions& options, const std::function<bool()>& cancelled) {
            return e->roughCut(shoot, settings, options, cancelled);
        };
        writeRoughCut = [e = real.cuts](const RoughPlan& plan, const std::string& name, const NLEExportOptions& options,
                                        NLETarget target, const std::filesystem::path& folder) {
            return e->writeRoughCut(plan, name, options, target, folder);
        };
        exportProject = [e = real.delivery](const ShootSession& shoot, NLETarget target,
                                            const std::filesystem::path& folder, const NLEExportOptions& options) {
            return e->exportProject(shoot, target, folder, options);
        };
        editorFor = [e = real.delivery](NLETarget target) { return e->editorFor(target); };
        writeReport = [e = real.delivery](const ShootSession& shoot, const std::filesystem::path& to, double fps) {
            return e->writeReport(shoot, to, fps);
        };
    }

    // Declared here and defined after the detail namespace, because building the adapter needs
    // ScriptedDesk complete, and ScriptedDesk in turn stores this struct by value.
    app::DeskEngines bind() const;
};

// The offload side of the script: the same forwarding scheme over five interfaces, plus drives,
// which is data rather than a call; bind() puts it into the engines struct as it stands, with no
// adapter in between.
struct ScriptedOffloadEngines {
    // Value-initialised here, then set in the constructor from the standard set, so an unedited
    // script binds the standard drives.
    ShootPreset::Environment drives{};
    std::function<std::filesystem::path()> temporaryDirectory;
    std::function<ShootSession(const app::OffloadRun&, const app::IngestRelays&)> runOffloadAndAnalyze;
    std::function<ShootSession(const app::InPlaceRun&, const app::IngestRelays&)> analyzeFolderInPlace;
    std::function<ShootSession(const app::DeferredRun&, const std::function<bool()>& isCancelled)> analyzeDeferred;
    std::function<void(const std::filesystem::path& cardFolder)> createDemoCard;
    std::function<std::map<Uuid, Url>(const std::vector<VideoClip>&, const std::filesystem::path& under)> relinkMatches;
    std::function<OffloadJob(const OffloadJob::CreateParams&)> createJob;
    std::function<OffloadJob::PendingJobs(const std::filesystem::path& storage, const DiskRoots& roots)> pendingJobs;
    std::function<ASCMHLWriter::VerificationReport(const std::filesystem::path& roll)> verifyHistory;
    std::function<RollRepair(const std::filesystem::path& destination, const std::filesystem::path& source,
                             const ASCMHLWriter::VerificationReport& checkedDestination)>
        planRepair;
    std::function<int(const RollRepair&)> applyRepair;
    std::function<std::string(const OffloadPreflight::ReportParams&)> preflightReport;
    std::function<CatalogArchive::BackupResult(ShootCatalog&, const std::filesystem::path& into)> backupCatalog;
    std::function<std::int64_t(const std::filesystem::path& backup, ShootCatalog&, const std::filesystem::path& thumbnails)>
        restoreCatalog;

    // Same pattern as the desk script: one standard set, with each lambda holding its own copy of
    // the engine handle it forwards to.
    ScriptedOffloadEngines() {
        const auto real = app::OffloadEngines::standard();
        drives = real.drives;
        // temporaryDirectory and createDemoCard both go to the demo engine, the slot that
        // ScriptedOffload fills through its DemoShoot base.
        temporaryDirectory = [e = real.demo] { return e->temporaryDirectory(); };
        createDemoCard = [e = real.demo](const std::filesystem::path& folder) { e->createDemoCard(folder); };
        runOffloadAndAnalyze = [e = real.ingest](const app::OffloadRun& run, const app::IngestRelays& relays) {
            return e->runOffloadAndAnalyze(run, relays);
        };
        analyzeFolderInPlace = [e = real.ingest](const app::InPlaceRun& run, const app::IngestRelays& relays) {
            return e->analyzeFolderInPlace(run, relays);
        };
        analyzeDeferred = [e = real.ingest](const app::DeferredRun& run, const std::function<bool()>& isCancelled) {
            return e->analyzeDeferred(run, isCancelled);
        };
        relinkMatches = [e = real.ingest](const std::vector<VideoClip>& clips, const std::filesystem::path& under) {
            return e->relinkMatches(clips, under);
        };
        createJob = [e = real.jobs](const OffloadJob::CreateParams& params) { return e->createJob(params); };
        pendingJobs = [e = real.jobs](const std::filesystem::path& storage, const DiskRoots& roots) {
            return e->pendingJobs(storage, roots);
        };
        preflightReport = [e = real.jobs](const OffloadPreflight::ReportParams& params) {
            return e->preflightReport(params);
        };
        verifyHistory = [e = real.rolls](const std::filesystem::path& roll) { return e->verifyHistory(roll); };
        planRepair = [e = real.rolls](const std::filesystem::path& destination, const std::filesystem::path& source,
                                      const ASCMHLWriter::VerificationReport& checked) {
            return e->planRepair(destination, source, checked);
        };
        applyRepair = [e = real.rolls](const RollRepair& plan) { return e->applyRepair(plan); };
        backupCatalog = [e = real.archive](ShootCatalog& catalog, const std::filesystem::path& into) {
            return e->backupCatalog(catalog, into);
        };
        restoreCatalog = [e = real.archive](const std::filesystem::path& backup, ShootCatalog& catalog,
                                            const std::filesystem::path& thumbnails) {
            return e->restoreCatalog(backup, catalog, thumbnails);
        };
    }

    app::OffloadEngines bind() const;
};

namespace detail {

// One object stands in for all nine desk interfaces at once: each override is const and does
// nothing but call the matching stored function with its arguments unchanged and return its
// result, so what the controller sees is exactly the script that was bound.
class ScriptedDesk final : public app::SourceChecks,
                           public app::PeopleIndex,
                           public app::DailiesEngine,
                           public app::ReviewEngine,
                           public app::ShotSearch,
                           public app::SyncEngine,
                           public app::ScriptEngine,
                           public app::CutEngine,
                           public app::DeliveryEngine {
public:
    // Takes the script by value and moves it in, so the adapter owns a copy independent of the
    // test's struct.
    explicit ScriptedDesk(ScriptedDeskEngines script) : s_(std::move(script)) {}

    // Calling through s_ from a const override compiles because std::function's call operator is
    // const.
    void inspectSource(VideoClip& clip, const Url& source) const override { s_.inspectSource(clip, source); }
    std::vector<std::string> recorderItems(const std::vector<Url>& files) const override { return s_.recorderItems(files); }
    std::vector<FaceTrack> scanFaces(const VideoClip& clip) const override { return s_.scanFaces(clip); }
    void clusterPeople(ShootSession& shoot) const override { s_.clusterPeople(shoot); }
    void writeDaily(const VideoClip& clip, const std::filesystem::path& to, bool proRes, bool stamp) const override {
        s_.writeDaily(clip, to, proRes, stamp);
    }
    void writeReviewPage(const ShootSession& shoot, const std::filesystem::path& folder) const override {
        s_.writeReviewPage(shoot, folder);
    }
    ShootSession applySelects(const std::string& bytes, const ShootSession& shoot) const override {
        return s_.applySelects(bytes, shoot);
    }
    std::optional<CameraSlate> readSlate(const Url& movie, double duration, double fps) const override {
        return s_.readSlate(movie, duration, fps);
    }
    std::optional<std::string> uploadDaily(const std::filesystem::path& daily, const std::string& name,
                                           const Uuid& account, const Uuid& folder, const std::string& token,
                                           const std::atomic<bool>& cancelled) const override {
        return s_.uploadDaily(daily, name, account, folder, token, cancelled);
    }
    std::optional<std::string> detectLook(const Url& movie) const override { return s_.detectLook(movie); }
    app::CompanionMovie readCompanion(const std::filesystem::path& movie) const override {
        return s_.readCompanion(movie);
    }
    std::vector<ShotMoment> prepareReview(const VideoClip& clip, const std::filesystem::path& folder) const override {
        return s_.prepareReview(clip, folder);
    }
    // Hands back whatever pointer the script returns, so several calls share one review object if
    // the script returns the same one each time.
    std::shared_ptr<app::DeskReview> makeReview() const override { return s_.makeReview(); }
    std::optional<std::string> localAddress() const override { return s_.localAddress(); }
    std::optional<std::pair<ShotMoment, double>> matchShot(std::string_view description,
                                                           const VideoClip& clip) const override {
        return s_.matchShot(description, clip);
    }
    std::vector<SyncMatch> align(const std::vector<VideoClip>& clips, const std::vector<Url>& sounds) const override {
        return s_.align(clips, sounds);
    }
    void exportSync(const ShootSession& shoot, const std::filesystem::path& to, const NLEExportOptions& options,
                    bool multicam) const override {
        s_.exportSync(shoot, to, options, multicam);
    }
    VideoTechnicalMetadata probe(const Url& file, std::string_view cardName) const override {
        return s_.probe(file, cardName);
    }
    bool hasVideoTrack(const std::filesystem::path& file) const override { return s_.hasVideoTrack(file); }
    ProductionMedia::Coverage coverage(const ScriptLine& line, const std::vector<VideoClip>& clips) const override {
        return s_.coverage(line, clips);
    }
    std::optional<std::string> pdfText(const std::filesystem::path& file) const override { return s_.pdfText(file); }
    void exportScriptCut(const ShootSession& board, const std::vector<VideoClip>& clips, const NLEExportOptions& options,
                         const std::filesystem::path& to) const override {
        s_.exportScriptCut(board, clips, options, to);
    }
    void inspectRoll(VideoClip& clip, const Url& source) const override { s_.inspectRoll(clip, source); }
    RoughPlan roughCut(const ShootSession& shoot, const RoughSettings& settings, const NLEExportOptions& options,
                       const std::function<bool()>& cancelled) const override {
        return s_.roughCut(shoot, settings, options, cancelled);
    }
    std::vector<Url> writeRoughCut(const RoughPlan& plan, const std::string& name, const NLEExportOptions& options,
                                   NLETarget target, const std::filesystem::path& folder) const override {
        return s_.writeRoughCut(plan, name, options, target, folder);
    }
    NLEProjectExporter::NLEExportResult exportProject(const ShootSession& shoot, NLETarget target,
                                                      const std::filesystem::path& folder,
                                                      const NLEExportOptions& options) const override {
        return s_.exportProject(shoot, target, folder, options);
    }
    std::optional<std::string> editorFor(NLETarget target) const override { return s_.editorFor(target); }
    std::filesystem::path writeReport(const ShootSession& shoot, const std::filesystem::path& to,
                                      double projectFPS) const override {
        return s_.writeReport(shoot, to, projectFPS);
    }

private:
    // The bound script; nothing changes it after construction, which is what fixes every
    // override's behaviour at bind() time.
    ScriptedDeskEngines s_;
};

// The offload adapter, built the same way over five interfaces; drives is not forwarded here since
// it is no call, and bind() passes it straight to the engines struct.
class ScriptedOffload final : public app::IngestEngine,
                              public app::OffloadJobs,
                              public app::RollChecks,
                              public app::CatalogArchiving,
                              public app::DemoShoot {
public:
    // Owns its copy of the script, moved in as for the desk adapter.
    explicit ScriptedOffload(ScriptedOffloadEngines script) : s_(std::move(script)) {}

    ShootSession runOffloadAndAnalyze(const app::OffloadRun& run, const app::IngestRelays& relays) const override {
        return s_.runOffloadAndAnalyze(run, relays);
    }
    ShootSession analyzeFolderInPlace(const app::InPlaceRun& run, const app::IngestRelays& relays) const override {
        return s_.analyzeFolderInPlace(run, relays);
    }
    ShootSession analyzeDeferred(const app::DeferredRun& run, const std::function<bool()>& isCancelled) const override {
        return s_.analyzeDeferred(run, isCancelled);
    }
    std::map<Uuid, Url> relinkMatches(const std::vector<VideoClip>& clips,
                                      const std::filesystem::path& under) const override {
        return s_.relinkMatches(clips, under);
    }
    OffloadJob createJob(const OffloadJob::CreateParams& params) const override { return s_.createJob(params); }
    OffloadJob::PendingJobs pendingJobs(const std::filesystem::path& storage, const DiskRoots& roots) const override {
        return s_.pendingJobs(storage, roots);
    }
    std::string preflightReport(const OffloadPreflight::ReportParams& params) const override {
        return s_.preflightReport(params);
    }
    ASCMHLWriter::VerificationReport verifyHistory(const std::filesystem::path& roll) const override {
        return s_.verifyHistory(roll);
    }
    RollRepair planRepair(const std::filesystem::path& destination, const std::filesystem::path& source,
                          const ASCMHLWriter::VerificationReport& checkedDestination) const override {
        return s_.planRepair(destination, source, checkedDestination);
    }
    int applyRepair(const RollRepair& plan) const override { return s_.applyRepair(plan); }
    CatalogArchive::BackupResult backupCatalog(ShootCatalog& catalog, const std::filesystem::path& into) const override {
        return s_.backupCatalog(catalog, into);
    }
    std::int64_t restoreCatalog(const std::filesystem::path& backup, ShootCatalog& catalog,
                                const std::filesystem::path& thumbnails) const override {
        return s_.restoreCatalog(backup, catalog, thumbnails);
    }
    // The DemoShoot calls: both forward to the script like the engine calls above them.
    std::filesystem::path temporaryDirectory() const override { return s_.temporaryDirectory(); }
    void createDemoCard(const std::filesystem::path& cardFolder) const override { s_.createDemoCard(cardFolder); }

private:
    // Fixed at construction, like the desk adapter's script.
    ScriptedOffloadEngines s_;
};

}  // namespace detail

// Builds one adapter from a copy of the script and puts that same object in every interface slot,
// so all nine engines share one lifetime. For example, binding, then replacing scanFaces, then
// binding again gives two engine sets: the first still runs the old scanFaces, the second the new
// one.
inline app::DeskEngines ScriptedDeskEngines::bind() const {
    // Made const, which fits because every override is const; each slot then holds shared
    // ownership of this one object.
    const auto d = std::make_shared<const detail::ScriptedDesk>(*this);
    // C++ requires designated initializers in the order DeskEngines declares its members, so
    // adding an interface means adding its slot here in that order.
    return {.recheck = d, .people = d, .dailies = d, .review = d, .search = d, .sync = d, .script = d, .cuts = d,
            .delivery = d};
}

// Same scheme for offload: one adapter shared by the five call slots, with drives copied from this
// script rather than forwarded.
inline app::OffloadEngines ScriptedOffloadEngines::bind() const {
    const auto o = std::make_shared<const detail::ScriptedOffload>(*this);
    // Takes drives as it stands at this call; later assignments to the script's drives field do
    // not reach these engines.
    return {.drives = drives, .ingest = o, .jobs = o, .rolls = o, .archive = o, .demo = o};
}

}  // namespace orvane::testing
