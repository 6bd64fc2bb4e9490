#include <algorithm>
#include <exception>
#include <map>
#include <memory>
#include <stdexcept>
#include <thread>

#include "analysis/BestTakeRanker.h"
#include "analysis/PeopleBins.h"
#include "analysis/ShootWarnings.h"
#include "ingest/IngestPipeline.h"
#include "ingest/ReviewPack.h"
#include "offload/CardInventory.h"
#include "offload/CardOffload.h"
#include "offload/MountedVolume.h"
#include "platform/concurrency/WorkerPool.h"
#include "platform/core/Unicode.h"
#include "platform/fs/FileHandle.h"

namespace orvane::IngestPipeline {

namespace {

bool isRecorderSound(const std::filesystem::path& path) {
    std::string extension = path.extension().string();
    if (!extension.empty()) extension.erase(0, 1);
    for (auto& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension == "wav" || extension == "wave" || extension == "bwf";
}

std::string cardNameOf(const std::filesystem::path& root) {
    std::filesystem::path clean = root.lexically_normal();
    if (clean.filename().empty()) clean = clean.parent_path();
    return clean.filename().string();
}

std::string describe(const std::exception& error) {
    if (const auto* e = dynamic_cast<const Error*>(&error)) return e->message();
    return error.what();
}

Url urlOf(const std::filesystem::path& path) { return Url::fileURL(path.string()); }

}  // namespace

void sortClips(std::vector<VideoClip>& clips) {
    std::stable_sort(clips.begin(), clips.end(), [](const VideoClip& a, const VideoClip& b) {
        if (a.captureDate != b.captureDate) return a.captureDate < b.captureDate;
        return Unicode::localizedStandardCompare(a.fileName, b.fileName) < 0;
    });
}

ShootSession runOffloadAndAnalyze(const RunParams& p) {
    const auto cancelled = [&] { return p.isCancelled && p.isCancelled(); };
    const auto& seams = p.seams;

    // A journaled run saves into the catalog its caller names; it never picks one of its own.
    if (p.job && !p.catalog) throw std::invalid_argument("A journaled run needs the catalog it saves into.");
    ShootCatalog* catalog = p.job ? p.catalog : nullptr;
    // Held for the whole call; closing it on any way out releases the journal.
    FileHandle jobLock;
    if (p.job) jobLock = p.job->acquire(seams.roots);

    const Uuid shootID = p.job ? p.job->id : Uuid::random();
    const std::filesystem::path reviewFolder = p.primaryDestination / ("Orvane Review " + Uuid::random().text());

    // Recorder files on every card, found before the first copy, so a clip can sync with sound on
    // a card that has not been copied yet.
    std::vector<Url> recorderSounds;
    if (p.analyzeDuringCopy)
        for (const auto& root : p.cardRoots)
            for (const auto& entry : OffloadEngine::scanCard(root))
                if (isRecorderSound(entry.sourceURL)) recorderSounds.push_back(urlOf(entry.sourceURL));

    LandingMatches landingMatches;
    std::map<std::string, Url> recorderCopies;  // card file URL text -> primary copy
    AsyncSemaphore semaphore(seams.analysisLimit);
    WorkerPool pool(static_cast<std::size_t>(std::max<std::int64_t>(seams.analysisLimit, 1)), kAnalysisNiceness);

    std::vector<std::string> cardNames;
    std::vector<VideoClip> clips;
    std::vector<Url> recorderFiles;
    std::vector<std::string> mhlPaths;
    std::vector<CardVerification> verifications;
    std::int64_t totalBytes = 0;
    double peak = 0;
    bool allSafe = true;

    for (const auto& root : p.cardRoots) {
        if (cancelled()) throw Cancelled();
        const std::string cardName = cardNameOf(root);
        cardNames.push_back(cardName);
        const auto entries = OffloadEngine::scanCard(root);
        const auto videoCount =
            static_cast<std::int64_t>(std::count_if(entries.begin(), entries.end(), [](const auto& e) { return e.isVideo; }));
        ConcurrentCollector collector;

        OffloadEngine::OffloadCardParams copy{
            .cardRoot = root,
            .cardName = cardName,
            .shootName = p.shootName,
            .primaryDestination = p.primaryDestination,
            .backupDestination = p.backupDestination,
            .writeASCMHL = p.writeASCMHL,
            .verifyReadBack = p.verifyReadBack,
            .job = p.job,
            .onProgress =
                [&](const OffloadEngine::ProgressEvent& e) {
                    if (p.onTelemetry)
                        p.onTelemetry({.stage = OffloadEngine::stageText(e.stage),
                                       .currentFile = e.currentFile,
                                       .filesCopied = e.filesCopied,
                                       .totalFiles = e.totalFiles,
                                       .clipsAnalyzed = 0,
                                       .totalVideos = videoCount,
                                       .bytesCopied = e.bytesCopied,
                                       .totalBytes = e.totalBytes,
                                       .throughputMBps = e.currentMBps,
                                       .activeDecoders = 0});
                },
            .onVideoReady =
                [&](const OffloadEngine::CopiedFileRecord& record) {
                    if (!p.analyzeDuringCopy) return;
                    auto task = std::make_shared<std::packaged_task<VideoClip()>>(
                        [&, landed = LandedClip{
                                .semaphore = &semaphore,
                                .collector = &collector,
                                .record = record,
                                .cardName = cardName,
                                .thumbnailsDirectory = p.thumbnailsDirectory,
                                .enableOnDeviceSpeech = p.enableOnDeviceSpeech,
                                .transcriptLocale = p.transcriptLocale,
                                .recorderSounds = recorderSounds,
                                .isCancelled = p.isCancelled,
                                .landingMatches = &landingMatches,
                                .dailyFormat = p.dailyFormat,
                                .reviewFolder = reviewFolder,
                                .burnTimecode = p.burnTimecode,
                                .onClipReady = p.onClipReady,
                                .onTelemetry = p.onTelemetry,
                                .cardEntries = entries,
                                .cardVideoCount = videoCount,
                                .analyze = seams.analyze,
                                .align = seams.align,
                                .writeDaily = seams.writeDaily,
                            }] { return landClip(landed); });
                    collector.addTask(task->get_future().share());
                    pool.submit([task] { (*task)(); });
                },
            .isCancelled = p.isCancelled,
            .physicalDisk = seams.physicalDisk,
        };

        // The copy runs on a thread of its own at the caller's priority, above the analysis pool.
        OffloadEngine::OffloadResult result;
        std::exception_ptr failure;
        std::thread([&] {
            try {
                result = OffloadEngine::offloadCard(copy);
            } catch (...) {
                failure = std::current_exception();
            }
        }).join();
        // Every clip started on this card finishes before the card's outcome counts, also on failure.
        std::vector<VideoClip> analysed = collector.waitAll();
        if (failure) std::rethrow_exception(failure);

        std::vector<Url> cardSounds;
        for (const auto& record : result.records)
            if (isRecorderSound(record.primaryURL)) {
                recorderCopies[urlOf(record.entry.sourceURL).text] = urlOf(record.primaryURL);
                cardSounds.push_back(urlOf(record.primaryURL));
            }
        recorderFiles.insert(recorderFiles.end(), cardSounds.begin(), cardSounds.end());

        if (cancelled()) throw Cancelled();
        if (p.analyzeDuringCopy) {
            clips.insert(clips.end(), analysed.begin(), analysed.end());
        } else {
            for (const auto& record : result.records)
                if (record.entry.isVideo) clips.push_back(pendingClip(record, cardName));
        }

        CardVerification verification{
            .source = urlOf(root),
            .primary = urlOf(result.primaryRoot),
            .backup = result.backupRoot ? std::optional(urlOf(*result.backupRoot)) : std::nullopt,
            .files = static_cast<std::int64_t>(result.records.size()),
            .safe = result.safeToFormat,
            .reason = result.safeToFormatReason,
            .recorderWarnings = p.analyzeDuringCopy ? std::optional(ShootWarnings::recorderItems(cardSounds)) : std::nullopt,
        };
        verifications.push_back(verification);
        if (p.onCardVerified) p.onCardVerified(verification);

        totalBytes += result.totalBytes;
        peak = std::max(peak, result.peakMBps);
        for (const auto& mhl : result.mhlURLs) mhlPaths.push_back(mhl.string());
        allSafe = allSafe && result.safeToFormat;
    }

    sortClips(clips);
    std::vector<TakeGroup> takeGroups;
    if (p.analyzeDuringCopy) takeGroups = BestTakeRanker::rankAndGroup(clips);
    const auto primaryVolume = MountedVolume::of(p.primaryDestination, seams.roots);
    const auto backupVolume = p.backupDestination ? MountedVolume::of(*p.backupDestination, seams.roots) : std::nullopt;
    const auto uuidOf = [](const std::optional<MountedVolume>& v) -> std::optional<std::string> {
        if (!v || v->uuid.empty()) return std::nullopt;
        return v->uuid;
    };

    ShootSession shoot;
    shoot.id = shootID;
    shoot.name = p.shootName;
    shoot.createdAt = Date::now();
    shoot.recorderFiles = recorderFiles;
    shoot.cardsOffloaded = cardNames;
    shoot.primaryDestinationName = primaryVolume ? primaryVolume->name : p.primaryDestination.filename().string();
    shoot.primaryDestinationUUID = uuidOf(primaryVolume);
    shoot.primaryDestinationPath = p.primaryDestination.string();
    if (p.backupDestination) {
        shoot.backupDestinationName = backupVolume ? backupVolume->name : p.backupDestination->filename().string();
        shoot.backupDestinationUUID = uuidOf(backupVolume);
        shoot.backupDestinationPath = p.backupDestination->string();
    }
    shoot.clips = std::move(clips);
    shoot.takeGroups = std::move(takeGroups);
    shoot.totalBytesOffloaded = totalBytes;
    shoot.peakThroughputMBps = peak;
    shoot.mhlWrittenPaths = mhlPaths;
    shoot.safeToFormatVerified = !p.cardRoots.empty() && allSafe;

    if (!recorderSounds.empty()) {
        std::vector<SyncMatch> matches;
        for (auto match : landingMatches.items()) {
            const auto copy = recorderCopies.find(match.recorder.text);
            if (copy == recorderCopies.end()) continue;  // that recorder file never landed
            match.recorder = copy->second;
            matches.push_back(std::move(match));
        }
        shoot.syncMatches = std::move(matches);
    }

    const bool dailies = std::any_of(shoot.clips.begin(), shoot.clips.end(), [](const VideoClip& c) { return c.dailyURL.has_value(); });
    if (dailies) {
        try {
            if (seams.writeReviewPage)
                seams.writeReviewPage(shoot, reviewFolder);
            else
                ReviewPack::page(shoot, reviewFolder);
        } catch (const std::exception& e) {
            // The page's trouble joins the first clip's own daily issue rather than replacing it.
            auto& issue = shoot.clips.front().dailyIssue;
            issue = issue ? *issue + " · " + describe(e) : describe(e);
        }
    }

    if (p.analyzeDuringCopy) {
        std::vector<std::string> warnings;
        for (const auto& v : verifications)
            if (v.recorderWarnings) warnings.insert(warnings.end(), v.recorderWarnings->begin(), v.recorderWarnings->end());
        shoot.recorderWarnings = std::move(warnings);
    }
    shoot.cardVerifications = verifications;
    PeopleBins::cluster(shoot);
    shoot.transcriptLocale = p.transcriptLocale;

    if (p.job) {
        catalog->save(shoot);
        p.job->finish();
    }
    return shoot;
}

}  // namespace orvane::IngestPipeline
