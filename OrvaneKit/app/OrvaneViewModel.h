#pragma once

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
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::NLEProjectExporter {
struct NLEExportResult;
}

namespace orvane::app {

// Every stored field of the controller, in declaration order; observers are told which one changed.
enum class Field {
    activeTab = 1, session, deskPage, boardID, board, availableBoards, boardClips, shotHits, reviewURL, reviewServer,
    searchTask, searchingShots, dailyFormat, burnTimecode, autoPrepare, selectedClipID, selectedTakeGroupID,
    shootName, queuedCardURLs, primaryDestinationURL, backupDestinationURL, writeASCMHL, verifyReadBack,
    enableOnDeviceSpeech, analyzeDuringCopy, transcriptLocale, interruptedJobs, displayedJobID, liveCards,
    workflowReport, backgroundOperation, speechLocales, isRunningPipeline, telemetry, liveStreamClips,
    statusBanner, errorMessage, activeBinFilter, showBestTakesOnly, hideGarbage, cullSearchText, nleTarget,
    nleOptions, lastExportResult, lastPDFReportURL, catalogQuery, catalogBinFilter, catalogBestOnly,
    catalogShoots, catalogHits, speechAuthStatus, activeTask, cancelToken, catalog, editUndoManager, trimStart,
    presets, appliedPreset, keepAwake, damagedJobs
};
inline constexpr int fieldCount = 60;
static_assert(static_cast<int>(Field::damagedJobs) == fieldCount);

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

#define ORVANE_PLAIN_OBSERVABLE_FIELDS(X)                                                   \
    X(activeTab, setActiveTab, WorkspaceTab)                                                \
    X(deskPage, setDeskPage, DeskPage)                                                      \
    X(boardID, setBoardID, std::optional<Uuid>)                                             \
    X(board, setBoard, std::optional<ShootSession>)                                         \
    X(availableBoards, setAvailableBoards, std::set<Uuid>)                                  \
    X(boardClips, setBoardClips, std::vector<VideoClip>)                                    \
    X(shotHits, setShotHits, std::vector<ShotHit>)                                          \
    X(reviewURL, setReviewURL, std::optional<Url>)                                          \
    X(reviewServer, setReviewServer, std::shared_ptr<ReviewServer>)                         \
    X(searchingShots, setSearchingShots, bool)                                              \
    X(selectedClipID, setSelectedClipID, std::optional<Uuid>)                               \
    X(selectedTakeGroupID, setSelectedTakeGroupID, std::optional<Uuid>)                     \
    X(shootName, setShootName, std::string)                                                 \
    X(queuedCardURLs, setQueuedCardURLs, std::vector<Url>)                                  \
    X(primaryDestinationURL, setPrimaryDestinationURL, std::optional<Url>)                  \
    X(backupDestinationURL, setBackupDestinationURL, std::optional<Url>)                    \
    X(writeASCMHL, setWriteASCMHL, bool)                                                    \
    X(verifyReadBack, setVerifyReadBack, bool)                                              \
    X(enableOnDeviceSpeech, setEnableOnDeviceSpeech, bool)                                  \
    X(analyzeDuringCopy, setAnalyzeDuringCopy, bool)                                        \
    X(transcriptLocale, setTranscriptLocale, std::string)                                   \
    X(interruptedJobs, setInterruptedJobs, std::vector<OffloadJob>)                         \
    X(damagedJobs, setDamagedJobs, std::vector<OffloadJob::DamagedJournal>)                 \
    X(displayedJobID, setDisplayedJobID, std::optional<Uuid>)                               \
    X(liveCards, setLiveCards, std::vector<CardVerification>)                               \
    X(workflowReport, setWorkflowReport, std::optional<WorkflowReport>)                     \
    X(backgroundOperation, setBackgroundOperation, std::optional<std::string>)              \
    X(isRunningPipeline, setIsRunningPipeline, bool)                                        \
    X(telemetry, setTelemetry, std::optional<IngestTelemetry>)                              \
    X(liveStreamClips, setLiveStreamClips, std::vector<VideoClip>)                          \
    X(statusBanner, setStatusBanner, std::optional<std::string>)                            \
    X(errorMessage, setErrorMessage, std::optional<std::string>)                            \
    X(activeBinFilter, setActiveBinFilter, std::optional<ShotBin>)                          \
    X(showBestTakesOnly, setShowBestTakesOnly, bool)                                        \
    X(hideGarbage, setHideGarbage, bool)                                                    \
    X(cullSearchText, setCullSearchText, std::string)                                       \
    X(nleTarget, setNleTarget, NLETarget)                                                   \
    X(nleOptions, setNleOptions, NLEExportOptions)                                          \
    X(lastExportResult, setLastExportResult, std::shared_ptr<const NLEProjectExporter::NLEExportResult>)                \
    X(lastPDFReportURL, setLastPDFReportURL, std::optional<Url>)                            \
    X(catalogQuery, setCatalogQuery, std::string)                                           \
    X(catalogBinFilter, setCatalogBinFilter, std::optional<ShotBin>)                        \
    X(catalogBestOnly, setCatalogBestOnly, bool)                                            \
    X(catalogShoots, setCatalogShoots, std::vector<CatalogShootSummary>)                    \
    X(catalogHits, setCatalogHits, std::vector<CatalogClipHit>)                             \
    X(speechAuthStatus, setSpeechAuthStatus, SpeechAuthorization)                           \
    X(presets, setPresets, std::vector<ShootPreset>)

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

#define ORVANE_DECLARE_ACCESSORS(name, setter, Type) \
    const Type& name() const noexcept { return name##_; } \
    void setter(Type value) { store(Field::name, name##_, std::move(value)); }
    ORVANE_PLAIN_OBSERVABLE_FIELDS(ORVANE_DECLARE_ACCESSORS)
#undef ORVANE_DECLARE_ACCESSORS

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
    std::shared_ptr<TaskHandle> searchTask;
    std::shared_ptr<TaskHandle> activeTask;
    AtomicCancelFlag& cancelToken() noexcept { return *cancelToken_; }
    ShootCatalog& catalog() const noexcept { return environment_.catalog; }
    std::weak_ptr<UndoManager> editUndoManager;
    std::optional<ShootPreset> appliedPreset;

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
    bool saveProduction(const ShootSession& shoot);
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
    // Hand-off
    void exportToNLE(bool openImmediately);
    // The first file of the last export in the editor of the target chosen now: the one editor this
    // build can start, DaVinci Resolve, reads every project kind an export writes.
    void openLastExportInEditor();
    // Every file of the last export shown in the file manager.
    void revealLastExport();
    void generatePDFReport();
    void openShootFromCatalog(const Uuid& id);
    // End of desk actions

    // Offload actions ------------------------------------------------------------------------
    // Card queue and destinations.
    void addCardFolder(const Url& folder);
    void removeCardFolder(const Url& folder);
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
    void resume(const OffloadJob& job);
    // Removes a damaged journal once the user agrees; the rolls it left stay on the drives.
    void discardDamagedJob(const std::filesystem::path& folder);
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
    bool confirmDestinations(const Url& primary, const std::optional<Url>& backup);
    void launch(const OffloadJob& job);
    void openInEditor(const Url& project, NLETarget target);
    IngestRelays ingestRelays(bool withCards);
    std::shared_ptr<OffloadActivity> beginKeepAwake();
    void installIngestedShoot(const ShootSession& shoot);
    void finishInPlaceOrDemo(const ShootSession& shoot, bool demo);
    void invalidateCatalogCopy(const Url& roll, const std::optional<std::set<std::string>>& damaged,
                               const std::string& reason);
    // The resumable and the damaged journals found in the storage folder.
    void showInterruptedJobs(OffloadJob::PendingJobs found);
    // Applies `change` to every catalogued shoot it changes and saves it; the open shoot is
    // changed as it stands now, not as last saved. Throws the first failed save.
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
    std::optional<ShootSession> trimStart_;
    std::uint64_t trimStartRevision_ = 0;
    // Names the content of the open shoot: a write of a different shoot takes a new number, an equal
    // one keeps it, an undo brings back the number of the shoot it restores. Undo steps test it.
    std::uint64_t sessionRevision_ = 0;
    std::uint64_t lastRevision_ = 0;
    // End of selection and cull edits

    // Desk actions
    std::uint64_t shotSearchGeneration_ = 0;
    ShootSession boardForEdit(const Uuid& boardID);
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
    int nextObserver_ = 0;

    ShootSession session_;
    std::string dailyFormat_;
    bool burnTimecode_ = false;
    bool autoPrepare_ = false;
    bool keepAwake_ = true;
    std::vector<std::string> speechLocales_;
    std::shared_ptr<AtomicCancelFlag> cancelToken_ = std::make_shared<AtomicCancelFlag>();

    WorkspaceTab activeTab_ = WorkspaceTab::offload;
    DeskPage deskPage_ = DeskPage::coverage;
    std::optional<Uuid> boardID_;
    std::optional<ShootSession> board_;
    std::set<Uuid> availableBoards_;
    std::vector<VideoClip> boardClips_;
    std::vector<ShotHit> shotHits_;
    std::optional<Url> reviewURL_;
    std::shared_ptr<ReviewServer> reviewServer_;
    bool searchingShots_ = false;
    std::optional<Uuid> selectedClipID_;
    std::optional<Uuid> selectedTakeGroupID_;
    std::string shootName_;
    std::vector<Url> queuedCardURLs_;
    std::optional<Url> primaryDestinationURL_;
    std::optional<Url> backupDestinationURL_;
    bool writeASCMHL_ = true;
    bool verifyReadBack_ = true;
    bool enableOnDeviceSpeech_ = true;
    bool analyzeDuringCopy_ = true;
    std::string transcriptLocale_ = "en-US";
    std::vector<OffloadJob> interruptedJobs_;
    // Journals that cannot be resumed, each with the sentence that says why, beside the resumable ones.
    std::vector<OffloadJob::DamagedJournal> damagedJobs_;
    std::optional<Uuid> displayedJobID_;
    std::vector<CardVerification> liveCards_;
    std::optional<WorkflowReport> workflowReport_;
    std::optional<std::string> backgroundOperation_;
    bool isRunningPipeline_ = false;
    std::optional<IngestTelemetry> telemetry_;
    std::vector<VideoClip> liveStreamClips_;
    std::optional<std::string> statusBanner_;
    std::optional<std::string> errorMessage_;
    std::optional<ShotBin> activeBinFilter_;
    bool showBestTakesOnly_ = false;
    bool hideGarbage_ = false;
    std::string cullSearchText_;
    NLETarget nleTarget_ = NLETarget::davinciResolve;
    NLEExportOptions nleOptions_{};
    std::shared_ptr<const NLEProjectExporter::NLEExportResult> lastExportResult_;
    std::optional<Url> lastPDFReportURL_;
    std::string catalogQuery_;
    std::optional<ShotBin> catalogBinFilter_;
    bool catalogBestOnly_ = false;
    std::vector<CatalogShootSummary> catalogShoots_;
    std::vector<CatalogClipHit> catalogHits_;
    SpeechAuthorization speechAuthStatus_ = SpeechAuthorization::notDetermined;
    std::vector<ShootPreset> presets_;
};

}  // namespace orvane::app
