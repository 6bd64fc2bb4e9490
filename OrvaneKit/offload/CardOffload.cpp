#include "offload/CardOffload.h"

#include "offload/ASCMHLWriter.h"
#include "platform/core/AsciiText.h"
#include "offload/CardInventory.h"
#include "offload/FileUrl.h"
#include "offload/OffloadErrors.h"
#include "platform/concurrency/ChunkWorker.h"
#include "platform/core/Unicode.h"
#include "platform/fs/FileContents.h"
#include "platform/fs/FileSystem.h"
#include "platform/fs/FolderRelationship.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <deque>
#include <exception>
#include <memory>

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
int makeRollFolder(const fs::path& folder) { return FileSystem::makeFolder(folder.string(), 0755); }

// The paths whose copies contradict what the roll's existing history (one carried on the card,
// or an earlier generation) recorded for them, in record order.
std::vector<std::string> contradictedByHistory(const fs::path& roll, const std::vector<CopiedFileRecord>& records) {
    std::vector<std::string> paths;
    const auto recorded = ASCMHLWriter::recordedHashes(roll);
    if (recorded.empty()) return paths;
    for (const auto& record : records) {
        const auto it = recorded.find(Unicode::nfc(record.entry.relativePath));
        if (it == recorded.end()) continue;
        const auto& hashes = it->second;
        if (hashes.failed || hashes.digests.size() != 1 || *hashes.digests.begin() != Ascii::lowercased(record.xxh64))
            paths.push_back(record.entry.relativePath);
    }
    return paths;
}

std::string historyContradiction(const std::vector<std::string>& paths) {
    std::string sentence = "The card\u2019s ASC MHL history records other contents for " + paths.front();
    if (paths.size() > 1) sentence += " and " + std::to_string(paths.size() - 1) + " more file" + (paths.size() > 2 ? "s" : "");
    return sentence + ". Check the card before formatting it.";
}

// --- The phases of one card -------------------------------------------------------------------

struct Run {
    const OffloadCardParams& params;
    std::vector<CardEntry> entries;
    std::int64_t totalBytes = 0;
    std::int64_t totalFiles = 0;
    Url source;
    std::optional<OffloadJob::Roll> earlier{};
    RollFolders roll{};
    std::vector<CopiedFileRecord> records{};
    double peak = 0;

    void send(ProgressEvent event) const {
        if (params.onProgress) params.onProgress(event);
    }
};

// The card's files, once.
Run inventory(const OffloadCardParams& params) {
    Run run{.params = params, .entries = scanCard(params.cardRoot), .source = FileUrl::of(params.cardRoot)};
    for (const auto& entry : run.entries) run.totalBytes += entry.size;
    run.totalFiles = static_cast<std::int64_t>(run.entries.size());
    return run;
}

// The journal's recorded roll, or new roll folders claimed (and recorded with a journal).
void chooseRoll(Run& run) {
    const auto& params = run.params;
    const std::optional<OffloadJob>& job = params.job;
    if (job) run.earlier = job->existingRoll(run.source, run.entries);
    if (run.earlier) {
        run.roll.primary = FileUrl::pathOf(run.earlier->primary);
        if (run.earlier->backup) run.roll.backup = FileUrl::pathOf(*run.earlier->backup);
        return;
    }
    ReserveRollParams reserve{.card = sanitizeFolderName(params.cardName),
                              .shoot = sanitizeFolderName(params.shootName),
                              .source = params.cardRoot,
                              .primary = params.primaryDestination,
                              .backup = params.backupDestination};
    if (job) {
        reserve.reclaim = [&job = *job, &run](const RollFolders& folders) {
            return job.reclaimRoll(run.source, folders.primary, folders.backup);
        };
    }
    run.roll = reserveRoll(reserve);
    if (job) {
        job->recordRoll({.source = run.source,
                         .primary = FileUrl::of(run.roll.primary),
                         .backup = run.roll.backup ? std::optional(FileUrl::of(*run.roll.backup)) : std::nullopt,
                         .entries = run.entries});
    }
}

// How many files of a fresh roll may be between their copy and their publication at once: the
// next file is copied while earlier ones flush and read back. Big files gain little beyond two
// and would crowd the drives; small files gain up to about four.
constexpr std::size_t finishingSlots = 4;
constexpr std::int64_t bigFile = 32 * 1048576;

// A thread that finishes staged copies one at a time, with drive lanes of its own; lives for the run.
struct Finisher {
    ChunkWorker runner;
    CopyWorkers workers;
    std::optional<StagedCopy> staged{};
    std::optional<CopiedFileRecord> record{};

    explicit Finisher(bool withBackup) : workers(withBackup) {}
};

// Every file in inventory order. Events and records keep that order whatever finishes first: a
// file is handed over (record, video) only after every earlier one.
void landFiles(Run& run) {
    const auto& params = run.params;
    const auto isCancelled = params.isCancelled ? params.isCancelled : [] { return false; };
    const bool resuming = run.earlier.has_value();
    std::int64_t bytesCopied = 0;
    const auto start = std::chrono::steady_clock::now();
    run.records.reserve(run.entries.size());

    const bool withBackup = run.roll.backup.has_value();
    std::optional<CopyWorkers> copying;
    std::vector<std::unique_ptr<Finisher>> finishers;
    if (!resuming && run.totalFiles > 0) {
        copying.emplace(withBackup);
        const auto slots = std::min<std::size_t>(finishingSlots, run.entries.size());
        for (std::size_t k = 0; k < slots; ++k) finishers.push_back(std::make_unique<Finisher>(withBackup));
    }
    std::deque<std::size_t> inFlight;  // file indexes being finished, oldest first

    const auto handOver = [&](const CopiedFileRecord& record) {
        run.peak = std::max(run.peak, record.copyThroughputMBps);  // known already for a fresh copy
        run.records.push_back(record);
        if (record.entry.isVideo && params.onVideoReady) params.onVideoReady(run.records.back());
    };
    // Waits for the oldest file in flight and hands it over; rethrows its failure.
    const auto deliverOldest = [&] {
        const std::size_t index = inFlight.front();
        inFlight.pop_front();
        Finisher& finisher = *finishers[index % finishers.size()];
        try {
            finisher.runner.wait();
        } catch (...) {
            finisher.staged.reset();
            throw;
        }
        finisher.staged.reset();
        handOver(*finisher.record);
    };

    bool delivering = false;
    try {
        for (std::int64_t i = 0; i < run.totalFiles; ++i) {
            const auto at = static_cast<std::size_t>(i);
            const CardEntry& entry = run.entries[at];
            if (isCancelled()) throw Cancelled();
            run.send({.currentFile = entry.relativePath,
                      .filesCopied = i,
                      .totalFiles = run.totalFiles,
                      .bytesCopied = bytesCopied,
                      .totalBytes = run.totalBytes,
                      .currentMBps = run.peak,
                      .stage = Stage::copying});

            const auto onChunk = [&](std::int64_t bytes) {
                bytesCopied += bytes;
                const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                run.send({.currentFile = entry.relativePath,
                          .filesCopied = i,
                          .totalFiles = run.totalFiles,
                          .bytesCopied = bytesCopied,
                          .totalBytes = run.totalBytes,
                          .currentMBps =
                              static_cast<double>(bytesCopied) / bytesPerMiB / std::max(elapsed, shortestElapsed),
                          .stage = resuming ? Stage::repairing : Stage::copying});
            };

            if (resuming) {
                // The resume step always proves both copies, whatever the read-back setting.
                handOver(params.job->resumeFile({.entry = entry,
                                                 .source = run.source,
                                                 .index = i,
                                                 .primary = run.earlier->primary,
                                                 .backup = run.earlier->backup,
                                                 .progress = onChunk,
                                                 .cancelled = isCancelled}));
                continue;
            }

            CopyAndVerifyParams copy{.entry = entry,
                                     .primaryRoot = run.roll.primary,
                                     .backupRoot = run.roll.backup,
                                     .verifyReadBack = params.verifyReadBack,
                                     .chunkSize = chunkSize,
                                     .onBytesWritten = onChunk,
                                     .isCancelled = isCancelled};
            if (i + 1 < run.totalFiles) copy.readAheadNext = run.entries[at + 1].sourceURL;
            if (params.job) {
                copy.stagingPath = params.job->stageName() + "/" + std::to_string(i) + ".partial";
                // The source checksum is on record before either copy takes its final name.
                copy.beforeCommit = params.job->checksumRecorder(run.source, i, entry.relativePath);
            }
            // Room for this file among those finishing: the oldest are handed over first.
            const std::size_t room = entry.size >= bigFile ? 1 : finishers.size() - 1;
            delivering = true;
            while (inFlight.size() > room) deliverOldest();
            delivering = false;

            // The copy on this thread; its flush and journal record on a finisher, waited for so that
            // the next file's event knows this file's speed; its read-back and final names overlap the
            // next file's copy.
            StagedCopy staged = StagedCopy::copy(copy, *copying);
            Finisher& finisher = *finishers[at % finishers.size()];
            finisher.staged.emplace(std::move(staged));
            finisher.record.reset();
            finisher.runner.submit([&finisher] { finisher.staged->flush(finisher.workers); });
            finisher.runner.wait();
            inFlight.push_back(at);
            run.peak = std::max(run.peak, finisher.staged->throughputMBps());
            finisher.runner.submit([&finisher] { finisher.record = finisher.staged->publish(finisher.workers); });
        }
        delivering = true;
        while (!inFlight.empty()) deliverOldest();
    } catch (...) {
        // Earlier files still finishing are awaited, so that nothing is left running and no
        // staging file outlives the run; those that land are handed over up to the first failure,
        // which is the one raised (the earliest in card order).
        std::exception_ptr first = std::current_exception();
        bool handing = !delivering;
        while (!inFlight.empty()) {
            try {
                if (handing) {
                    deliverOldest();
                } else {
                    const std::size_t index = inFlight.front();
                    inFlight.pop_front();
                    Finisher& finisher = *finishers[index % finishers.size()];
                    try {
                        finisher.runner.wait();
                    } catch (...) {
                    }
                    finisher.staged.reset();
                }
            } catch (...) {
                first = std::current_exception();
                handing = false;
            }
        }
        std::rethrow_exception(first);
    }
}

// The next generation of each roll's ASC MHL history; a file whose digest contradicts the history
// the roll continues is recorded as failed.
std::vector<fs::path> writeHistories(const Run& run, const std::vector<std::string>& contradicted) {
    std::vector<fs::path> mhlURLs;
    if (!run.params.writeASCMHL || run.records.empty()) return mhlURLs;
    std::vector<ASCMHLWriter::Entry> entries;
    entries.reserve(run.records.size());
    for (const auto& record : run.records) {
        const bool failed =
            std::find(contradicted.begin(), contradicted.end(), record.entry.relativePath) != contradicted.end();
        entries.push_back({.relativePath = record.entry.relativePath,
                           .fileSize = record.entry.size,
                           .lastModified = record.entry.modifiedDate,
                           .xxh64 = record.xxh64,
                           .sha256 = record.sha256,
                           .hashedAt = Date::now(),
                           .failed = failed});
    }
    const auto writeInto = [&](const fs::path& root) {
        const auto written =
            ASCMHLWriter::writeHistory({.root = root, .entries = entries, .toolVersion = "1.0.0", .process = "transfer"});
        mhlURLs.insert(mhlURLs.end(), written.begin(), written.end());
    };
    writeInto(run.roll.primary);
    if (run.roll.backup) writeInto(*run.roll.backup);
    return mhlURLs;
}

SafeToFormatVerdict verdictOf(const Run& run, const std::vector<std::string>& contradicted) {
    SafeToFormatVerdict verdict = evaluateSafeToFormat({.records = run.records,
                                                        .primaryRoot = run.roll.primary,
                                                        .backupRoot = run.roll.backup,
                                                        .sourceRoot = run.params.cardRoot,
                                                        .physicalDisk = run.params.physicalDisk});
    // The card's own history is evidence against it, whatever the copies say.
    if (!contradicted.empty()) verdict = {.safe = false, .reason = historyContradiction(contradicted)};
    return verdict;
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
        std::optional<fs::path> backupRoll;
        if (backupShoot) backupRoll = *backupShoot / name;
        if (const int error = makeRollFolder(primaryRoll)) {
            if (error != EEXIST) throw OffloadErrors::posixAt(error, primaryRoll.string());
            if (params.reclaim && params.reclaim({primaryRoll, backupRoll})) return {primaryRoll, backupRoll};
            continue;
        }
        if (!backupRoll) return {primaryRoll, std::nullopt};

        const int error = makeRollFolder(*backupRoll);
        if (error == 0) return {primaryRoll, backupRoll};
        // The name must be free on both drives; give the primary's back.
        if (const int removal = FileSystem::removeFolder(primaryRoll.string())) throw OffloadErrors::posix(removal);
        if (error != EEXIST) throw OffloadErrors::posixAt(error, backupRoll->string());
    }
}

OffloadResult offloadCard(const OffloadCardParams& params) {
    Run run = inventory(params);
    chooseRoll(run);
    landFiles(run);
    const auto contradicted = contradictedByHistory(run.roll.primary, run.records);
    std::vector<fs::path> mhlURLs = writeHistories(run, contradicted);
    const SafeToFormatVerdict verdict = verdictOf(run, contradicted);
    run.send({.currentFile = params.verifyReadBack ? "Read-back complete" : "Copy complete",
              .filesCopied = run.totalFiles,
              .totalFiles = run.totalFiles,
              .bytesCopied = run.totalBytes,
              .totalBytes = run.totalBytes,
              .currentMBps = run.peak,
              .stage = verdict.safe ? Stage::verified : Stage::complete});

    return {.cardName = params.cardName,
            .primaryRoot = run.roll.primary,
            .backupRoot = run.roll.backup,
            .records = std::move(run.records),
            .totalBytes = run.totalBytes,
            .peakMBps = run.peak,
            .mhlURLs = std::move(mhlURLs),
            .safeToFormat = verdict.safe,
            .safeToFormatReason = verdict.reason};
}

}  // namespace orvane::OffloadEngine
