// The runs of the ingest pipeline: a confirmed offload, its resume, the in-place analysis, the demo
// shoot, and the stop.

#include "app/ActionSupport.h"
#include "app/OrvaneViewModel.h"
#include "catalog/ShootCatalog.h"
#include "offload/MountedVolume.h"
#include "offload/OffloadActivity.h"
#include "offload/OffloadErrors.h"
#include "platform/core/FileUrl.h"
#include "platform/fs/FileAccess.h"
#include "platform/fs/PathContainment.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <utility>

#include <stdlib.h>

namespace orvane::app {

namespace {

// Keep-awake through the desktop port; without one, or when it refuses, no hold is taken and the
// run goes on.
class DesktopInhibitor final : public SleepInhibitor {
public:
    explicit DesktopInhibitor(Desktop* desktop) : desktop_(desktop) {}
    Token begin(const std::string& reason) override {
        const auto token = desktop_ ? desktop_->beginKeepAwake(reason) : std::nullopt;
        if (!token) throw Error::failure("The machine cannot be kept awake.");
        return static_cast<Token>(*token);
    }
    void end(Token token) noexcept override {
        if (desktop_) desktop_->endKeepAwake(static_cast<Desktop::SleepToken>(token));
    }

private:
    Desktop* desktop_;
};

// The newest progress record not yet shown: a pipeline that reports per chunk posts at most one
// UI-thread call at a time, and the screen shows the latest record.
struct TelemetryMailbox {
    std::mutex mutex;
    std::optional<IngestTelemetry> pending;
    bool posted = false;
};

std::string count(std::size_t n) { return std::to_string(n); }

// The last telemetry of a run says how the run ended, not the stage it was in when it did.
void showOutcome(OrvaneViewModel& model, std::string outcome, RunEnding ending) {
    model.setRunEnding(ending);
    if (!model.telemetry()) return;
    IngestTelemetry last = *model.telemetry();
    last.stage = std::move(outcome);
    model.setTelemetry(std::move(last));
}

// The error number of a destination folder whose drive's mount is left behind (its FUSE driver
// died, its device vanished), or 0. The kernel may answer stat(2) of a FUSE mount from its cache for
// a moment after the driver died: opening the folder asks the drive itself.
int leftBehindAt(const std::filesystem::path& folder) {
    int errnum = 0;
    if (FileSystem::entryKind(folder.string(), &errnum) == FileSystem::EntryKind::folder)
        errnum = FileSystem::openingError(folder.string());
    return OffloadErrors::saysMountLeftBehind(errnum) ? errnum : 0;
}

// Why a destination folder is not ready, read from the file system: off the UI thread.
std::optional<std::string> judgeDestination(const std::filesystem::path& folder, const std::optional<OffloadJob>& running,
                                            const std::vector<OffloadJob>& jobs, const ShootPreset::Environment& drives) {
    // A mount its driver or device left behind fails every call until it is unmounted: the drive's
    // reason gives that step.
    if (const int errnum = leftBehindAt(folder)) return OffloadErrors::driveReason(errnum);
    const auto kind = FileSystem::entryKind(folder.string());
    // The drive under a running offload may go while it copies: its empty mount point, or any other
    // folder at its path, would read as ready on whatever disk holds it.
    if (running && (running->primary == folder || running->backup == folder))
        if (const auto check = running->checkFolder(folder, drives.roots); !check.isOriginal())
            return check.isOnItsDrive() ? check.reason : OffloadErrors::driveReason(check.errnum);
    if (!kind || *kind != FileSystem::EntryKind::folder) {
        // Moved on its drive, which is connected: asking for the drive would not help.
        for (const OffloadJob& job : jobs)
            if (job.primary == folder || job.backup == folder)
                if (const auto check = job.checkFolder(folder, drives.roots); check.isOnItsDrive())
                    return check.reason;
        return "the destination is not connected";
    }
    // Each folder an interrupted offload names, its primary or its backup, is ready only while it
    // is the very folder it recorded.
    for (const OffloadJob& job : jobs)
        if (job.primary == folder || job.backup == folder)
            if (const auto check = job.checkFolder(folder, drives.roots); !check.isOriginal()) return check.reason;
    const auto volume = MountedVolume::of(folder, drives.roots);
    if (!volume) return "the destination is not connected";
    if (volume->isReadOnly) return "the destination is read-only";
    const bool writable = drives.isWritable ? drives.isWritable(folder) : FileSystem::isWritable(folder.string());
    if (!writable) return "the destination is not writable";
    return std::nullopt;
}

// What a roll lacks, when the finish of job `id` kept its journal for one.
std::optional<std::string> lackingRollOf(const std::vector<OffloadJob::DamagedJournal>& listed, const Uuid& id) {
    for (const auto& journal : listed)
        if (journal.kind == OffloadJob::DamagedJournal::Kind::rollLacking && journal.folder.filename() == id.text())
            return journal.sentence;
    return std::nullopt;
}

// What a run's page shows of the last results, apart from the shoot.
struct ShownResults {
    std::optional<Uuid> displayedJobID;
    std::vector<CardVerification> liveCards;
    std::optional<IngestTelemetry> telemetry;
    std::optional<RunEnding> runEnding;
    std::vector<VideoClip> liveStreamClips;
};

// Whether a run that failed did so before it copied anything: no card verified, no clip landed, no
// byte counted. A resume refused at once (a roll folder gone, a journal that cannot be taken) is one.
bool refusedAtOnce(const OrvaneViewModel& model) {
    const auto& telemetry = model.telemetry();
    return model.liveCards().empty() && model.liveStreamClips().empty() &&
           (!telemetry || (telemetry->filesCopied == 0 && telemetry->bytesCopied == 0));
}

}  // namespace

std::shared_ptr<OffloadActivity> OrvaneViewModel::beginKeepAwake() {
    auto activity = std::make_shared<OffloadActivity>(std::make_shared<DesktopInhibitor>(environment_.desktop));
    if (keepAwake_) (void)activity->begin();  // a hold that cannot be taken never stops the work
    return activity;
}

IngestRelays OrvaneViewModel::ingestRelays(bool withCards) {
    const auto alive = alive_.watch();
    auto ui = work_.poster();
    IngestRelays relays;
    if (withCards)
        relays.onCardVerified = [alive, ui](const CardVerification& card) {
            ui([alive, card] {
                if (auto* const model = alive.get()) {
                    auto cards = model->liveCards();
                    cards.push_back(card);
                    model->setLiveCards(std::move(cards));
                }
            });
        };
    relays.onClipReady = [alive, ui](const VideoClip& clip) {
        ui([alive, clip] {
            if (auto* const model = alive.get()) {
                auto clips = model->liveStreamClips();
                clips.insert(clips.begin(), clip);
                model->setLiveStreamClips(std::move(clips));
            }
        });
    };
    relays.onDestinationUnusable = [alive, ui](const std::filesystem::path& destination, const std::string& reason) {
        ui([alive, destination, reason] {
            if (auto* const model = alive.get()) model->markUnusable(destination, reason);
        });
    };
    auto mailbox = std::make_shared<TelemetryMailbox>();
    relays.onTelemetry = [alive, ui, mailbox](const IngestTelemetry& telemetry) {
        {
            std::lock_guard lock(mailbox->mutex);
            mailbox->pending = telemetry;
            if (mailbox->posted) return;
            mailbox->posted = true;
        }
        ui([alive, mailbox] {
            std::optional<IngestTelemetry> newest;
            {
                std::lock_guard lock(mailbox->mutex);
                newest = std::move(mailbox->pending);
                mailbox->pending.reset();
                mailbox->posted = false;
            }
            auto* const model = alive.get();
            if (!model || !newest) return;
            // A failure is said as soon as it is known, while the clips already copied are still analysed.
            if (!newest->failure.empty() && model->errorMessage() != newest->failure) model->setErrorMessage(newest->failure);
            model->setTelemetry(std::move(*newest));
        });
    };
    relays.isCancelled = [flag = cancelToken_] { return flag->isSet(); };
    return relays;
}

bool OrvaneViewModel::confirmDestinations(const std::filesystem::path& primary,
                                          const std::optional<std::filesystem::path>& backup, const OffloadJob* job) {
    std::vector<std::pair<std::string, std::filesystem::path>> entries{{"Primary", primary}};
    if (backup) entries.emplace_back("Backup", *backup);
    const auto& drives = environment_.engines.drives;
    std::string lines;
    for (const auto& [label, folder] : entries) {
        const std::string lower = label == "Primary" ? "primary" : "backup";
        // A drive whose mount is left behind answers nothing else, whatever the kernel's cache
        // still says of the folder: its reason, with the step that brings it back, comes first.
        if (const int errnum = leftBehindAt(folder)) {
            markUnusable(folder, OffloadErrors::driveReason(errnum));
            throw OffloadErrors::unreadableDestination(lower, errnum, folder);
        }
        // Throws the sentence asking for the drive: the one the job started with, when resuming and
        // that drive is what is missing.
        const auto reconnect = [&](bool jobsDrive) {
            const std::string reason = jobsDrive ? OffloadJob::sentenceOf(OffloadJob::FolderState::notConnected)
                                                 : std::string("the destination is not connected");
            markUnusable(folder, reason);
            throw Error::failure("Reconnect the " + lower + " destination at " + folder.string() +
                                 (jobsDrive ? ": " + reason + " there." : std::string(".")));
        };
        // Moved, renamed or removed on its drive, which is connected, or another folder put at its
        // path there: named with the step that puts it back.
        if (job)
            if (const OffloadJob::FolderCheck check = job->checkFolder(folder, drives.roots); check.isOnItsDrive()) {
                const auto recorded = folder == job->primary ? job->recordedPrimary() : job->recordedBackup();
                if (auto moved = OffloadJob::destinationOutOfPlace(folder, recorded, drives.roots)) {
                    markUnusable(folder, check.reason);
                    throw *moved;
                }
            }
        int errnum = 0;
        const auto kind = FileSystem::entryKind(folder.string(), &errnum);
        if (!kind) {
            // The system's words alone ("No such file or directory") would name no drive.
            if (errnum == ENOENT || errnum == ENOTDIR) reconnect(job != nullptr);
            // A mount its driver or device left behind comes back only once unmounted: the drive's
            // reason says so.
            markUnusable(folder, OffloadErrors::saysMountLeftBehind(errnum) ? OffloadErrors::driveReason(errnum)
                                                                           : "the destination is not connected");
            throw OffloadErrors::unreadableDestination(lower, errnum, folder);
        }
        // The folder at the path may be another one: the mount point an unplugged drive left behind.
        if (job) {
            const OffloadJob::FolderCheck check = job->checkFolder(folder, drives.roots);
            if (check.state == OffloadJob::FolderState::notConnected) reconnect(true);
            if (!check.isOriginal()) {
                markUnusable(folder, check.reason);
                throw Error::failure("The " + lower + " destination at " + folder.string() + " cannot be used: " +
                                     check.reason + ".");
            }
        }
        const bool writable = drives.isWritable ? drives.isWritable(folder) : FileSystem::isWritable(folder.string());
        const auto volume = MountedVolume::of(folder, drives.roots);
        if (*kind != FileSystem::EntryKind::folder || !volume) reconnect(false);
        // A write-protected drive is connected: reconnecting it would change nothing.
        if (volume->isReadOnly) {
            markUnusable(folder, "the destination is read-only");
            throw Error::failure("The " + lower + " destination at " + folder.string() +
                                 " is read-only. Make the drive writable or choose another destination.");
        }
        if (!writable) {
            markUnusable(folder, "the destination is not writable");
            throw Error::failure("The " + lower + " destination at " + folder.string() +
                                 " is not writable. Check its permissions or choose another destination.");
        }
        if (!lines.empty()) lines += "\n";
        lines += label + ": " + volume->name + " · " + folder.string();
    }
    return confirm("Use these connected destinations?", lines, "Continue Offload");
}

std::optional<std::string> OrvaneViewModel::destinationProblem(const std::filesystem::path& folder) const {
    if (const auto mark = unusableDestinations_.find(folder); mark != unusableDestinations_.end()) return mark->second;
    if (const auto judged = destinationStates_.find(folder); judged != destinationStates_.end()) return judged->second;
    return std::nullopt;
}

bool OrvaneViewModel::destinationJudged(const std::filesystem::path& folder) const {
    return unusableDestinations_.contains(folder) || destinationStates_.contains(folder);
}

void OrvaneViewModel::judgeDestinations() {
    std::vector<std::filesystem::path> folders;
    if (primaryDestinationURL_) folders.push_back(*primaryDestinationURL_);
    if (backupDestinationURL_ && backupDestinationURL_ != primaryDestinationURL_) folders.push_back(*backupDestinationURL_);
    const std::uint64_t generation = ++destinationGeneration_;
    ++destinationJudgements_;
    runInBackground<DestinationStates>(
        [folders, running = runningJob_, jobs = interruptedJobs_, drives = environment_.engines.drives] {
            DestinationStates states;
            for (const auto& folder : folders) states[folder] = judgeDestination(folder, running, jobs, drives);
            return states;
        },
        [generation, marks = unusableDestinations_](OrvaneViewModel& model, DestinationStates states) {
            --model.destinationJudgements_;
            if (generation != model.destinationGeneration_) return;
            // A drive found ready again loses the mark it was given while it was gone, as long as
            // no run marked it since this judgement began; one that stopped answering keeps it.
            auto kept = model.unusableDestinations_;
            for (const auto& [folder, problem] : states) {
                const auto mark = kept.find(folder);
                const auto before = marks.find(folder);
                if (!problem && mark != kept.end() && before != marks.end() && before->second == mark->second &&
                    mark->second != OffloadErrors::driveReason(EIO))
                    kept.erase(mark);
            }
            if (kept != model.unusableDestinations_) model.setUnusableDestinations(std::move(kept));
            if (states != model.destinationStates_) model.setDestinationStates(std::move(states));
        });
}

void OrvaneViewModel::markUnusable(const std::filesystem::path& destination, const std::string& reason) {
    auto marks = unusableDestinations_;
    marks[destination] = reason;
    setUnusableDestinations(std::move(marks));
}

void OrvaneViewModel::markDriveLeftBehind(const std::optional<int>& errnum, const std::optional<std::filesystem::path>& path) {
    if (!errnum || !OffloadErrors::saysMountLeftBehind(*errnum)) return;
    using FileSystem::Containment;
    // The deepest destination that holds what failed, should one lie inside the other.
    std::optional<std::filesystem::path> found;
    if (path)
        for (const auto& destination : {primaryDestinationURL_, backupDestinationURL_}) {
            if (!destination || !FileSystem::isWithin(*path, *destination, Containment::sameOrInside)) continue;
            if (!found || FileSystem::isWithin(*destination, *found, Containment::inside)) found = *destination;
        }
    if (!found) return judgeDestinations();
    const std::string reason = OffloadErrors::driveReason(*errnum);
    if (const auto mark = unusableDestinations_.find(*found); mark == unusableDestinations_.end() || mark->second != reason)
        markUnusable(*found, reason);
}

void OrvaneViewModel::markDriveLeftBehind(const std::exception& error) {
    if (const auto* said = dynamic_cast<const Error*>(&error)) {
        std::optional<std::filesystem::path> path;
        if (said->path()) path = *said->path();
        markDriveLeftBehind(said->errnum(), path);
    }
}

void OrvaneViewModel::startOffloadAndAnalyze() {
    if (isRunningPipeline_ || backgroundOperation_) return;
    if (queuedCardURLs_.empty()) {
        setErrorMessage(std::string("Add at least one camera card or shoot folder first."));
        return;
    }
    if (!primaryDestinationURL_) {
        setErrorMessage(std::string("Choose a Primary SSD destination (or use 'Analyze Folder In-Place')."));
        return;
    }
    const auto& engines = environment_.engines;
    std::optional<OffloadJob> job;
    try {
        // Every destination is judged afresh.
        if (!unusableDestinations_.empty()) setUnusableDestinations({});
        if (appliedPreset_) {
            appliedPreset_->validateConnected(*primaryDestinationURL_, backupDestinationURL_, engines.drives);
        }
        if (!confirmDestinations(*primaryDestinationURL_, backupDestinationURL_)) return;
        // Identifies every folder, then writes "job.json" in a new job folder.
        job = engines.jobs->createJob({.name = offloadName(),
                                 .cards = queuedCardURLs_,
                                 .primary = *primaryDestinationURL_,
                                 .backup = backupDestinationURL_,
                                 .settings = {.writeASCMHL = writeASCMHL_,
                                              .verifyReadBack = verifyReadBack_,
                                              .enableOnDeviceSpeech = enableOnDeviceSpeech_,
                                              .transcriptLocale = transcriptLocale_,
                                              .analyzeDuringCopy = analyzeDuringCopy_},
                                 .storage = environment_.interruptedOffloadsFolder(),
                                 .roots = engines.drives.roots});
    } catch (const std::exception& error) {
        markDriveLeftBehind(error);
        setErrorMessage(std::string(error.what()));
        return;
    }
    launch(*job);
}

void OrvaneViewModel::launch(const OffloadJob& job) {
    // What the page showed before: a run refused before it copied anything leaves it as it was.
    ShownResults before{displayedJobID_, liveCards_, telemetry_, runEnding_, liveStreamClips_};
    setDisplayedJobID(job.id);
    setErrorMessage(std::nullopt);
    setStatusBanner(std::nullopt);
    runningJob_ = job;
    beginRun(RunKind::offload);
    setLiveStreamClips({});
    setLiveCards({});
    setTelemetry(std::nullopt);
    cancelToken_->clear();
    setActiveTask(std::make_shared<TaskHandle>());

    auto activity = beginKeepAwake();
    authorizeSpeechIfNeeded(job.settings.analyzeDuringCopy && job.settings.enableOnDeviceSpeech,
                            [this, job, activity, before = std::move(before)] {
        OrvaneViewModel& model = *this;
        // What the journal does not record comes from the settings of the moment.
        OffloadRun settings{.dailyFormat = IngestPipeline::dailyCodec(model.dailyFormat()),
                            .burnTimecode = model.burnTimecode(),
                            .catalog = &model.catalog(),
                            .thumbnailsDirectory = model.environment().thumbnailsFolder(),
                            .roots = model.environment().engines.drives.roots};
        const auto relays = model.ingestRelays(true);
        auto ingest = model.environment().engines.ingest;
        model.runInBackground<Outcome<ShootSession>>(
            [ingest, job, settings, relays, journals = model.journals_] {
                // A listing of the journals still under way may be completing a finish: the run waits for it.
                std::lock_guard listing(*journals);
                return attempt([&] { return ingest->runOffloadAndAnalyze(OffloadRun::of(job, settings), relays); });
            },
            [analyzed = job.settings.analyzeDuringCopy, id = job.id, activity, before](OrvaneViewModel& model,
                                                                                       Outcome<ShootSession> outcome) {
                const auto& engines = model.environment().engines;
                const std::filesystem::path storage = model.environment().interruptedOffloadsFolder();
                if (outcome.value) {
                    const ShootSession& shoot = *outcome.value;
                    model.installIngestedShoot(shoot);
                    model.refreshCatalog();
                    OffloadJob::PendingJobs found = engines.jobs->pendingJobs(storage, engines.drives.roots);
                    // A roll its finish found lacking keeps the journal: the run's end says what it
                    // lacks, never that the offload is complete.
                    if (const auto sentence = lackingRollOf(found.damaged, id)) {
                        showOutcome(model, analyzed ? "Offload & analysis finished · a roll was found incomplete"
                                                    : "Offload finished · a roll was found incomplete",
                                    RunEnding::failed);
                        model.endRun();
                        model.productionIngestCompleted();
                        model.setErrorMessage(*sentence);
                        model.showInterruptedJobs(std::move(found));
                        activity->finish();
                        return;
                    }
                    showOutcome(model, analyzed ? "Offload & analysis complete" : "Offload complete", RunEnding::succeeded);
                    model.endRun();
                    model.productionIngestCompleted();
                    if (analyzed)
                        model.setStatusBanner("Offloaded & analyzed " + count(shoot.clips.size()) + " clips (" +
                                              count(shoot.takeGroups.size()) + " Best-Take groups ranked, " +
                                              count(shoot.garbageClips().size()) + " garbage flagged).");
                    else
                        model.setStatusBanner("Offload complete. " + count(shoot.clips.size()) +
                                              " clips are ready for deferred analysis.");
                    model.showInterruptedJobs(std::move(found));
                } else if (!outcome.cancelled && refusedAtOnce(model)) {
                    // Refused before a file was copied: the page keeps the last results, and the
                    // refusal is said.
                    model.showInterruptedJobs(engines.jobs->pendingJobs(storage, engines.drives.roots));
                    model.setDisplayedJobID(before.displayedJobID);
                    model.setLiveCards(before.liveCards);
                    model.setLiveStreamClips(before.liveStreamClips);
                    model.setTelemetry(before.telemetry);
                    model.setRunEnding(before.runEnding);
                    model.endRun();
                    model.markDriveLeftBehind(outcome.errnum, outcome.path);
                    model.setErrorMessage(*outcome.error);
                } else {
                    model.showInterruptedJobs(engines.jobs->pendingJobs(storage, engines.drives.roots));
                    showOutcome(model, outcome.cancelled ? "Offload cancelled" : "Offload failed",
                                outcome.cancelled ? RunEnding::cancelled : RunEnding::failed);
                    model.endRun();
                    if (outcome.cancelled) {
                        model.showNotice("Offload cancelled.");
                    } else {
                        model.markDriveLeftBehind(outcome.errnum, outcome.path);
                        model.setErrorMessage(*outcome.error);
                    }
                }
                activity->finish();
            });
    });
}

void OrvaneViewModel::installIngestedShoot(const ShootSession& shoot) {
    setSession(shoot);
    setSelectedClipID(shoot.clips.empty() ? std::nullopt : std::optional(shoot.clips.front().id));
    setSelectedTakeGroupID(shoot.takeGroups.empty() ? std::nullopt : std::optional(shoot.takeGroups.front().id));
}

void OrvaneViewModel::cancelPipeline() {
    cancelToken_->set();
    if (activeTask_) activeTask_->cancel();
    // Answered at once: the run itself ends only once the work in hand has wound down. The demo
    // reads no stop flag, so nothing waits for a stop there.
    if (isRunningPipeline_ && runKind_ != RunKind::demo && !stopRequested_) setStopRequested(true);
}

void OrvaneViewModel::beginRun(RunKind kind) {
    // The kind first: observers of the running flag find what it is.
    setRunKind(kind);
    if (stopRequested_) setStopRequested(false);
    setIsRunningPipeline(true);
}

void OrvaneViewModel::endRun() {
    runningJob_.reset();
    if (stopRequested_) setStopRequested(false);
    setIsRunningPipeline(false);
    setRunKind(std::nullopt);
}

void OrvaneViewModel::resume(const OffloadJob& job) {
    if (isRunningPipeline_ || backgroundOperation_) return;
    try {
        if (!unusableDestinations_.empty()) setUnusableDestinations({});
        if (!confirmDestinations(job.primary, job.backup, &job)) return;
    } catch (const std::exception& error) {
        markDriveLeftBehind(error);
        setErrorMessage(std::string(error.what()));
        return;
    }
    // The journal's folders replace any preset.
    setAppliedPreset(std::nullopt);
    setQueuedCardURLs(job.cards);
    setShootName(job.name);
    setPrimaryDestinationURL(job.primary);
    setBackupDestinationURL(job.backup);
    setWriteASCMHL(job.settings.writeASCMHL);
    setVerifyReadBack(job.settings.verifyReadBack);
    setAnalyzeDuringCopy(job.settings.analyzeDuringCopy);
    setEnableOnDeviceSpeech(job.settings.enableOnDeviceSpeech);
    setTranscriptLocale(job.settings.transcriptLocale);
    launch(job);
}

void OrvaneViewModel::discardDamagedJob(const std::filesystem::path& folder) {
    if (isRunningPipeline_ || backgroundOperation_) return;
    if (!judgedAgain(folder, [folder](OrvaneViewModel& model) { model.discardDamagedJob(folder); })) return;
    const auto listed = std::find_if(damagedJobs_.begin(), damagedJobs_.end(),
                                     [&](const OffloadJob::DamagedJournal& journal) { return journal.folder == folder; });
    // The journal of a run that finished is not damaged: only kept for a roll it could not clear.
    const bool finished = listed != damagedJobs_.end() && listed->kind != OffloadJob::DamagedJournal::Kind::damaged;
    // Nor is one whose run was refused before it made anything, and it has no copies to speak of.
    const bool copiedNothing = listed != damagedJobs_.end() && listed->copiedNothing;
    // Its roll folders claimed, perhaps made, but no file copied into them.
    const bool copiedNoFile = !finished && listed != damagedJobs_.end() && listed->copiedNoFile;
    const bool asked = finished        ? confirm("Discard the journal of this finished offload?",
                                                 "Its journal is removed from Orvane and the offload is no longer listed. "
                                                 "Its roll folders stay on the drives with their copies; only its hidden "
                                                 "marker leaves them.",
                                                 "Discard")
                       : copiedNothing ? confirm("Discard this interrupted offload?",
                                                 "Its journal is removed from Orvane. It copied nothing: no roll folder of "
                                                 "it is on the drives.",
                                                 "Discard")
                       : copiedNoFile  ? confirm("Discard this interrupted offload?",
                                                 "Its damaged journal is removed from Orvane. It copied nothing: a roll "
                                                 "folder it made stays on the drives, empty.",
                                                 "Discard")
                                       : confirm("Discard this interrupted offload?",
                                                 "Its damaged journal is removed from Orvane. The copies it made stay in "
                                                 "their roll folders on the drives.",
                                                 "Discard");
    if (asked) endJournal(folder, copiedNothing || copiedNoFile);
}

void OrvaneViewModel::discardInterruptedJob(const OffloadJob& job) {
    if (isRunningPipeline_ || backgroundOperation_) return;
    // Its claimed roll folders are looked for on the drives: a claim is not a copy.
    const bool copiedNothing = job.copiedNothing(environment_.engines.drives.roots);
    if (!confirm("Discard this interrupted offload?",
                 "\u201C" + job.name + "\u201D can no longer be resumed: its journal is removed from Orvane. " +
                     (copiedNothing ? std::string("It copied nothing: no roll folder of it is on the drives.")
                                    : std::string("The copies it made stay in their roll folders on the drives; a roll "
                                                  "it did not finish stays incomplete, without its ASC MHL history.")),
                 "Discard"))
        return;
    endJournal(job.jobDirectory(), copiedNothing);
}

void OrvaneViewModel::endJournal(const std::filesystem::path& folder, bool copiedNothing) {
    // The rolls whose verdicts a kept finish withdrew with the step of discarding it once done.
    std::vector<std::filesystem::path> withdrawn;
    for (const auto& journal : damagedJobs_)
        if (journal.folder == folder && journal.kind == OffloadJob::DamagedJournal::Kind::rollLacking)
            for (const auto& lacking : journal.lacking) withdrawn.push_back(lacking.roll);
    // Clearing the job's marks reads its drives: never on the window's thread.
    setBackgroundOperation(std::string("Discarding the offload's journal"));
    const std::filesystem::path storage = environment_.interruptedOffloadsFolder();
    const auto engines = environment_.engines;
    struct Ending {
        std::optional<std::string> said;
        std::optional<int> errnum;
        std::optional<std::filesystem::path> path;
        OffloadJob::PendingJobs found;
    };
    runInBackground<Ending>(
        [storage, folder, engines, journals = journals_] {
            // Never beside a listing, which may complete a finish of the same journal.
            std::lock_guard listing(*journals);
            Ending ending;
            try {
                ending.said = OffloadJob::end(storage, folder, engines.drives.roots).sentence;
            } catch (const Error& error) {
                ending.said = error.message();
                ending.errnum = error.errnum();
                if (error.path()) ending.path = std::filesystem::path(*error.path());
            } catch (const std::exception& error) {
                ending.said = std::string(error.what());
            }
            ending.found = engines.jobs->pendingJobs(storage, engines.drives.roots);
            return ending;
        },
        [folder, withdrawn, copiedNothing](OrvaneViewModel& model, Ending ending) {
            const bool ended = std::none_of(ending.found.damaged.begin(), ending.found.damaged.end(),
                                            [&](const OffloadJob::DamagedJournal& journal) { return journal.folder == folder; });
            model.showInterruptedJobs(std::move(ending.found));
            // Their sentence told to discard the journal once the card was offloaded again: done now.
            if (ended)
                model.rewordKeptFinishes(
                    withdrawn, "The offload finished without this roll whole where the run made it, and its journal "
                               "was discarded: the card is not proven safe by this roll. Verify the roll with "
                               "\u201CVerify an Existing Copy\u2026\u201D, or keep the card until it is offloaded "
                               "again.");
            if (ending.said) {
                // What kept the journal may be a destination's drive that no longer answers: its
                // slot says so as the sentence does, marked by the failure, else judged again.
                if (ending.errnum)
                    model.markDriveLeftBehind(ending.errnum, ending.path);
                else
                    model.judgeDestinations();
                model.setErrorMessage(std::move(ending.said));
            } else if (ended)
                model.setStatusBanner(std::string(copiedNothing ? "The offload\u2019s journal was discarded; it had "
                                                                  "copied nothing."
                                                                : "The offload\u2019s journal was discarded; its copies "
                                                                  "stay in their roll folders."));
            model.setBackgroundOperation(std::nullopt);
        });
}

void OrvaneViewModel::analyzeFirstCardInPlace() {
    std::filesystem::path folder;
    if (!queuedCardURLs_.empty()) {
        folder = queuedCardURLs_.front();
    } else {
        const auto chosen = pickFolder("Analyze Shoot Folder");
        if (!chosen) return;
        folder = *chosen;
    }
    const std::string name = shootName_.empty() ? folder.filename().string() : shootName_;
    runInPlaceAnalysis(folder, name);
}

void OrvaneViewModel::finishInPlaceOrDemo(const ShootSession& shoot, bool demo) {
    installIngestedShoot(shoot);
    // Without a journal nothing else saved this shoot: a failed save is said, never hidden.
    try {
        catalog().save(shoot);
    } catch (const std::exception& error) {
        setErrorMessage(std::string(error.what()));
    }
    refreshCatalog();
    showOutcome(*this, demo ? "Offload & analysis complete" : "Analysis complete", RunEnding::succeeded);
    endRun();
    productionIngestCompleted();
    const std::string garbage = count(shoot.garbageClips().size());
    if (demo) {
        setStatusBanner("Demo Shoot Ready: " + count(shoot.clips.size()) + " clips offloaded with xxHash64 + ASC MHL, " +
                        garbage + " garbage auto-flagged, and Best Take placed on Track 1!");
        setActiveTab(WorkspaceTab::takeRanker);
    } else {
        setStatusBanner("Analyzed " + count(shoot.clips.size()) + " clips · " + count(shoot.takeGroups.size()) +
                        " Best-Take lines ranked · " + garbage + " garbage flagged.");
        setActiveTab(shoot.takeGroups.empty() ? WorkspaceTab::cull : WorkspaceTab::takeRanker);
    }
}

void OrvaneViewModel::runInPlaceAnalysis(const std::filesystem::path& folder, const std::string& name) {
    if (isRunningPipeline_ || backgroundOperation_) return;
    setLiveCards({});
    setDisplayedJobID(std::nullopt);
    setErrorMessage(std::nullopt);
    setStatusBanner(std::nullopt);
    beginRun(RunKind::inPlace);
    setLiveStreamClips({});
    cancelToken_->clear();
    setActiveTask(std::make_shared<TaskHandle>());
    const bool speech = enableOnDeviceSpeech_;
    authorizeSpeechIfNeeded(speech, [this, folder, name, speech] {
        OrvaneViewModel& model = *this;
        InPlaceRun run{.folder = folder,
                       .shootName = name,
                       .enableOnDeviceSpeech = speech,
                       .transcriptLocale = model.transcriptLocale(),
                       .thumbnailsDirectory = model.environment().thumbnailsFolder(),
                       .roots = model.environment().engines.drives.roots};
        const auto relays = model.ingestRelays(false);
        auto ingest = model.environment().engines.ingest;
        model.runInBackground<Outcome<ShootSession>>(
            [ingest, run, relays] {
                return attempt([&] { return ingest->analyzeFolderInPlace(run, relays); });
            },
            [](OrvaneViewModel& model, Outcome<ShootSession> outcome) {
                if (outcome.value) return model.finishInPlaceOrDemo(*outcome.value, false);
                showOutcome(model, outcome.cancelled ? "Analysis cancelled" : "Analysis failed",
                            outcome.cancelled ? RunEnding::cancelled : RunEnding::failed);
                model.endRun();
                model.setErrorMessage(*outcome.error);
            });
    });
}

void OrvaneViewModel::loadInteractiveDemoShoot() {
    if (isRunningPipeline_ || backgroundOperation_) return;
    setLiveCards({});
    setDisplayedJobID(std::nullopt);
    setErrorMessage(std::nullopt);
    setStatusBanner(std::string("Generating synthetic cinema shoot (Sony FX6 + DJI + 6-take interview roll)…"));
    beginRun(RunKind::demo);
    setLiveStreamClips({});
    // The demo is not kept in `activeTask` and reads no stop flag: it cannot be stopped.
    auto activity = beginKeepAwake();

    // A folder of its own, made exclusively: a name in the shared temporary folder that others
    // could guess or that a second demo within the same second would reuse is never written into.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::system_clock::now().time_since_epoch()).count();
    std::filesystem::path runFolder;
    try {
        std::string pattern = (environment_.engines.demo->temporaryDirectory() /
                               ("Orvane-Demo-" + std::to_string(seconds) + "-XXXXXX")).string();
        if (!::mkdtemp(pattern.data())) throw Error::posix(errno, pattern);
        runFolder = pattern;
    } catch (const std::exception& error) {
        endRun();
        setErrorMessage(std::string(error.what()));
        activity->finish();
        return;
    }
    const auto card = runFolder / "A001_SONY_FX6_CFEXPRESS";
    const auto primary = runFolder / "SSD_PRIMARY_NVME";
    const auto backup = runFolder / "SSD_BACKUP_MIRROR";

    auto demo = environment_.engines.demo;
    runInBackground<Outcome<Done>>(
        [demo, card] { return attempt([&] { demo->createDemoCard(card); return Done{}; }); },
        [card, primary, backup, activity](OrvaneViewModel& model, Outcome<Done> made) {
            if (!made.value) {
                model.endRun();
                model.setErrorMessage(*made.error);
                activity->finish();
                return;
            }
            model.setQueuedCardURLs({card});
            model.setPrimaryDestinationURL(primary);
            model.setBackupDestinationURL(backup);
            model.setShootName("Apex_Optics_Launch_Film");
            OffloadRun run{.cardRoots = {card},
                           .shootName = model.shootName(),
                           .primaryDestination = primary,
                           .backupDestination = backup,
                           .settings = {.writeASCMHL = true,
                                        .verifyReadBack = true,
                                        .enableOnDeviceSpeech = false,
                                        .transcriptLocale = "en-US",
                                        .analyzeDuringCopy = true},
                           .dailyFormat = std::nullopt,
                           .burnTimecode = false,
                           .job = std::nullopt,
                           .catalog = &model.catalog(),
                           .thumbnailsDirectory = model.environment().thumbnailsFolder(),
                           .roots = model.environment().engines.drives.roots};
            auto relays = model.ingestRelays(false);
            relays.isCancelled = [] { return false; };
            auto ingest = model.environment().engines.ingest;
            model.runInBackground<Outcome<ShootSession>>(
                [ingest, run, relays] {
                    return attempt([&] { return ingest->runOffloadAndAnalyze(run, relays); });
                },
                [activity](OrvaneViewModel& model, Outcome<ShootSession> outcome) {
                    if (outcome.value) {
                        model.finishInPlaceOrDemo(*outcome.value, true);
                    } else {
                        showOutcome(model, "Offload failed", RunEnding::failed);
                        model.endRun();
                        model.setErrorMessage(*outcome.error);
                    }
                    activity->finish();
                });
        });
}

void OrvaneViewModel::withdrawLackingRolls(const std::vector<OffloadJob::DamagedJournal>& listed) {
    std::vector<OffloadJob::LackingRoll> lacking;
    for (const auto& journal : listed)
        if (journal.kind == OffloadJob::DamagedJournal::Kind::rollLacking)
            lacking.insert(lacking.end(), journal.lacking.begin(), journal.lacking.end());
    if (lacking.empty()) return;
    bool changed = false;
    try {
        changeCatalogShoots([&](ShootSession& shoot) {
            const ShootSession before = shoot;
            for (const auto& roll : lacking)
                (void)shoot.invalidateCopy(FileUrl::of(roll.roll), std::nullopt, roll.sentence);
            // Found again at every listing: a shoot that already says so is left as saved.
            if (shoot == before) return false;
            changed = true;
            return true;
        });
    } catch (const std::exception& error) {
        setErrorMessage(std::string(error.what()));
    }
    if (changed) refreshCatalog();
}

void OrvaneViewModel::showInterruptedJobs(OffloadJob::PendingJobs found) {
    ++listings_;
    rewordClearedRolls(found.cleared);
    withdrawLackingRolls(found.damaged);
    // A message saying why a journal is kept says nothing true once that journal is gone.
    if (errorMessage_) {
        const auto says = [&](const std::vector<OffloadJob::DamagedJournal>& listed) {
            return std::any_of(listed.begin(), listed.end(), [&](const OffloadJob::DamagedJournal& journal) {
                return journal.kind != OffloadJob::DamagedJournal::Kind::damaged && journal.sentence == *errorMessage_;
            });
        };
        if (says(damagedJobs_) && !says(found.damaged)) setErrorMessage(std::nullopt);
    }
    setInterruptedJobs(std::move(found.jobs));
    setDamagedJobs(std::move(found.damaged));
}

void OrvaneViewModel::rewordClearedRolls(const std::vector<std::filesystem::path>& cleared) {
    // Whole by name and size, not read again: the card stays unsafe until a verify proves the copies.
    rewordKeptFinishes(cleared,
                       "The roll is whole again where the offload made it: it holds every copy and folder the run "
                       "made, by name and size. Its copies were not read again since; \u201CVerify an Existing "
                       "Copy\u2026\u201D on it proves them before the card is formatted.");
}

void OrvaneViewModel::rewordKeptFinishes(const std::vector<std::filesystem::path>& rolls, const std::string& reason) {
    if (rolls.empty()) return;
    const auto& cleared = rolls;
    bool changed = false;
    try {
        changeCatalogShoots([&](ShootSession& shoot) {
            bool reworded = false;
            for (const auto& roll : cleared)
                reworded = shoot.rewordWithdrawal(FileUrl::of(roll), OffloadJob::saysAFinishIsKept, reason) || reworded;
            changed = changed || reworded;
            return reworded;
        });
    } catch (const std::exception& error) {
        setErrorMessage(std::string(error.what()));
    }
    if (changed) refreshCatalog();
}

void OrvaneViewModel::listInterruptedJobsAgain() {
    // A destination folder moved or put back meanwhile changes what its slot says too.
    judgeDestinations();
    surveyInterruptedJobs({});
}

void OrvaneViewModel::surveyInterruptedJobs(std::function<void(OrvaneViewModel&)> then) {
    if (then) afterSurvey_.push_back(std::move(then));
    // A run or a repair lists them as it ends, and may be changing them until then.
    if (isRunningPipeline_ || backgroundOperation_) {
        surveyAgain_ = false;
        for (auto& next : std::exchange(afterSurvey_, {})) next(*this);
        return;
    }
    if (surveying_) {
        surveyAgain_ = true;
        return;
    }
    surveying_ = true;
    surveyAgain_ = false;
    const auto& engines = environment_.engines;
    runInBackground<OffloadJob::PendingJobs>(
        [jobs = engines.jobs, storage = environment_.interruptedOffloadsFolder(), roots = engines.drives.roots,
         journals = journals_] {
            std::lock_guard listing(*journals);
            return jobs->pendingJobs(storage, roots);
        },
        [listing = listings_](OrvaneViewModel& model, OffloadJob::PendingJobs found) {
            model.surveying_ = false;
            // The journals it removed are gone whatever was listed since: now or never.
            model.rewordClearedRolls(std::exchange(found.cleared, {}));
            // Dropped when another listing came since, or a run began; shown only when it says something new.
            if (listing == model.listings_ && !model.isRunningPipeline_ &&
                (found.jobs != model.interruptedJobs_ || found.damaged != model.damagedJobs_))
                model.showInterruptedJobs(std::move(found));
            if (model.surveyAgain_) return model.surveyInterruptedJobs({});
            for (auto& next : std::exchange(model.afterSurvey_, {})) next(model);
        });
}

bool OrvaneViewModel::judgedAgain(const std::filesystem::path& folder, std::function<void(OrvaneViewModel&)> retry) {
    if (judgedFolder_ == folder) return true;
    // Its own copy of the folder: it is asked again once the survey is done, when the caller's is gone.
    const auto listed = [folder](const OrvaneViewModel& model) {
        return std::find_if(model.damagedJobs_.begin(), model.damagedJobs_.end(),
                            [&](const OffloadJob::DamagedJournal& journal) { return journal.folder == folder; });
    };
    const bool finished = listed(*this) != damagedJobs_.end() &&
                          listed(*this)->kind != OffloadJob::DamagedJournal::Kind::damaged;
    surveyInterruptedJobs([folder, finished, retry = std::move(retry), listed](OrvaneViewModel& model) {
        if (listed(model) != model.damagedJobs_.end()) {
            model.judgedFolder_ = folder;
            retry(model);
            model.judgedFolder_.reset();
            return;
        }
        const bool resumable = std::any_of(model.interruptedJobs_.begin(), model.interruptedJobs_.end(),
                                           [&](const OffloadJob& job) { return job.jobDirectory() == folder; });
        model.setStatusBanner(std::string(
            resumable  ? "That offload can be resumed now: it is listed under Resume Interrupted Offload."
            : finished ? "That finished offload is clear now: its rolls are whole, and Orvane removed its journal."
                       : "That offload is no longer listed: there is nothing left to discard."));
    });
    return false;
}

}  // namespace orvane::app
