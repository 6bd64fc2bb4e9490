#include <algorithm>
#include <exception>
#include <future>
#include <map>
#include <memory>
#include <stdexcept>
#include <thread>

#include "analysis/BestTakeRanker.h"
#include "analysis/PeopleBins.h"
#include "analysis/ShootWarnings.h"
#include "ingest/IngestPipeline.h"
#include "ingest/ReviewPack.h"
#include "ingest/SoundSync.h"
#include "offload/CardInventory.h"
#include "offload/CardOffload.h"
#include "offload/MountedVolume.h"
#include "offload/OffloadErrors.h"
#include "platform/concurrency/WorkerPool.h"
#include "platform/core/Unicode.h"
#include "platform/fs/FileHandle.h"

namespace orvane::IngestPipeline {

namespace {

std::string cardNameOf(const std::filesystem::path& root) {
    std::filesystem::path clean = root.lexically_normal();
    if (clean.filename().empty()) clean = clean.parent_path();
    return clean.filename().string();
}

Url urlOf(const std::filesystem::path& path) { return Url::fileURL(path.string()); }

// A folder without a trailing separator, so that its last component compares.
std::filesystem::path folderPath(const std::filesystem::path& folder) {
    std::filesystem::path clean = folder.lexically_normal();
    if (!clean.has_filename() && clean.has_relative_path()) clean = clean.parent_path();
    return clean;
}

// Whether `path` is `folder` or lies below it, by their components.
bool liesWithin(const std::filesystem::path& path, const std::filesystem::path& folder) {
    const std::filesystem::path relative = folderPath(path).lexically_relative(folderPath(folder));
    return !relative.empty() && *relative.begin() != "..";
}

// The volume's UUID, when it has one.
std::optional<std::string> uuidOf(const std::optional<MountedVolume>& volume) {
    if (!volume || volume->uuid.empty()) return std::nullopt;
    return volume->uuid;
}

// One run: what its cards add up to, card after card, and the shoot made of it at the end.
class CardRun {
public:
    CardRun(const OffloadRequest& request, const Relays& relays, const RunSeams& seams)
        : request_(request),
          relays_(relays),
          seams_(seams),
          reviewFolder_(request.primaryDestination / ("Orvane Review " + Uuid::random().text())),
          planned_(surveyCards()),
          recorderSounds_(planned_.recorderSounds),
          semaphore_(seams.analysisLimit),
          // A journaled run goes by its job's record of the destinations.
          primaryStartedAs_(request.job ? std::nullopt : identityOf(request.primaryDestination)),
          backupStartedAs_(request.job || !request.backupDestination ? std::nullopt
                                                                      : identityOf(*request.backupDestination)),
          pool_(static_cast<std::size_t>(std::max<std::int64_t>(seams.analysisLimit, 1)), kAnalysisNiceness) {}

    // Copies one card while its videos are analysed, then counts what it brought.
    void offload(const std::filesystem::path& root) {
        throwIfCancelled();
        const std::string cardName = cardNameOf(root);
        cardNames_.push_back(cardName);
        const auto entries = inventoried(root);
        card_ = CardCounts{.totalFiles = static_cast<std::int64_t>(entries.size())};
        for (const auto& entry : entries) card_.totalBytes += entry.size;
        ConcurrentCollector collector;
        const auto [result, analysed] = copyWhileAnalysing(root, cardName, entries, collector);
        // Every file of the card is in its rolls.
        done_.files += static_cast<std::int64_t>(result.records.size());
        done_.totalFiles += static_cast<std::int64_t>(result.records.size());
        done_.bytes += result.totalBytes;
        done_.totalBytes += result.totalBytes;
        card_ = {};
        const std::vector<Url> cardSounds = keepRecorderCopies(result);
        throwIfCancelled();
        keepClips(result, cardName, analysed);
        verify(root, result, cardSounds);
    }

    ShootSession shoot(const Uuid& id) {
        ShootSession shoot = describeShoot(id);
        attachSyncMatches(shoot);
        writeReviewPage(shoot);
        if (request_.settings.analyzeDuringCopy) shoot.recorderWarnings = recorderWarnings();
        shoot.cardVerifications = verifications_;
        PeopleBins::cluster(shoot);
        shoot.transcriptLocale = request_.settings.transcriptLocale;
        return shoot;
    }

private:
    struct Copied {
        OffloadEngine::OffloadResult result;
        std::vector<VideoClip> analysed;
    };

    void throwIfCancelled() const {
        if (relays_.isCancelled && relays_.isCancelled()) throw Cancelled();
    }

    // What the cards hold, surveyed once before the first copy.
    struct Planned {
        // Files and bytes of each card, so that the run's counts cover every card queued; a card
        // that cannot be read yet counts nothing until its turn, which says why.
        std::vector<std::pair<std::int64_t, std::int64_t>> cards;
        // Recorder files on every card, so a clip can sync with sound on a card not copied yet.
        std::vector<Url> recorderSounds;
    };
    Planned surveyCards() const {
        Planned planned;
        const bool analysing = request_.settings.analyzeDuringCopy;
        for (const auto& root : request_.cardRoots) {
            std::vector<OffloadEngine::CardEntry> entries;
            try {
                entries = OffloadEngine::scanCard(root);
            } catch (const std::exception&) {
                // Analysis needs every card's sound before the first copy.
                if (analysing) refuseCard(std::current_exception());
            }
            std::int64_t bytes = 0;
            for (const auto& entry : entries) {
                bytes += entry.size;
                if (analysing && OffloadEngine::isRecorderSound(entry.sourceURL))
                    planned.recorderSounds.push_back(urlOf(entry.sourceURL));
            }
            planned.cards.emplace_back(static_cast<std::int64_t>(entries.size()), bytes);
        }
        return planned;
    }

    // The card's files, counted before its copy. A card that cannot be inventoried is refused
    // here as the copy's own inventory would refuse it (refuseCard).
    std::vector<OffloadEngine::CardEntry> inventoried(const std::filesystem::path& root) const {
        try {
            return OffloadEngine::scanCard(root);
        } catch (const std::exception&) {
            refuseCard(std::current_exception());
        }
    }

    // A card refused by the window's own look at it, before its copy began: under the journal's
    // rule for a run refused before its roll (OffloadJob::rethrowFailedRun), so that a job that
    // made nothing on the drives is not kept to be refused again.
    [[noreturn]] void refuseCard(std::exception_ptr failure) const {
        if (request_.job) request_.job->rethrowFailedRun(failure, request_.roots, true);
        std::rethrow_exception(failure);
    }

    // Files and bytes of a card: those in their rolls (the bytes as copied, while the card copies)
    // and those it holds.
    struct CardCounts {
        std::int64_t files = 0;
        std::int64_t bytes = 0;
        std::int64_t totalFiles = 0;
        std::int64_t totalBytes = 0;
    };

    // The position of the card being copied among the run's cards, from 0.
    std::size_t cardIndex() const { return cardNames_.empty() ? 0 : cardNames_.size() - 1; }

    // The run's counts: the cards done, the card in hand as `card` says, and the cards to come as
    // surveyed.
    CopyProgress::Counts runCounts(const CardCounts& card) const {
        CopyProgress::Counts counts{.filesCopied = done_.files + card.files,
                                    .totalFiles = done_.totalFiles + card.totalFiles,
                                    .bytesCopied = done_.bytes + card.bytes,
                                    .totalBytes = done_.totalBytes + card.totalBytes};
        for (std::size_t k = cardIndex() + 1; k < planned_.cards.size(); ++k) {
            counts.totalFiles += planned_.cards[k].first;
            counts.totalBytes += planned_.cards[k].second;
        }
        return counts;
    }

    // "card 2 of 3", in a run of more than one card.
    std::optional<std::string> cardPosition() const {
        if (request_.cardRoots.size() < 2) return std::nullopt;
        return "card " + std::to_string(cardIndex() + 1) + " of " + std::to_string(request_.cardRoots.size());
    }

    // A copy that failed or stopped: the counts go back to what is in the rolls, and the failure
    // is said as soon as it is known, with the clips already copied still being analysed.
    void reportEnd(const std::string& stage, const std::string& cardName, const std::optional<Error>& failure) {
        if (failure) progress_.fail(OffloadErrors::naming(*failure).message());
        CardCounts landed = card_;
        landed.bytes = cardLandedBytes_;
        progress_.update(runCounts(landed));
        if (!relays_.onTelemetry) return;
        const CopyProgress::Counts counts = progress_.latest();
        try {
            relays_.onTelemetry({.stage = stage,
                                 .currentFile = cardName,
                                 .filesCopied = counts.filesCopied,
                                 .totalFiles = counts.totalFiles,
                                 .bytesCopied = counts.bytesCopied,
                                 .totalBytes = counts.totalBytes,
                                 .failure = progress_.failure().value_or("")});
        } catch (...) {
            // A listener's trouble never keeps the run from winding down.
        }
    }

    // The copy runs on a thread of its own at the caller's priority, above the analysis pool;
    // every clip started on the card finishes before the card's outcome counts, also on failure.
    Copied copyWhileAnalysing(const std::filesystem::path& root, const std::string& cardName,
                              const std::vector<OffloadEngine::CardEntry>& entries, ConcurrentCollector& collector) {
        const auto videoCount =
            static_cast<std::int64_t>(std::count_if(entries.begin(), entries.end(), [](const auto& e) { return e.isVideo; }));
        cardLandedBytes_ = 0;
        const LandedClip card{.request = &request_,
                              .relays = &relays_,
                              .seams = &seams_,
                              .semaphore = &semaphore_,
                              .landingMatches = &landingMatches_,
                              .recorderSounds = &recorderSounds_,
                              .reviewFolder = reviewFolder_,
                              .collector = &collector,
                              .progress = &progress_,
                              .cardName = cardName,
                              .cardFileCount = static_cast<std::int64_t>(entries.size()),
                              .cardVideoCount = videoCount};
        const OffloadEngine::OffloadCardParams copy{
            .cardRoot = root,
            .cardName = cardName,
            .shootName = request_.shootName,
            .primaryDestination = request_.primaryDestination,
            .backupDestination = request_.backupDestination,
            .settings = request_.settings,
            .job = request_.job,
            .onProgress = [&](const OffloadEngine::ProgressEvent& e) { reportCopy(e, videoCount); },
            .onVideoReady =
                [&](const OffloadEngine::CopiedFileRecord& record) {
                    if (!request_.settings.analyzeDuringCopy) return;
                    LandedClip landed = card;
                    landed.record = record;
                    auto task = std::make_shared<std::packaged_task<VideoClip()>>(
                        [landed = std::move(landed)] { return landClip(landed); });
                    collector.addTask(task->get_future().share());
                    pool_.submit([task] { (*task)(); });
                },
            .onFileLanded =
                [&](const OffloadEngine::CopiedFileRecord& record) {
                    ++card_.files;
                    cardLandedBytes_ += record.entry.size;
                },
            .onFailure = [&](const Error& error) { reportEnd("Offload failed", cardName, error); },
            .isCancelled = relays_.isCancelled,
            .physicalDisk = seams_.physicalDisk,
            .primaryStartedAs = primaryStartedAs_,
            .backupStartedAs = backupStartedAs_,
            .roots = request_.roots,
        };

        Copied copied;
        std::exception_ptr failure;
        std::thread([&] {
            try {
                copied.result = OffloadEngine::offloadCard(copy);
            } catch (const Error& error) {
                failure = std::current_exception();
                reportUnusableDestination(error);
                reportEnd("Offload failed", cardName, error);
            } catch (const Cancelled&) {
                failure = std::current_exception();
                reportEnd("Offload cancelled", cardName, std::nullopt);
            } catch (const std::exception& error) {
                failure = std::current_exception();
                reportEnd("Offload failed", cardName, Error::failure(error.what()));
            } catch (...) {
                failure = std::current_exception();
            }
        }).join();
        copied.analysed = collector.waitAll();
        if (failure) std::rethrow_exception(failure);
        // A destination the first card made is the folder the cards after it must find again.
        if (!request_.job) {
            if (!primaryStartedAs_) primaryStartedAs_ = identityOf(request_.primaryDestination);
            if (request_.backupDestination && !backupStartedAs_) backupStartedAs_ = identityOf(*request_.backupDestination);
        }
        return copied;
    }

    // A folder's identity, or nothing while there is no folder to identify.
    std::optional<std::string> identityOf(const std::filesystem::path& folder) const {
        try {
            return OffloadJob::identity(folder, request_.roots);
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }

    // The destination a drive failure names, as soon as it is known: the clips still being
    // analysed finish before the failure itself is raised.
    void reportUnusableDestination(const Error& error) const {
        if (!relays_.onDestinationUnusable || !error.errnum() || !error.path()) return;
        if (!OffloadErrors::leavesDriveUnusable(*error.errnum())) return;
        // A folder moved or replaced on a drive that is there: the drive itself is not at fault.
        if (OffloadErrors::saysTheUserClearsIt(error)) return;
        const std::filesystem::path failed = *error.path();
        // The deepest destination that holds the failed folder, should one lie inside the other.
        std::optional<std::filesystem::path> found;
        for (const auto& destination : {std::optional(request_.primaryDestination), request_.backupDestination}) {
            if (!destination || !liesWithin(failed, *destination)) continue;
            if (!found || liesWithin(*destination, *found)) found = *destination;
        }
        if (found) relays_.onDestinationUnusable(*found, OffloadErrors::driveReason(*error.errnum()));
    }

    // A copy event in the run's terms: the files in their rolls, the bytes of every card, and no
    // word of completion while a card is still to go.
    void reportCopy(const OffloadEngine::ProgressEvent& e, std::int64_t videoCount) {
        card_.totalFiles = e.totalFiles;
        card_.totalBytes = e.totalBytes;
        CardCounts live = card_;
        live.bytes = e.bytesCopied;
        const CopyProgress::Counts counts = runCounts(live);
        progress_.update(counts);
        if (!relays_.onTelemetry) return;
        std::string stage = OffloadEngine::stageText(e.stage);
        std::string currentFile = e.currentFile;
        if (const auto position = cardPosition()) {
            const bool cardDone = e.stage == OffloadEngine::Stage::verified || e.stage == OffloadEngine::Stage::complete;
            const std::size_t next = cardIndex() + 1;
            if (cardDone && next < request_.cardRoots.size()) {
                const std::string nextCard = cardNameOf(request_.cardRoots[next]);
                stage = std::string(e.stage == OffloadEngine::Stage::verified ? "Copies verified" : "Card copied") +
                        " · " + *position;
                currentFile = nextCard + " next";
            } else if (!cardDone) {
                stage += " · " + *position;
            }
        }
        relays_.onTelemetry({.stage = std::move(stage),
                             .currentFile = std::move(currentFile),
                             .filesCopied = counts.filesCopied,
                             .totalFiles = counts.totalFiles,
                             .clipsAnalyzed = 0,
                             .totalVideos = videoCount,
                             .bytesCopied = counts.bytesCopied,
                             .totalBytes = counts.totalBytes,
                             .throughputMBps = e.currentMBps,
                             .activeDecoders = 0,
                             .failure = progress_.failure().value_or("")});
    }

    // The card's recorder files as copied: kept for the shoot, and for the sync matches found
    // against their card originals.
    std::vector<Url> keepRecorderCopies(const OffloadEngine::OffloadResult& result) {
        std::vector<Url> cardSounds;
        for (const auto& record : result.records)
            if (OffloadEngine::isRecorderSound(record.primaryURL)) {
                const Url copy = urlOf(record.primaryURL);
                recorderCopies_[urlOf(record.entry.sourceURL).text] = copy;
                cardSounds.push_back(copy);
            }
        recorderFiles_.insert(recorderFiles_.end(), cardSounds.begin(), cardSounds.end());
        return cardSounds;
    }

    // The analysed clips, or each video waiting for deferred analysis.
    void keepClips(const OffloadEngine::OffloadResult& result, const std::string& cardName,
                   const std::vector<VideoClip>& analysed) {
        if (request_.settings.analyzeDuringCopy) {
            clips_.insert(clips_.end(), analysed.begin(), analysed.end());
            return;
        }
        for (const auto& record : result.records)
            if (record.entry.isVideo) clips_.push_back(pendingClip(record, cardName));
    }

    void verify(const std::filesystem::path& root, const OffloadEngine::OffloadResult& result,
                const std::vector<Url>& cardSounds) {
        CardVerification verification{
            .source = urlOf(root),
            .primary = urlOf(result.primaryRoot),
            .backup = result.backupRoot ? std::optional(urlOf(*result.backupRoot)) : std::nullopt,
            .files = static_cast<std::int64_t>(result.records.size()),
            .safe = result.safeToFormat,
            .reason = result.safeToFormatReason,
            .recorderWarnings =
                request_.settings.analyzeDuringCopy ? std::optional(ShootWarnings::recorderItems(cardSounds)) : std::nullopt,
        };
        verifications_.push_back(verification);
        if (relays_.onCardVerified) relays_.onCardVerified(verification);

        totalBytes_ += result.totalBytes;
        peak_ = std::max(peak_, result.peakMBps);
        for (const auto& mhl : result.mhlURLs) mhlPaths_.push_back(mhl.string());
        allSafe_ = allSafe_ && result.safeToFormat;
    }

    // The shoot record: clips in capture order with their ranked retakes, the destinations' volumes
    // and the offload's totals.
    ShootSession describeShoot(const Uuid& id) {
        sortClips(clips_);
        std::vector<TakeGroup> takeGroups;
        if (request_.settings.analyzeDuringCopy) takeGroups = BestTakeRanker::rankAndGroup(clips_);
        const auto primaryVolume = MountedVolume::of(request_.primaryDestination, request_.roots);
        const auto& backup = request_.backupDestination;
        const auto backupVolume = backup ? MountedVolume::of(*backup, request_.roots) : std::nullopt;

        ShootSession shoot;
        shoot.id = id;
        shoot.name = request_.shootName;
        shoot.createdAt = Date::now();
        shoot.recorderFiles = recorderFiles_;
        shoot.cardsOffloaded = cardNames_;
        shoot.primaryDestinationName =
            primaryVolume ? primaryVolume->name : request_.primaryDestination.filename().string();
        shoot.primaryDestinationUUID = uuidOf(primaryVolume);
        shoot.primaryDestinationPath = request_.primaryDestination.string();
        if (backup) {
            shoot.backupDestinationName = backupVolume ? backupVolume->name : backup->filename().string();
            shoot.backupDestinationUUID = uuidOf(backupVolume);
            shoot.backupDestinationPath = backup->string();
        }
        shoot.clips = std::move(clips_);
        shoot.takeGroups = std::move(takeGroups);
        shoot.totalBytesOffloaded = totalBytes_;
        shoot.peakThroughputMBps = peak_;
        shoot.mhlWrittenPaths = mhlPaths_;
        shoot.safeToFormatVerified = !request_.cardRoots.empty() && allSafe_;
        return shoot;
    }

    // The matches found while landing name the recorder file on its card; the shoot keeps its copy.
    void attachSyncMatches(ShootSession& shoot) const {
        if (recorderSounds_.empty()) return;
        std::vector<SyncMatch> matches;
        for (auto match : landingMatches_.items()) {
            const auto copy = recorderCopies_.find(match.recorder.text);
            if (copy == recorderCopies_.end()) continue;  // that recorder file never landed
            match.recorder = copy->second;
            matches.push_back(std::move(match));
        }
        // Each clip was aligned alone while it landed; only now are the matches of one camera known together.
        ProductionSync::approveOnePerStretch(matches, shoot.clips);
        shoot.syncMatches = std::move(matches);
    }

    void writeReviewPage(ShootSession& shoot) const {
        const bool dailies =
            std::any_of(shoot.clips.begin(), shoot.clips.end(), [](const VideoClip& c) { return c.dailyURL.has_value(); });
        if (!dailies) return;
        try {
            if (seams_.writeReviewPage)
                seams_.writeReviewPage(shoot, reviewFolder_);
            else
                ReviewPack::page(shoot, reviewFolder_);
        } catch (const std::exception& e) {
            // The page's trouble joins the first clip's own daily issue rather than replacing it.
            auto& issue = shoot.clips.front().dailyIssue;
            issue = issue ? *issue + " · " + Error::messageOf(e) : Error::messageOf(e);
        }
    }

    std::vector<std::string> recorderWarnings() const {
        std::vector<std::string> warnings;
        for (const auto& v : verifications_)
            if (v.recorderWarnings) warnings.insert(warnings.end(), v.recorderWarnings->begin(), v.recorderWarnings->end());
        return warnings;
    }

    const OffloadRequest& request_;
    const Relays& relays_;
    const RunSeams& seams_;
    const std::filesystem::path reviewFolder_;
    const Planned planned_;
    const std::vector<Url> recorderSounds_;
    LandingMatches landingMatches_;
    // The run's counts as the landed clips report them.
    CopyProgress progress_;
    // The cards done, and the card being copied (its bytes in their rolls apart, as the copy's
    // own bytes run ahead of them); written on the copy's thread while a card copies.
    CardCounts done_;
    CardCounts card_;
    std::int64_t cardLandedBytes_ = 0;
    std::map<std::string, Url> recorderCopies_;  // card file URL text -> primary copy
    AsyncSemaphore semaphore_;
    // The destinations as this run found them, for a run without a journal.
    std::optional<std::string> primaryStartedAs_;
    std::optional<std::string> backupStartedAs_;

    std::vector<std::string> cardNames_;
    std::vector<VideoClip> clips_;
    std::vector<Url> recorderFiles_;
    std::vector<std::string> mhlPaths_;
    std::vector<CardVerification> verifications_;
    std::int64_t totalBytes_ = 0;
    double peak_ = 0;
    bool allSafe_ = true;

    // Last, so that it stops before anything its tasks use goes.
    WorkerPool pool_;
};

}  // namespace

OffloadRequest OffloadRequest::of(const OffloadJob& job, OffloadRequest settings) {
    OffloadRequest request = std::move(settings);
    request.cardRoots.clear();
    request.cardRoots = job.cards;
    request.shootName = job.name;
    request.primaryDestination = job.primary;
    request.backupDestination = job.backup;
    request.settings = job.settings;
    request.job = job;
    return request;
}

void sortClips(std::vector<VideoClip>& clips) {
    std::stable_sort(clips.begin(), clips.end(), [](const VideoClip& a, const VideoClip& b) {
        if (a.captureDate != b.captureDate) return a.captureDate < b.captureDate;
        return Unicode::localizedStandardCompare(a.fileName, b.fileName) < 0;
    });
}

ShootSession runOffloadAndAnalyze(const OffloadRequest& request, const Relays& relays, const RunSeams& seams) {
    // A journaled run saves into the catalog its caller names; it never picks one of its own.
    if (request.job && !request.catalog) throw std::invalid_argument("A journaled run needs the catalog it saves into.");
    // Held for the whole call; closing it on any way out releases the journal.
    FileHandle jobLock;
    if (request.job) jobLock = request.job->acquire(request.roots);

    CardRun run(request, relays, seams);
    for (const auto& root : request.cardRoots) run.offload(root);
    ShootSession shoot = run.shoot(request.job ? request.job->id : Uuid::random());

    if (request.job) {
        // A roll found lacking at the finish withdraws its card's verdict, as a later verification
        // that fails does; the journal stays listed with the same sentence. Judged before the first
        // save too, so that no moment leaves the catalog saying safe over a kept journal.
        const auto withdraw = [&](const std::vector<OffloadJob::LackingRoll>& lacking) {
            bool withdrawn = false;
            for (const auto& roll : lacking)
                withdrawn = shoot.invalidateCopy(urlOf(roll.roll), std::nullopt, roll.sentence) || withdrawn;
            return withdrawn;
        };
        const std::vector<OffloadJob::LackingRoll> before = request.job->lackingRolls(request.roots);
        (void)withdraw(before);
        request.catalog->save(shoot);
        std::vector<OffloadJob::LackingRoll> after = request.job->finish(request.roots);
        std::erase_if(after, [&](const auto& roll) { return std::ranges::find(before, roll) != before.end(); });
        if (withdraw(after)) request.catalog->save(shoot);
    }
    return shoot;
}

}  // namespace orvane::IngestPipeline
