#include <filesystem>
#include <system_error>

#include "ingest/IngestPipeline.h"
#include "ingest/SoundSync.h"
#include "platform/core/Error.h"
#include "platform/fs/FileContents.h"
#include "platform/fs/StoredFile.h"

namespace orvane::IngestPipeline {

namespace {

// Leaves the decoder count on every way out of the task.
struct Active {
    ConcurrentCollector& collector;
    std::int64_t count;
    explicit Active(ConcurrentCollector& c) : collector(c), count(c.began()) {}
    ~Active() { collector.ended(); }
    Active(const Active&) = delete;
    Active& operator=(const Active&) = delete;
};

void writeDaily(VideoClip& clip, const LandedClip& task) {
    const OffloadRequest& request = *task.request;
    const bool proRes = *request.dailyFormat == DailyCodec::proResProxy;
    const DailyWriter write = task.seams->writeDaily ? task.seams->writeDaily : DailyWriter(ProxyWriter::write);
    try {
        FileSystem::createFoldersDurably(task.reviewFolder);
    } catch (const std::exception& e) {
        clip.dailyIssue = Error::messageOf(e);
        return;
    }
    const std::string base = clip.id.text();
    const auto daily = task.reviewFolder / (base + (proRes ? ".mov" : ".mp4"));
    try {
        if (FileSystem::itemExists(daily)) {
            clip.dailyIssue = Error::failure("A daily for this clip already exists in this folder.").message();
            return;
        }
        write(clip, daily, {.proRes = proRes, .stamp = request.burnTimecode});
    } catch (const std::exception& e) {
        clip.dailyIssue = Error::messageOf(e);
        return;
    }
    if (!proRes) {
        clip.dailyURL = Url::fileURL(daily.string());
        return;
    }
    try {
        write(clip, task.reviewFolder / (base + ".mp4"), {.proRes = false, .stamp = request.burnTimecode});
        clip.dailyURL = Url::fileURL(daily.string());
    } catch (const std::exception& e) {
        clip.dailyIssue = Error::messageOf(e);
        // No daily is recorded for the clip, so its ".mov" would only fill the drive being copied to.
        std::error_code ignored;
        std::filesystem::remove(daily, ignored);
    }
}

// The copy is no longer there once the analysis is over: its drive went away under it, and what the
// analysis could not read says nothing about the clip itself.
bool copyWentAway(const std::filesystem::path& copy) {
    std::error_code failure;
    return !std::filesystem::exists(copy, failure);
}

// The clip as its copy describes it, waiting for analysis, under the id the analysis gave it.
VideoClip keptAsCopied(const VideoClip& analysed, const OffloadEngine::CopiedFileRecord& record,
                       const std::string& cardName) {
    VideoClip clip = pendingClip(record, cardName);
    clip.id = analysed.id;
    return clip;
}

}  // namespace

VideoClip landClip(const LandedClip& task) {
    // Declared first, so the permit goes back last, after every other step, on every path.
    AsyncSemaphore::Permit permit(*task.semaphore);
    Active active(*task.collector);
    const OffloadRequest& request = *task.request;
    const Relays& relays = *task.relays;
    const RunSeams& seams = *task.seams;
    const auto cancelled = [&] { return relays.isCancelled && relays.isCancelled(); };
    const auto& record = task.record;

    const AnalyzeSingleVideoParams params{
        .file = record.primaryURL,
        .copy = copyOf(record, task.cardName),
        .cardFile = record.entry.sourceURL,
        .thumbnailsDirectory = request.thumbnailsDirectory,
        .enableOnDeviceSpeech = request.settings.enableOnDeviceSpeech,
        .transcriptLocale = request.settings.transcriptLocale,
    };
    VideoClip clip = seams.analyze ? seams.analyze(params) : analyzeSingleVideo(params);
    const bool lost = copyWentAway(record.primaryURL);
    if (lost) clip = keptAsCopied(clip, record, task.cardName);

    const std::vector<Url>& sounds = *task.recorderSounds;
    if (!lost && !sounds.empty() && !cancelled()) {
        try {
            const auto matches = seams.align ? seams.align({clip}, sounds) : ProductionSync::align({clip}, sounds);
            if (!matches.empty() && task.landingMatches) task.landingMatches->append(matches.front());
        } catch (const std::exception&) {
            // An unsyncable clip simply has no match.
        }
    }
    if (!lost && request.dailyFormat && !cancelled()) writeDaily(clip, task);

    const std::int64_t analysed = task.collector->record(clip);
    if (relays.onClipReady) relays.onClipReady(clip);
    // The copy's own counts: a clip analysed while the copy goes on, or after it stopped half-way,
    // says no more of the run than has landed.
    const CopyProgress::Counts copied =
        task.progress ? task.progress->latest() : CopyProgress::Counts{.totalFiles = task.cardFileCount};
    if (relays.onTelemetry)
        relays.onTelemetry({.stage = kAnalyzingStage,
                            .currentFile = clip.fileName,
                            .filesCopied = copied.filesCopied,
                            .totalFiles = copied.totalFiles,
                            .clipsAnalyzed = analysed,
                            .totalVideos = task.cardVideoCount,
                            .bytesCopied = copied.bytesCopied,
                            .totalBytes = copied.totalBytes,
                            .throughputMBps = record.copyThroughputMBps,
                            .activeDecoders = active.count,
                            .failure = task.progress ? task.progress->failure().value_or("") : std::string()});
    return clip;
}

}  // namespace orvane::IngestPipeline
