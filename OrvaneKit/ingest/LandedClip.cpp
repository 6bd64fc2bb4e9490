#include <filesystem>
#include <system_error>

#include "ingest/IngestPipeline.h"
#include "ingest/SoundSync.h"
#include "platform/core/Error.h"
#include "platform/fs/FileContents.h"
#include "platform/fs/StoredFile.h"

namespace orvane::IngestPipeline {

namespace {

std::string describe(const std::exception& error) {
    if (const auto* e = dynamic_cast<const Error*>(&error)) return e->message();
    return error.what();
}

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
    const bool proRes = *task.dailyFormat == kProResDailyFormat;
    const DailyWriter write = task.writeDaily ? task.writeDaily : DailyWriter(ProxyWriter::write);
    try {
        FileSystem::createFoldersDurably(task.reviewFolder);
    } catch (const std::exception& e) {
        clip.dailyIssue = describe(e);
        return;
    }
    const std::string base = clip.id.text();
    const auto daily = task.reviewFolder / (base + (proRes ? ".mov" : ".mp4"));
    try {
        if (FileSystem::itemExists(daily)) {
            clip.dailyIssue = Error::failure("A daily for this clip already exists in this folder.").message();
            return;
        }
        write(clip, daily, {.proRes = proRes, .stamp = task.burnTimecode});
    } catch (const std::exception& e) {
        clip.dailyIssue = describe(e);
        return;
    }
    if (!proRes) {
        clip.dailyURL = Url::fileURL(daily.string());
        return;
    }
    try {
        write(clip, task.reviewFolder / (base + ".mp4"), {.proRes = false, .stamp = task.burnTimecode});
        clip.dailyURL = Url::fileURL(daily.string());
    } catch (const std::exception& e) {
        clip.dailyIssue = describe(e);
        // No daily is recorded for the clip, so its ".mov" would only fill the drive being copied to.
        std::error_code ignored;
        std::filesystem::remove(daily, ignored);
    }
}

}  // namespace

VideoClip landClip(const LandedClip& task) {
    // Declared first, so the permit goes back last, after every other step, on every path.
    AsyncSemaphore::Permit permit(*task.semaphore);
    Active active(*task.collector);
    const auto cancelled = [&] { return task.isCancelled && task.isCancelled(); };
    const auto& record = task.record;

    AnalyzeSingleVideoParams params{
        .url = Url::fileURL(record.primaryURL.string()),
        .sourceURL = Url::fileURL(record.entry.sourceURL.string()),
        .primaryURL = Url::fileURL(record.primaryURL.string()),
        .backupURL = record.backupURL ? std::optional(Url::fileURL(record.backupURL->string())) : std::nullopt,
        .relativePath = record.entry.relativePath,
        .cardName = task.cardName,
        .xxh64 = record.xxh64,
        .sha256 = record.sha256,
        .primaryVerified = record.primaryVerified,
        .backupVerified = record.backupVerified,
        .thumbnailsDirectory = task.thumbnailsDirectory,
        .enableOnDeviceSpeech = task.enableOnDeviceSpeech,
        .transcriptLocale = task.transcriptLocale,
        .duringOffload = true,
    };
    VideoClip clip = task.analyze ? task.analyze(params) : analyzeSingleVideo(params);

    if (!task.recorderSounds.empty() && !cancelled()) {
        try {
            const auto matches = task.align ? task.align({clip}, task.recorderSounds)
                                            : ProductionSync::align({clip}, task.recorderSounds);
            if (!matches.empty() && task.landingMatches) task.landingMatches->append(matches.front());
        } catch (const std::exception&) {
            // An unsyncable clip simply has no match.
        }
    }
    if (task.dailyFormat && !cancelled()) writeDaily(clip, task);

    const std::int64_t analysed = task.collector->record(clip);
    if (task.onClipReady) task.onClipReady(clip);
    if (task.onTelemetry) {
        const auto files = static_cast<std::int64_t>(task.cardEntries.size());
        task.onTelemetry({.stage = kAnalyzingStage,
                          .currentFile = clip.fileName,
                          .filesCopied = files,
                          .totalFiles = files,
                          .clipsAnalyzed = analysed,
                          .totalVideos = task.cardVideoCount,
                          .bytesCopied = 0,
                          .totalBytes = 0,
                          .throughputMBps = record.copyThroughputMBps,
                          .activeDecoders = active.count});
    }
    return clip;
}

}  // namespace orvane::IngestPipeline
