#include "offload/CardOffload.h"

#include "offload/ASCMHLWriter.h"
#include "offload/CardInventory.h"
#include "offload/OffloadErrors.h"
#include "platform/fs/FileContents.h"
#include "platform/fs/FolderRelationship.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace orvane::OffloadEngine {

namespace fs = std::filesystem;

namespace {

constexpr std::int64_t chunkSize = 4194304;
constexpr double bytesPerMiB = 1048576.0;
// The shortest elapsed time a speed is divided by, so the first chunk shows no absurd figure.
constexpr double shortestElapsed = 0.05;

fs::path standardised(const fs::path& path) {
    fs::path normal = path.lexically_normal();
    if (normal.has_relative_path() && normal.filename().empty()) normal = normal.parent_path();
    return normal;
}

bool nothingAt(const fs::path& path) {
    std::error_code ignored;
    return fs::symlink_status(path, ignored).type() == fs::file_type::not_found;
}

// Refuses a shoot folder the card would hold, judged on what exists of it so far, then makes it.
void claimShootFolder(const fs::path& shootFolder, const fs::path& cardRoot) {
    fs::path nearest = standardised(fs::absolute(shootFolder));
    while (nothingAt(nearest) && nearest.has_relative_path()) nearest = nearest.parent_path();
    if (FileSystem::relationship(cardRoot, nearest) != FileSystem::FolderRelationship::other) {
        throw OffloadErrors::offload(OffloadErrors::Code::destinationInsideSource,
                                     "Choose a destination outside the source folder.");
    }
    FileSystem::createFoldersDurably(shootFolder);
}

// One mkdir: a name that exists is never taken over. Returns 0 or errno.
int makeRollFolder(const fs::path& folder) { return ::mkdir(folder.c_str(), 0755) == 0 ? 0 : errno; }

Url urlOf(const fs::path& path) { return Url::fileURL(path.string()); }

fs::path pathOf(const Url& url) {
    const auto path = url.path();
    if (!path) throw OffloadErrors::fileReadInvalidFileName(url.text);
    return *path;
}

}  // namespace

RollFolders reserveRoll(const ReserveRollParams& params) {
    const fs::path primaryShoot = params.primary / params.shoot;
    std::optional<fs::path> backupShoot;
    if (params.backup) backupShoot = *params.backup / params.shoot;

    claimShootFolder(primaryShoot, params.source);
    if (backupShoot) {
        claimShootFolder(*backupShoot, params.source);
        if (FileSystem::relationship(primaryShoot, *backupShoot) == FileSystem::FolderRelationship::same) {
            throw OffloadErrors::offload(OffloadErrors::Code::samePrimaryAndBackup,
                                         "Choose different Primary and Backup folders.");
        }
    }

    for (std::int64_t k = 1;; ++k) {
        const std::string name = k == 1 ? params.card : params.card + "_" + std::to_string(k);
        const fs::path primaryRoll = primaryShoot / name;
        if (const int error = makeRollFolder(primaryRoll)) {
            if (error == EEXIST) continue;
            throw OffloadErrors::posixAt(error, primaryRoll.string());
        }
        if (!backupShoot) return {primaryRoll, std::nullopt};

        const fs::path backupRoll = *backupShoot / name;
        const int error = makeRollFolder(backupRoll);
        if (error == 0) return {primaryRoll, backupRoll};
        // The name must be free on both drives; give the primary's back.
        if (::rmdir(primaryRoll.c_str()) != 0) throw OffloadErrors::posix(errno);
        if (error != EEXIST) throw OffloadErrors::posixAt(error, backupRoll.string());
    }
}

OffloadResult offloadCard(const OffloadCardParams& params) {
    const auto entries = scanCard(params.cardRoot);
    std::int64_t totalBytes = 0;
    for (const auto& entry : entries) totalBytes += entry.size;
    const auto totalFiles = static_cast<std::int64_t>(entries.size());

    const std::string shootFolder = sanitizeFolderName(params.shootName);
    const std::string cardFolder = sanitizeFolderName(params.cardName);
    const Url source = urlOf(params.cardRoot);
    const std::optional<OffloadJob>& job = params.job;

    std::optional<OffloadJob::Roll> earlier;
    if (job) earlier = job->existingRoll(source, entries);

    RollFolders roll;
    if (earlier) {
        roll.primary = pathOf(earlier->primary);
        if (earlier->backup) roll.backup = pathOf(*earlier->backup);
    } else {
        roll = reserveRoll({.card = cardFolder,
                            .shoot = shootFolder,
                            .source = params.cardRoot,
                            .primary = params.primaryDestination,
                            .backup = params.backupDestination});
        if (job) {
            job->recordRoll({.source = source,
                             .primary = urlOf(roll.primary),
                             .backup = roll.backup ? std::optional(urlOf(*roll.backup)) : std::nullopt,
                             .entries = entries});
        }
    }
    const bool resuming = earlier.has_value();

    const auto send = [&](ProgressEvent event) {
        if (params.onProgress) params.onProgress(event);
    };
    const auto isCancelled = params.isCancelled ? params.isCancelled : [] { return false; };

    std::int64_t bytesCopied = 0;
    const auto start = std::chrono::steady_clock::now();
    double peak = 0;
    std::vector<CopiedFileRecord> records;
    records.reserve(entries.size());

    for (std::int64_t i = 0; i < totalFiles; ++i) {
        const CardEntry& entry = entries[static_cast<std::size_t>(i)];
        if (isCancelled()) throw Cancelled();
        send({.currentFile = entry.relativePath,
              .filesCopied = i,
              .totalFiles = totalFiles,
              .bytesCopied = bytesCopied,
              .totalBytes = totalBytes,
              .currentMBps = peak,
              .stage = Stage::copying});

        const auto onChunk = [&](std::int64_t bytes) {
            bytesCopied += bytes;
            const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            send({.currentFile = entry.relativePath,
                  .filesCopied = i,
                  .totalFiles = totalFiles,
                  .bytesCopied = bytesCopied,
                  .totalBytes = totalBytes,
                  .currentMBps = static_cast<double>(bytesCopied) / bytesPerMiB / std::max(elapsed, shortestElapsed),
                  .stage = resuming ? Stage::repairing : Stage::copying});
        };

        CopiedFileRecord record;
        if (resuming) {
            // The resume step always proves both copies, whatever the read-back setting.
            record = job->resumeFile({.entry = entry,
                                      .source = source,
                                      .index = i,
                                      .primary = earlier->primary,
                                      .backup = earlier->backup,
                                      .progress = onChunk,
                                      .cancelled = isCancelled});
        } else {
            CopyAndVerifyParams copy{.entry = entry,
                                     .primaryRoot = roll.primary,
                                     .backupRoot = roll.backup,
                                     .verifyReadBack = params.verifyReadBack,
                                     .chunkSize = chunkSize,
                                     .onBytesWritten = onChunk,
                                     .isCancelled = isCancelled};
            if (i + 1 < totalFiles) copy.readAheadNext = entries[static_cast<std::size_t>(i + 1)].sourceURL;
            if (job) {
                copy.stagingPath = job->stageName() + "/" + std::to_string(i) + ".partial";
                // The source checksum is on record before either copy takes its final name.
                copy.beforeCommit = job->checksumRecorder(source, i, entry.relativePath);
            }
            record = copyAndVerifyFile(copy);
        }
        peak = std::max(peak, record.copyThroughputMBps);
        records.push_back(record);
        if (entry.isVideo && params.onVideoReady) params.onVideoReady(records.back());
    }

    std::vector<fs::path> mhlURLs;
    if (params.writeASCMHL && !records.empty()) {
        std::vector<ASCMHLWriter::Entry> manifestEntries;
        manifestEntries.reserve(records.size());
        for (const auto& record : records) {
            manifestEntries.push_back({.relativePath = record.entry.relativePath,
                                       .fileSize = record.entry.size,
                                       .lastModified = record.entry.modifiedDate,
                                       .xxh64 = record.xxh64,
                                       .sha256 = record.sha256,
                                       .hashedAt = Date::now()});
        }
        const auto writeInto = [&](const fs::path& root) {
            const auto written = ASCMHLWriter::writeHistory(
                {.root = root, .entries = manifestEntries, .toolVersion = "1.0.0", .process = "transfer"});
            mhlURLs.insert(mhlURLs.end(), written.begin(), written.end());
        };
        writeInto(roll.primary);
        if (roll.backup) writeInto(*roll.backup);
    }

    const SafeToFormatVerdict verdict = evaluateSafeToFormat({.records = records,
                                                              .primaryRoot = roll.primary,
                                                              .backupRoot = roll.backup,
                                                              .sourceRoot = params.cardRoot,
                                                              .physicalDisk = params.physicalDisk});
    send({.currentFile = params.verifyReadBack ? "Read-back complete" : "Copy complete",
          .filesCopied = totalFiles,
          .totalFiles = totalFiles,
          .bytesCopied = totalBytes,
          .totalBytes = totalBytes,
          .currentMBps = peak,
          .stage = verdict.safe ? Stage::verified : Stage::complete});

    return {.cardName = params.cardName,
            .primaryRoot = roll.primary,
            .backupRoot = roll.backup,
            .records = std::move(records),
            .totalBytes = totalBytes,
            .peakMBps = peak,
            .mhlURLs = std::move(mhlURLs),
            .safeToFormat = verdict.safe,
            .safeToFormatReason = verdict.reason};
}

}  // namespace orvane::OffloadEngine
