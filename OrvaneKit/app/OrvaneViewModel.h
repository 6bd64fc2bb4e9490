#pragma once

#include "app/ActionSupport.h"
#include "app/BackgroundWork.h"
#include "app/Environment.h"
#include "app/WorkspaceTypes.h"
#include "catalog/CatalogClipHit.h"
#include "catalog/CatalogShootSummary.h"
#include "model/CardVerification.h"
#include "model/NLEExportOptions.h"
#include "model/NLETarget.h"
#include "model/ShootSession.h"
#include "model/ShotBin.h"
#include "model/VideoClip.h"
#include "offload/OffloadActivity.h"
#include "offload/OffloadJob.h"
#include "offload/ShootPreset.h"
#include "delivery/DirectorReviewRecords.h"
#include "model/CullDecision.h"
#include "model/ScriptLine.h"
#include "model/ShotMoment.h"
#include "model/SyncMatch.h"
#include "model/TakeGroup.h"
#include "platform/core/Url.h"
#include "platform/core/Uuid.h"
#include "platform/concurrency/Lifetime.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace orvane::NLEProjectExporter {
struct NLEExportResult;
}

namespace orvane::app {

// Destination folders that could not be used, each with the reason in words.
using UnusableDestinations = std::map<std::filesystem::path, std::string>;
// The chosen destination folders as last judged off the UI thread: why each is not ready, or
// nothing when it is.
using DestinationStates = std::map<std::filesystem::path, std::optional<std::string>>;

// Every stored field of the controller, in the order of its `Field` and of its members: the one list
// the enum, the members and the plain accessors are made from. `OBSERVABLE(name, setter, Type, initial)`
// gets a reader and a setter that tells observers after the write; `OWN(name, Type, initial)` only a
// member, its accessors written by hand; `ELSEWHERE(name)` is held outside the controller.
#define ORVANE_CONTROLLER_FIELDS(OBSERVABLE, OWN, ELSEWHERE)                                                         \
    OBSERVABLE(activeTab, setActiveTab, WorkspaceTab, WorkspaceTab::offload)                                        \
    OWN(session, ShootSession, )                                                                                    \
    OBSERVABLE(deskPage, setDeskPage, DeskPage, DeskPage::coverage)                                                 \
    OBSERVABLE(boardID, setBoardID, std::optional<Uuid>, )                                                          \
    OBSERVABLE(board, setBoard, std::optional<ShootSession>, )                                                      \
    OBSERVABLE(availableBoards, setAvailableBoards, std::set<Uuid>, )                                               \
    OBSERVABLE(boardClips, setBoardClips, std::vector<VideoClip>, )                                                 \
    OBSERVABLE(shotHits, setShotHits, std::vector<ShotHit>, )                                                       \
    OBSERVABLE(reviewURL, setReviewURL, std::optional<Url>, )                                                       \
    OBSERVABLE(reviewServer, setReviewServer, std::shared_ptr<ReviewServer>, )                                      \
    OBSERVABLE(searchTask, setSearchTask, std::shared_ptr<TaskHandle>, )                                            \
    OBSERVABLE(searchingShots, setSearchingShots, bool, false)                                                      \
    OWN(dailyFormat, std::string, )                                                                                 \
    OWN(burnTimecode, bool, false)                                                                                  \
    OWN(autoPrepare, bool, false)                                                                                   \
    OBSERVABLE(selectedClipID, setSelectedClipID, std::optional<Uuid>, )                                            \
    OBSERVABLE(selectedTakeGroupID, setSelectedTakeGroupID, std::optional<Uuid>, )                                  \
    OBSERVABLE(shootName, setShootName, std::string, )                                                              \
    OBSERVABLE(queuedCardURLs, setQueuedCardURLs, std::vector<std::filesystem::path>, )                             \
    OBSERVABLE(primaryDestinationURL, setPrimaryDestinationURL, std::optional<std::filesystem::path>, )             \
    OBSERVABLE(backupDestinationURL, setBackupDestinationURL, std::optional<std::filesystem::path>, )               \
    /* Destination folders the last start or run found unusable, each with why; such a slot has no check mark. */   \
    OBSERVABLE(unusableDestinations, setUnusableDestinations, UnusableDestinations, )                              \
    OBSERVABLE(destinationStates, setDestinationStates, DestinationStates, )                                        \
    OBSERVABLE(writeASCMHL, setWriteASCMHL, bool, true)                                                             \
    OBSERVABLE(verifyReadBack, setVerifyReadBack, bool, true)                                                       \
    OBSERVABLE(enableOnDeviceSpeech, setEnableOnDeviceSpeech, bool, true)                                           \
    OBSERVABLE(analyzeDuringCopy, setAnalyzeDuringCopy, bool, true)                                                 \
    OBSERVABLE(transcriptLocale, setTranscriptLocale, std::string, "en-US")                                         \
    OBSERVABLE(interruptedJobs, setInterruptedJobs, std::vector<OffloadJob>, )                                      \
    OBSERVABLE(displayedJobID, setDisplayedJobID, std::optional<Uuid>, )                                            \
    OBSERVABLE(liveCards, setLiveCards, std::vector<CardVerification>, )                                            \
    OBSERVABLE(workflowReport, setWorkflowReport, std::optional<WorkflowReport>, )                                  \
    OBSERVABLE(backgroundOperation, setBackgroundOperation, std::optional<std::string>, )                           \
    OWN(speechLocales, std::vector<std::string>, )                                                                  \
    OBSERVABLE(isRunningPipeline, setIsRunningPipeline, bool, false)                                                \
    OBSERVABLE(telemetry, setTelemetry, std::optional<IngestTelemetry>, )                                           \
    OBSERVABLE(runEnding, setRunEnding, std::optional<RunEnding>, )                                                 \
    /* The user asked the running pipeline to stop; it ends once the work in hand has wound down. */                \
    OBSERVABLE(stopRequested, setStopRequested, bool, false)                                                        \
    /* The kind of the running pipeline; nothing between runs. */                                                   \
    OBSERVABLE(runKind, setRunKind, std::optional<RunKind>, )                                                       \
    OBSERVABLE(liveStreamClips, setLiveStreamClips, std::vector<VideoClip>, )                                       \
    OBSERVABLE(statusBanner, setStatusBanner, std::optional<std::string>, )                                         \
    OBSERVABLE(statusNotice, setStatusNotice, std::optional<std::string>, )                                         \
    OBSERVABLE(errorMessage, setErrorMessage, std::optional<std::string>, )                                         \
    OBSERVABLE(activeBinFilter, setActiveBinFilter, std::optional<ShotBin>, )                                       \
    OBSERVABLE(showBestTakesOnly, setShowBestTakesOnly, bool, false)                                                \
    OBSERVABLE(hideGarbage, setHideGarbage, bool, false)                                                            \
    OBSERVABLE(cullSearchText, setCullSearchText, std::string, )                                                    \
    OBSERVABLE(nleTarget, setNleTarget, NLETarget, NLETarget::davinciResolve)                                       \
    OBSERVABLE(nleOptions, setNleOptions, NLEExportOptions, )                                                       \
    OBSERVABLE(lastExportResult, setLastExportResult, std::shared_ptr<const NLEProjectExporter::NLEExportResult>, ) \
    OBSERVABLE(lastPDFReportURL, setLastPDFReportURL, std::optional<Url>, )                                         \
    OBSERVABLE(catalogQuery, setCatalogQuery, std::string, )                                                        \
    OBSERVABLE(catalogBinFilter, setCatalogBinFilter, std::optional<ShotBin>, )                                     \
    OBSERVABLE(catalogBestOnly, setCatalogBestOnly, bool, false)                                                    \
    OBSERVABLE(catalogShoots, setCatalogShoots, std::vector<CatalogShootSummary>, )                                 \
    OBSERVABLE(catalogHits, setCatalogHits, std::vector<CatalogClipHit>, )                                          \
    OBSERVABLE(speechAuthStatus, setSpeechAuthStatus, SpeechAuthorization, SpeechAuthorization::notDetermined)      \
    OBSERVABLE(activeTask, setActiveTask, std::shared_ptr<TaskHandle>, )                                            \
    OWN(cancelToken, std::shared_ptr<AtomicCancelFlag>, std::make_shared<AtomicCancelFlag>())                       \
    ELSEWHERE(catalog)                                                                                              \
    OBSERVABLE(editUndoManager, setEditUndoManager, std::weak_ptr<UndoManager>, )                                   \
    OWN(trimStart, std::optional<ShootSession>, )                                                                   \
    OBSERVABLE(presets, setPresets, std::vector<ShootPreset>, )                                                     \
    OBSERVABLE(appliedPreset, setAppliedPreset, std::optional<ShootPreset>, )                                       \
    OWN(keepAwake, bool, true)                                                                                      \
    /* Journals that cannot be resumed, each with the sentence that says why, beside the resumable ones. */         \
    OBSERVABLE(damagedJobs, setDamagedJobs, std::vector<OffloadJob::DamagedJournal>, )

#define ORVANE_FIELD_NAME(name, ...) name,
#define ORVANE_FIELD_ONE(...) +1
// Observers are told which field changed.
enum class Field { ORVANE_CONTROLLER_FIELDS(ORVANE_FIELD_NAME, ORVANE_FIELD_NAME, ORVANE_FIELD_NAME) };
inline constexpr int fieldCount = 0 ORVANE_CONTROLLER_FIELDS(ORVANE_FIELD_ONE, ORVANE_FIELD_ONE, ORVANE_FIELD_ONE);
#undef ORVANE_FIELD_NAME
#undef ORVANE_FIELD_ONE

// The running director review as the controller sees it.
class ReviewServer {
public:
    virtual ~ReviewServer() = default;
    virtual void stop() = 0;
};

// A stop flag shared with background work.
class AtomicCancelFlag {
public:
    void set() noexcept { flag_.store(true); }
    void clear() noexcept { flag_.store(false); }
    bool isSet() const noexcept { return flag_.load(); }

private:
    std::atomic<bool> flag_{false};
};

// A handle on work started off the UI thread; cancelling asks it to stop at its next check.
class TaskHandle {
public:
    void cancel() noexcept { cancelled_.store(true); }
    bool isCancelled() const noexcept { return cancelled_.load(); }
    // The flag itself, for work that reads it while it runs.
    const std::atomic<bool>& flag() const noexcept { return cancelled_; }

private:
    std::atomic<bool> cancelled_{false};
};

// One result of the shot search: a clip's best moment for the description, and where the clip lies.
struct ShotHit {
    std::string shootName;
    // The shoot's primary destination, "Source" when it has none.
    std::string driveName;
    VideoClip clip;
    ShotMoment moment;
    double score = 0;
    friend bool operator==(const ShotHit& a, const ShotHit& b) {
        return a.shootName == b.shootName && a.driveName == b.driveName && a.clip == b.clip && a.moment == b.moment &&
               FieldValue::same(a.score, b.score);
    }
};

// A setting stored as soon as its field changes: declared once, read at construction.
struct PersistedSetting {
    Field field;
    std::string_view key;
    bool isBoolean;
    bool booleanDefault;
    std::string_view textDefault;
};
extern const std::array<PersistedSetting, 4> persistedSettings;

// "Shoot_" and the local date as yyyy-MM-dd in ASCII digits.
std::string shootNameForToday();
// The locale offered first for transcription among the on-device ones.
std::string chooseTranscriptLocale(const std::vector<std::string>& sortedLocales);

// The workflow controller: the open shoot, the settings and the feedback fields. UI thread only.
class OrvaneViewModel {
public:
    explicit OrvaneViewModel(Environment environment);
    ~OrvaneViewModel();
    OrvaneViewModel(const OrvaneViewModel&) = delete;
    OrvaneViewModel& operator=(const OrvaneViewModel&) = delete;

    // Told after each write of an observable field, on the UI thread. Returns a token for `unobserve`.
    int observe(std::function<void(Field)> observer);
    void unobserve(int token);

#define ORVANE_DECLARE_ACCESSORS(name, setter, Type, ...) \
    const Type& name() const noexcept { return name##_; } \
    void setter(Type value) { store(Field::name, name##_, std::move(value)); }
#define ORVANE_NOTHING(...)
    ORVANE_CONTROLLER_FIELDS(ORVANE_DECLARE_ACCESSORS, ORVANE_NOTHING, ORVANE_NOTHING)
#undef ORVANE_DECLARE_ACCESSORS

    // A status that reports no success (a cancelled run, something not found): shown in `statusBanner`
    // and kept in `statusNotice`, so that the banner wears an information mark, never the success mark.
    void showNotice(std::string text);

    // The open shoot; a write that changes its id ends a running review.
    const ShootSession& session() const noexcept { return session_; }
    void setSession(ShootSession value);
    void modifySession(const std::function<void(ShootSession&)>& change);

    // Written through to the settings; a refused write keeps the old value and says why in `errorMessage`.
    const std::string& dailyFormat() const noexcept { return dailyFormat_; }
    void setDailyFormat(std::string value);
    bool burnTimecode() const noexcept { return burnTimecode_; }
    void setBurnTimecode(bool value);
    bool autoPrepare() const noexcept { return autoPrepare_; }
    void setAutoPrepare(bool value);
    bool keepAwake() const noexcept { return keepAwake_; }
    void setKeepAwake(bool value);

    // Plain fields: no notification.
    const std::vector<std::string>& speechLocales() const noexcept { return speechLocales_; }
    AtomicCancelFlag& cancelToken() noexcept { return *cancelToken_; }
    ShootCatalog& catalog() const noexcept { return environment_.catalog; }

    void stopReview();
    void refreshCatalog();

    static constexpr std::int64_t catalogHitLimit = 500;

    // Runs `work` on a thread this controller owns and hands its result to `done` on the UI thread,
    // only while this controller still lives. Destroying the controller cancels its work and waits for it.
    template <typename Result>
    void runInBackground(std::function<Result()> work, std::function<void(OrvaneViewModel&, Result)> done) {
        startBackground([work = std::move(work), done = std::move(done)](std::function<void(std::function<void(OrvaneViewModel&)>)> finish) {
            auto result = std::make_shared<Result>(work());
            finish([done, result](OrvaneViewModel& model) { done(model, std::move(*result)); });
        });
    }

    const Environment& environment() const noexcept { return environment_; }

    // Selection and cull edits
    // The clips that pass the cull filters, in shoot order; computed at each read.
    std::vector<VideoClip> filteredClips() const;
    std::optional<VideoClip> selectedClip() const;
    std::optional<TakeGroup> selectedTakeGroup() const;
    std::vector<VideoClip> clips(const TakeGroup& group) const;
    // Each registers one undo step and queues a save when it changed the open shoot; refused while busy.
    void setDecision(CullDecision decision, const Uuid& clipID);
    void setBin(ShotBin bin, const Uuid& clipID);
    void setRating(std::int64_t rating, const Uuid& clipID);
    void updateCleanTrim(const Uuid& clipID, double cleanIn, double cleanOut);
    // The trim sliders' drag: true at its start, false at its end; a whole drag is one step.
    void trimEditingChanged(bool editing);
    void promoteToTrackOne(const Uuid& clipID);
    void selectNextClip(int step);
    // Speech: `then` runs on the UI thread once the permission question (if any) was answered.
    void authorizeSpeechIfNeeded(bool transcribe, std::function<void()> then);
    void requestSpeechAuthorization();
    // End of selection and cull edits

    // Desk actions
    bool deskBusy() const noexcept { return isRunningPipeline_ || backgroundOperation_.has_value(); }
    // Stores a changed shoot now; makes it the open shoot when the ids match. False, with the
    // catalog's sentence in `errorMessage`, when the save fails.
    [[nodiscard]] bool saveProduction(const ShootSession& shoot);
    void useBoard(std::optional<Uuid> id);
    void refreshBoard();
    // True when the lines were saved.
    bool addLines(std::string_view text, bool shots, bool fountain);
    void importScript(bool shots);
    void loadScript(const std::filesystem::path& file, bool shots);
    void includeCurrentRoll();
    void decideLine(const ScriptLine& line, std::optional<std::string> decision, std::vector<Uuid> candidates,
                    std::optional<Uuid> clip);
    void recheckGate();
    void indexMissingFaces();
    void exportOfflineDailies();
    void importOfflineSelects();
    void prepareReviewMedia(bool afterAnalysis);
    void startReview();
    // True when the note was stored in the open shoot; `from` is the review that received it.
    bool acceptFeedback(const DirectorReviewFeedback& note, const Uuid& shoot, const ReviewServer* from);
    void findShots(const std::string& query);
    void addSyncMedia(std::vector<Url> urls);
    void syncSound();
    void setSync(const SyncMatch& match);
    void exportSync(bool premiere, bool multicam);
    void exportPickups();
    void exportScriptCut();
    void productionIngestCompleted();
    // One clip of the open shoot, by id; nothing happens for a clip not there. A result that lands
    // after the shoot changed merges only the fields it owns into the clip as it is then.
    // The roll's takes, rate, sound alerts and hum, measured off the UI thread.
    void analyzeRoll(const Uuid& clipID);
    // The roll's takes as a stacked timeline in a folder the user chooses.
    void exportSplitTimeline(const Uuid& clipID);
    // The built-in look the camera metadata names, or none.
    void detectLook(const Uuid& clipID);
    // A decoded movie taken as the clip's companion once it matches the clip frame for frame.
    void attachCompanion(const Uuid& clipID, const std::filesystem::path& movie);
    // Only the slate changes.
    void saveSlate(const Uuid& clipID, CameraSlate slate);
    // The slate read again from the picture; `stored` runs once a slate found was stored.
    void readSlateAgain(const Uuid& clipID, std::function<void()> stored = {});
    // Sends the clip's daily to a Frame.io folder. `takeToken` fills in the access token once the
    // inputs are good; the upload alone keeps it and overwrites it when done. Nothing when refused;
    // cancelling the handle stops the upload.
    std::shared_ptr<TaskHandle> uploadDaily(const Uuid& clipID, const std::optional<Uuid>& account,
                                            const std::optional<Uuid>& folder,
                                            const std::function<void(std::string& token)>& takeToken);
    // A rough-cut plan of the open shoot built off the UI thread; `done` gets it, or the sentence of
    // its failure, on the UI thread unless the handle was cancelled first. Nothing while busy.
    std::shared_ptr<TaskHandle> buildRoughCut(const RoughSettings& settings,
                                              std::function<void(Outcome<RoughPlan>)> done);
    // A plan's timeline files in a folder the user chooses, or the sentence of the failure; nothing
    // when no folder was chosen.
    std::optional<Outcome<std::vector<Url>>> exportRoughCut(const RoughPlan& plan,
                                                            const NLEExportOptions& options);
    // Hand-off
    void exportToNLE(bool openImmediately);
    // The first file of the last export in the editor of the target chosen now: the one editor this
    // build can start, DaVinci Resolve, reads every project kind an export writes.
    void openLastExportInEditor();
    // Every file of the last export shown in the file manager.
    void revealLastExport();
    // The files shown in the file manager. The answer may come seconds later; when no file manager
    // showed them, then, one notice names the first that failed and where it is.
    void revealInFileManager(const std::vector<std::filesystem::path>& files);
    void revealInFileManager(const std::filesystem::path& file) { revealInFileManager(std::vector{file}); }
    void generatePDFReport();
    void openShootFromCatalog(const Uuid& id);
    // End of desk actions

    // Offload actions ------------------------------------------------------------------------
    // Card queue and destinations.
    void addCardFolder(const std::filesystem::path& folder);
    void removeCardFolder(const std::filesystem::path& folder);
    void chooseCardPanel();
    void chooseDestinationPanel(bool isBackup);
    // Check before copying, presets and the catalog archive.
    std::string offloadName() const;
    void checkBeforeCopying();
    void savePreset(const std::string& name);
    void applyPreset(const ShootPreset& preset);
    void manageArchive(bool restore);
    // Offload, resume, in-place analysis, the demo shoot and the stop.
    void startOffloadAndAnalyze();
    void cancelPipeline();
    // Why a destination folder is not ready now, in words, or nothing when it is: the mark the last
    // start or run left, else its last judgement (destinationStates). No file system is read here.
    std::optional<std::string> destinationProblem(const std::filesystem::path& folder) const;
    // Whether the folder has a judgement yet: one chosen a moment ago is being judged.
    bool destinationJudged(const std::filesystem::path& folder) const;
    // Judges the chosen destination folders again, off the UI thread: a folder that is not there,
    // a drive that is read-only or not writable, or a folder other than the one the running
    // offload or an interrupted one recorded (the empty mount point an unplugged drive leaves).
    // Asked whenever the folders, the interrupted offloads or the mounted volumes change, and when
    // a run ends. A drive found ready again loses the mark a start or run left on it, unless it
    // stopped answering.
    void judgeDestinations();
    // Whether a judgement is still under way.
    bool judgingDestinations() const noexcept { return destinationJudgements_ > 0; }
    void resume(const OffloadJob& job);
    // Lists the interrupted offloads again off the UI thread, as the page comes back into view:
    // what the user did since (a roll folder put back, a drive reconnected) clears what it waited
    // for. Nothing while a run or other work is under way, which lists them as it ends; a result
    // that another listing or a run overtook is dropped.
    void listInterruptedJobsAgain();
    // Each ends a listed job once the user agrees (OffloadJob::end), off the window's thread: a
    // damaged journal or a kept finish by its folder, or a job that could still be resumed. The
    // copies stay on the drives; a roll that keeps the job's hidden marker is said. Judged again
    // first: one found cleared since it was listed is said so instead.
    void discardDamagedJob(const std::filesystem::path& folder);
    void discardInterruptedJob(const OffloadJob& job);
    void analyzeFirstCardInPlace();
    void runInPlaceAnalysis(const std::filesystem::path& folder, const std::string& name);
    void loadInteractiveDemoShoot();
    // Existing copies, deferred analysis and card details.
    void verifyExistingCopy();
    void repairRoll();
    void relinkMedia(const Uuid& shootID);
    void analyzePending();
    void showCardDetails(const Uuid& shootID);

private:
    bool confirm(const std::string& title, const std::string& message, const std::string& action);
    std::optional<std::filesystem::path> pickFolder(const std::string& prompt, bool canCreateFolders = false);
    // `job`, when resuming: each destination must still be the folder it started with.
    bool confirmDestinations(const std::filesystem::path& primary, const std::optional<std::filesystem::path>& backup,
                             const OffloadJob* job = nullptr);
    // Takes the check mark from a destination folder, saying why.
    void markUnusable(const std::filesystem::path& destination, const std::string& reason);
    // A check or action of the window that failed on a drive whose mount is left behind (its FUSE
    // driver died, its device vanished: `errnum`) marks at once the slot whose folder holds `path`
    // with the drive's reason, so that no slot stays ready beside the sentence that says otherwise;
    // where no slot holds it, the slots judge their drives again. Nothing for any other failure.
    void markDriveLeftBehind(const std::optional<int>& errnum, const std::optional<std::filesystem::path>& path);
    void markDriveLeftBehind(const std::exception& error);
    void launch(const OffloadJob& job);
    // Every run begins and ends here: the stop state goes with it.
    void beginRun(RunKind kind);
    void endRun();
    void openInEditor(const Url& project, NLETarget target);
    IngestRelays ingestRelays(bool withCards);
    std::shared_ptr<OffloadActivity> beginKeepAwake();
    void installIngestedShoot(const ShootSession& shoot);
    void finishInPlaceOrDemo(const ShootSession& shoot, bool demo);
    void invalidateCatalogCopy(const Url& roll, const std::optional<std::set<std::string>>& damaged,
                               const std::string& reason);
    // Ends the journal in `folder` and lists the interrupted jobs again; `copiedNothing`: its run
    // copied no file to the drives, so the banner speaks of no copies.
    void endJournal(const std::filesystem::path& folder, bool copiedNothing);
    // The resumable and the damaged journals found in the storage folder.
    void showInterruptedJobs(OffloadJob::PendingJobs found);
    // A survey off the UI thread; `then` runs on the UI thread once it is shown, or at once when
    // no survey can run now.
    void surveyInterruptedJobs(std::function<void(OrvaneViewModel&)> then);
    // True when `folder`, a listed journal, was just judged again and is still listed; otherwise
    // judges it again and runs `retry` once it is still listed, or says it is cleared.
    bool judgedAgain(const std::filesystem::path& folder, std::function<void(OrvaneViewModel&)> retry);
    // The verdicts a kept finish withdrew for rolls a survey has since cleared lose the step that
    // no longer applies; the cards stay unsafe.
    void rewordClearedRolls(const std::vector<std::filesystem::path>& cleared);
    // The same for `rolls`, with `reason`: only a verdict a kept finish withdrew is reworded.
    void rewordKeptFinishes(const std::vector<std::filesystem::path>& rolls, const std::string& reason);
    // Each roll a kept finish found lacking withdraws its card's verdict in every catalogued shoot,
    // with the sentence listed; a shoot already saying so is not saved again. A failure is said.
    void withdrawLackingRolls(const std::vector<OffloadJob::DamagedJournal>& listed);
    // Applies `change` to every catalogued shoot it changes and saves it; the open shoot is
    // changed as it stands now, not as last saved. Throws the first failed save; a shoot that
    // cannot be read is passed over and named in the error message.
    void changeCatalogShoots(const std::function<bool(ShootSession&)>& change);
    void repairChecked(const std::filesystem::path& roll, const std::filesystem::path& source,
                       const ASCMHLWriter::VerificationReport& report, std::shared_ptr<OffloadActivity> activity);
    // End of offload actions ------------------------------------------------------------------


private:
    // Selection and cull edits
    struct EditDelta;
    template <typename Change>
    void editClip(const Uuid& clipID, const char* name, Change change);
    void finishEdit(const ShootSession& earlier, std::uint64_t earlierRevision, const std::string& name);
    void registerReversal(std::shared_ptr<const EditDelta> delta);
    void persistSessionAsync();
    void endTrimDrag();
    std::uint64_t trimStartRevision_ = 0;
    // Names the content of the open shoot: a write of a different shoot takes a new number, an equal
    // one keeps it, an undo brings back the number of the shoot it restores. Undo steps test it.
    std::uint64_t sessionRevision_ = 0;
    std::uint64_t lastRevision_ = 0;
    // End of selection and cull edits

    // Desk actions
    std::uint64_t shotSearchGeneration_ = 0;
    // An empty shoot when the board is gone, or cannot be read (the error message then says so).
    ShootSession boardForEdit(const Uuid& boardID);
    // A stored shoot for a desk action; a shoot that cannot be read gives nothing and its sentence,
    // naming it, in the error message.
    std::optional<ShootSession> openStoredShoot(const Uuid& id);
    // End of desk actions

    template <typename T>
    void store(Field field, T& member, T value) {
        member = std::move(value);
        notify(field);
    }
    void notify(Field field);
    bool writeSetting(Field field, const SettingsStore::Value& value);
    void startBackground(std::function<void(std::function<void(std::function<void(OrvaneViewModel&)>)>)> job);

    Environment environment_;
    BackgroundWork work_;
    Lifetime<OrvaneViewModel> alive_;
    std::vector<std::pair<int, std::function<void(Field)>>> observers_;
    // The latest destination judgement asked for, and how many are under way.
    std::uint64_t destinationGeneration_ = 0;
    int destinationJudgements_ = 0;
    // The journal of the offload or resume running now: its folders are judged against what it
    // recorded, as the drive under a running copy can go as well.
    std::optional<OffloadJob> runningJob_;
    // Held by a survey off the UI thread and by an offload run: a survey completes finishes and
    // removes empty job folders, which a run must not meet half-way.
    std::shared_ptr<std::mutex> journals_ = std::make_shared<std::mutex>();
    // Listings shown so far: a survey overtaken by another is dropped.
    std::uint64_t listings_ = 0;
    bool surveying_ = false;
    bool surveyAgain_ = false;
    std::vector<std::function<void(OrvaneViewModel&)>> afterSurvey_;
    // The listed journal just judged again, while the action asked on it goes on.
    std::optional<std::filesystem::path> judgedFolder_;
    int nextObserver_ = 0;

#define ORVANE_MEMBER(name, Type, initial) Type name##_{initial};
#define ORVANE_OBSERVABLE_MEMBER(name, setter, Type, initial) Type name##_{initial};
    ORVANE_CONTROLLER_FIELDS(ORVANE_OBSERVABLE_MEMBER, ORVANE_MEMBER, ORVANE_NOTHING)
#undef ORVANE_MEMBER
#undef ORVANE_OBSERVABLE_MEMBER
#undef ORVANE_NOTHING
};

}  // namespace orvane::app
