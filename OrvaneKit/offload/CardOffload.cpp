#include "offload/CardOffload.h"

#include "offload/ASCMHLWriter.h"
#include "offload/ByteSizes.h"
#include "platform/core/AsciiText.h"
#include "offload/CardInventory.h"
#include "offload/HeldFolder.h"
#include "offload/HistoryDigests.h"
#include "offload/OffloadErrors.h"
#include "platform/concurrency/ChunkWorker.h"
#include "platform/concurrency/ParallelFor.h"
#include "platform/core/Unicode.h"
#include "platform/fs/FileContents.h"
#include "platform/fs/FileSystem.h"
#include "platform/fs/FolderRelationship.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <set>
#include <system_error>

namespace orvane::OffloadEngine {

namespace fs = std::filesystem;

namespace {

constexpr double bytesPerMiB = mebibyte;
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

// Refuses a shoot folder the card would hold, judged on what exists of it so far.
void refuseInsideCard(const fs::path& shootFolder, const fs::path& cardRoot) {
    fs::path nearest = standardised(fs::absolute(shootFolder));
    while (nothingAt(nearest) && nearest.has_relative_path()) nearest = nearest.parent_path();
    if (FileSystem::relationship(cardRoot, nearest) != FileSystem::FolderRelationship::other) {
        throw OffloadErrors::offload(OffloadErrors::Code::destinationInsideSource,
                                     "Choose a destination outside the source folder.");
    }
}

std::string historyContradiction(const std::vector<std::string>& paths) {
    std::string sentence = "The card\u2019s ASC MHL history records other contents for " + paths.front();
    if (paths.size() > 1) sentence += " and " + std::to_string(paths.size() - 1) + " more file" + (paths.size() > 2 ? "s" : "");
    return sentence + ". Check the card before formatting it.";
}

// `why` follows the paths: ", which the card no longer holds".
std::string historyUncopied(const std::vector<std::string>& paths, const std::string& why) {
    std::string sentence = "The card\u2019s ASC MHL history lists " + paths.front();
    if (paths.size() > 1) sentence += " and " + std::to_string(paths.size() - 1) + " more file" + (paths.size() > 2 ? "s" : "");
    return sentence + why + ". Check the card before formatting it.";
}

std::string historyUnusable(const std::vector<ASCMHLWriter::UnusableHistory>& files) {
    std::string sentence = "The card\u2019s ASC MHL history cannot be checked: " + files.front().file + " (" +
                           files.front().reason + ")";
    if (files.size() > 1)
        sentence += " and " + std::to_string(files.size() - 1) + " more history file" + (files.size() > 2 ? "s" : "");
    return sentence + ". Check the card before formatting it.";
}

// --- The phases of one card -------------------------------------------------------------------

struct Run {
    const OffloadCardParams& params;
    std::vector<CardEntry> entries;
    std::int64_t totalBytes = 0;
    std::int64_t totalFiles = 0;
    std::filesystem::path source;
    std::optional<OffloadJob::Roll> earlier{};
    RollFolders roll{};  // what names the rolls
    // The rolls held open from their claim (or, resumed, from the proof that they are the recorded
    // ones): everything of the card is made, read back and removed through these.
    HeldFolder primaryRoll{};
    HeldFolder backupRoll{};
    std::vector<CopiedFileRecord> records{};
    double peak = 0;
    // What the card's own histories record, and the digests in their formats that the copy
    // computes on the way, by card index.
    ASCMHLWriter::HistoryEvidence evidence{};
    std::vector<std::shared_ptr<HistoryDigests>> historyDigests{};

    void send(ProgressEvent event) const {
        if (params.onProgress) params.onProgress(event);
    }
    std::optional<fs::path> backupReach() const {
        return roll.backup ? std::optional(backupRoll.reach()) : std::nullopt;
    }
    // A failure met in the held rolls, named by their paths.
    Error named(const Error& error) const {
        const Error primaryNamed = primaryRoll.isOpen() ? primaryRoll.named(error) : error;
        return backupRoll.isOpen() ? backupRoll.named(primaryNamed) : primaryNamed;
    }
};

// The card's files, once.
Run inventory(const OffloadCardParams& params) {
    Run run{.params = params, .entries = scanCard(params.cardRoot), .source = params.cardRoot};
    for (const auto& entry : run.entries) run.totalBytes += entry.size;
    run.totalFiles = static_cast<std::int64_t>(run.entries.size());
    // Nested histories are found among the card's files, without another walk of the card.
    std::set<std::string> nested;
    for (const auto& entry : run.entries) {
        // The outermost history folder on the path; what lies inside a history is not another one.
        const std::string& path = entry.relativePath;
        if (path.starts_with("ascmhl/")) continue;
        if (const auto at = path.find("/ascmhl/"); at != std::string::npos) nested.insert(path.substr(0, at + 1));
    }
    run.evidence = ASCMHLWriter::historyEvidence(params.cardRoot, {nested.begin(), nested.end()});
    run.historyDigests.resize(run.entries.size());
    for (std::size_t at = 0; at < run.entries.size(); ++at) {
        std::set<HashFormat> formats = run.evidence.formatsOf(run.entries[at].relativePath);
        formats.erase(HashFormat::xxh64);  // the copy's own digest
        if (!formats.empty()) run.historyDigests[at] = std::make_shared<HistoryDigests>(formats);
    }
    return run;
}

// The paths whose copies contradict the card's own histories, in record order.
std::vector<std::string> contradictedByHistory(const Run& run) {
    std::vector<std::string> paths;
    for (std::size_t at = 0; at < run.records.size(); ++at) {
        const CopiedFileRecord& record = run.records[at];
        const std::string& path = record.entry.relativePath;
        std::set<HashFormat> formats = run.evidence.formatsOf(path);
        formats.erase(HashFormat::xxh64);
        std::map<HashFormat, std::string> computed;
        // A resumed file was read by the journal, not by a copy of this run.
        if (!formats.empty())
            computed = run.earlier || !run.historyDigests[at]
                           ? HistoryDigests::ofFile(record.entry.sourceURL, formats, run.params.isCancelled)
                           : run.historyDigests[at]->finish();
        computed[HashFormat::xxh64] = Ascii::lowercased(record.xxh64);
        if (run.evidence.contradicts(path, computed)) paths.push_back(path);
    }
    return paths;
}

// The paths the card's own histories list that no copy was made of, in path order: as telling
// as a file changed since its history was written, and the roll's history will miss them too.
struct Uncopied {
    std::vector<std::string> gone;        // the card no longer holds them
    std::vector<std::string> passedOver;  // still on the card, but system files the inventory skips
};
Uncopied uncopiedFromHistory(const Run& run) {
    Uncopied found;
    if (run.evidence.files.empty()) return found;
    std::set<std::string> copied;
    for (const auto& entry : run.entries) copied.insert(Unicode::nfc(entry.relativePath));
    for (const auto& [key, recorded] : run.evidence.files) {
        if (copied.contains(key)) continue;
        // A path that leaves the card is never one of its files.
        const fs::path relative(recorded.path);
        const bool inside = !relative.empty() && relative.is_relative() &&
                            std::none_of(relative.begin(), relative.end(), [](const fs::path& part) { return part == ".."; });
        (inside && !nothingAt(run.params.cardRoot / relative) ? found.passedOver : found.gone).push_back(recorded.path);
    }
    return found;
}

// A recorded roll opened through its destination held once proven the recorded one, and taken
// up only when what is found there carries this card's marker: a look-alike roll on another
// drive at the same path is never worked on.
HeldFolder holdRecordedRoll(const Run& run, const fs::path& roll, const fs::path& destination,
                            const std::optional<std::string>& recorded, const char* drive) {
    const OffloadCardParams& params = run.params;
    const OffloadJob& job = *params.job;
    HeldFolder::Held held = HeldFolder::hold(destination, recorded, params.roots);
    if (held.departure) throw OffloadErrors::driveFailure("Offload", held.departure, params.cardName, drive, destination);
    const fs::path relative = roll.lexically_relative(destination);
    if (relative.empty() || relative == "." || *relative.begin() == "..")
        throw Error::failure("The reserved roll at " + roll.string() + " does not belong to this job: it lies outside " +
                             destination.string() + ".");
    HeldFolder folder = held.folder.below(relative);
    if (!folder.isOpen()) throw OffloadErrors::posixAt(errno, roll.string());
    const std::string cardName = job.cardDirectory(run.source).filename().string();
    if (folder.readSmallFile(job.markerName(), 4096) != cardName)
        throw Error::failure("The reserved roll at " + roll.string() + " does not belong to this job: its marker " +
                             (roll / job.markerName()).string() + " names another card.");
    return folder;
}

// The journal's recorded roll, or new roll folders claimed (and recorded with a journal).
void chooseRoll(Run& run) {
    const auto& params = run.params;
    const std::optional<OffloadJob>& job = params.job;
    if (job) run.earlier = job->existingRoll(run.source, run.entries);
    if (run.earlier) {
        run.roll.primary = run.earlier->primary;
        run.roll.backup = run.earlier->backup;
        run.primaryRoll = holdRecordedRoll(run, run.roll.primary, job->primary, job->recordedPrimary(), "Primary SSD");
        if (run.roll.backup)
            run.backupRoll = holdRecordedRoll(run, *run.roll.backup, *job->backup, job->recordedBackup(), "Backup SSD");
        return;
    }
    ReserveRollParams reserve{.card = sanitizeFolderName(params.cardName),
                              .shoot = sanitizeFolderName(params.shootName),
                              .source = params.cardRoot,
                              .primary = params.primaryDestination,
                              .backup = params.backupDestination,
                              .primaryStartedAs = job ? job->recordedPrimary() : params.primaryStartedAs,
                              .backupStartedAs = job ? job->recordedBackup() : params.backupStartedAs,
                              .roots = params.roots};
    if (job) {
        reserve.reclaim = [&job = *job, &run](const RollFolders& named, const RollFolders& reached) {
            return job.reclaimRoll(run.source, named.primary, named.backup, reached.primary, reached.backup);
        };
        reserve.beforeClaim = [&job = *job, &run](const RollFolders& folders) {
            job.recordClaim(run.source, folders.primary, folders.backup);
        };
    }
    ClaimedRoll claimed = reserveRoll(reserve);
    run.roll = std::move(claimed.folders);
    run.primaryRoll = std::move(claimed.primary);
    run.backupRoll = std::move(claimed.backup);
    if (job) {
        job->recordRoll({.source = run.source,
                         .primary = run.roll.primary,
                         .backup = run.roll.backup,
                         .entries = run.entries,
                         .primaryRoll = &run.primaryRoll,
                         .backupRoll = run.roll.backup ? &run.backupRoll : nullptr});
    }
}

// Everything of the card goes into the rolls held since their claim; once a roll's path no longer
// leads to it (its drive unmounted, or another drive mounted there), the card is told as its
// drive gone: the verdict looks disks up by path, and the clips are read there.
void checkRollsStillAtTheirPaths(const Run& run) {
    const auto& job = run.params.job;
    const auto check = [&](const HeldFolder& roll, const fs::path& destination, const char* drive) {
        if (!roll.stillAtPath())
            throw OffloadErrors::driveFailure("Offload", ENOENT, run.params.cardName, drive, destination);
    };
    check(run.primaryRoll, job ? job->primary : run.params.primaryDestination, "Primary SSD");
    if (run.roll.backup)
        check(run.backupRoll, job && job->backup ? *job->backup : run.params.backupDestination.value_or(fs::path()),
              "Backup SSD");
}

// How many files of a fresh roll may be between their copy and their publication at once: the
// next file is copied while earlier ones flush and read back. Big files gain little beyond two
// and would crowd the drives; small files gain up to about four.
constexpr std::size_t finishingSlots = 4;
constexpr std::int64_t bigFile = 32 * mebibyte;

// A thread that finishes staged copies one at a time, with drive lanes of its own; lives for the run.
struct Finisher {
    enum Flush { flushing, flushed, failed };

    ChunkWorker runner;
    CopyWorkers workers;
    std::optional<StagedCopy> staged{};
    std::optional<CopiedFileRecord> record{};
    // Where the flush of the copy in hand stands; the failure is kept for the thread that waits for it.
    std::atomic<Flush> flush{flushing};
    std::exception_ptr flushFailure{};

    explicit Finisher(bool withBackup) : workers(withBackup) {}

    // Flushes, puts the checksum on record and tells so, then reads back and names.
    void finish() {
        try {
            staged->flush(workers);
        } catch (...) {
            flushFailure = std::current_exception();
            tell(failed);
            throw;
        }
        tell(flushed);
        record = staged->publish(workers);
    }

    void tell(Flush state) {
        flush.store(state, std::memory_order_release);
        flush.notify_all();
    }
};

// Runs of files below the big size go in groups: one flush of many files costs the drive hardly
// more than one of a single file, when the flushes are in flight together; the same goes for the
// folders their names land in, and the group's checksums go on record in one file. A drive also
// writes and reads back a group's bytes in long runs, where files taken one at a time mix its
// reads and writes. Each group is copied while the one before it flushes and the one before that
// reads back. Groups are bounded in files (open descriptors) and bytes (the events a group holds
// back until its flush is over). A small file is copied on the calling thread; a bigger one on
// the copy's lanes.
constexpr std::int64_t smallFile = mebibyte;
constexpr std::size_t groupFiles = 64;
constexpr std::int64_t groupBytes = 256 * mebibyte;
constexpr std::size_t groupThreads = 8;

// Small files copied ahead of their events. The card's events are sent for them later, in card
// order, once their flush is over and the speeds they report are known.
struct Group {
    std::size_t first = 0;  // the card index of the first file
    std::vector<std::optional<StagedCopy>> copies{};
    std::vector<std::vector<std::int64_t>> chunks{};  // each copy's chunk reports, to be sent with its events
    std::vector<std::exception_ptr> failures{};        // of the copy or its flush, then of its naming
    std::vector<std::chrono::steady_clock::time_point> flushed{};
    std::int64_t bytes = 0;
    bool failed = false;  // the last copy failed: no file after it is copied

    std::size_t size() const noexcept { return copies.size(); }
    // Only the first `n` files go on; the staging files of the others go.
    void truncate(std::size_t n) {
        copies.resize(n);
        chunks.resize(n);
        failures.resize(n);
        flushed.resize(n);
    }
};

// The threads of the groups, for the run: one asks for the sources of coming groups ahead, one
// flushes a group and puts its checksums on record, one names the group before it.
struct GroupWorkers {
    ChunkWorker prefetcher;
    std::size_t prefetched = 0;  // the card files before this one are asked for
    ChunkWorker flusher;
    ChunkWorker namer;
    // The journal the checksums go on record in, if any.
    const OffloadJob* job = nullptr;
    const Run* run = nullptr;

    void flush(Group& group) {
        flusher.submit([this, &group] {
            parallelFor(group.size(), groupThreads, [&group](std::size_t k) {
                if (!group.copies[k]) return;
                try {
                    group.copies[k]->flushHere();
                } catch (...) {
                    group.failures[k] = std::current_exception();
                }
                group.flushed[k] = std::chrono::steady_clock::now();
            });
            // The checksums of the files before the first failure go on record together, as they
            // would one after another.
            std::size_t committing = 0;
            while (committing < group.size() && group.copies[committing] && !group.failures[committing]) ++committing;
            std::vector<std::string> sums, paths;
            for (std::size_t k = 0; k < committing; ++k) {
                group.copies[k]->commitHere();
                sums.push_back(group.copies[k]->record().sha256);
                paths.push_back(run->entries[group.first + k].relativePath);
            }
            if (!job || committing == 0) return;
            std::exception_ptr failure;
            try {
                job->recordChecksums(run->source, static_cast<std::int64_t>(group.first), sums, paths);
            } catch (...) {
                failure = std::current_exception();
            }
            for (std::size_t k = 0; k < committing; ++k) {
                if (failure) group.failures[k] = failure;
                group.flushed[k] = std::chrono::steady_clock::now();
            }
        });
    }

    // Every copy read back and named, then each folder a name landed in flushed once.
    void name(Group& group) {
        namer.submit([&group] {
            parallelFor(group.size(), groupThreads, [&group](std::size_t k) {
                try {
                    group.copies[k]->nameHere();
                } catch (...) {
                    group.failures[k] = std::current_exception();
                }
            });
            std::vector<std::filesystem::path> folders;
            for (const auto& copy : group.copies)
                for (auto& folder : copy->namedFolders()) folders.push_back(std::move(folder));
            std::sort(folders.begin(), folders.end());
            folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
            std::vector<int> errors(folders.size(), 0);
            parallelFor(folders.size(), groupThreads,
                        [&](std::size_t f) { errors[f] = FileSystem::flushFolder(folders[f].string()); });
            for (std::size_t k = 0; k < group.size(); ++k) {
                if (group.failures[k]) continue;
                for (const auto& folder : group.copies[k]->namedFolders()) {
                    const auto at = std::lower_bound(folders.begin(), folders.end(), folder) - folders.begin();
                    if (const int error = errors[static_cast<std::size_t>(at)]) {
                        group.failures[k] = std::make_exception_ptr(group.copies[k]->folderFlushFailure(folder, error));
                        break;
                    }
                }
            }
        });
    }
};

// Which files go in groups: those in a run of at least two files below the big size.
std::vector<bool> groupedFiles(const std::vector<CardEntry>& entries) {
    std::vector<bool> grouped(entries.size(), false);
    for (std::size_t i = 0; i < entries.size();) {
        std::size_t end = i;
        while (end < entries.size() && entries[end].size < bigFile) ++end;
        if (end - i >= 2) std::fill(grouped.begin() + static_cast<std::ptrdiff_t>(i), grouped.begin() + static_cast<std::ptrdiff_t>(end), true);
        i = std::max(end, i + 1);
    }
    return grouped;
}

// A file or a group between its copy and its hand-over.
struct Unit {
    Finisher* finisher = nullptr;
    std::unique_ptr<Group> group{};
};

// Lands every file of a card in inventory order. Events and records keep that order whatever
// finishes first: a file is handed over (record, video) only after every earlier one.
//
// A file alone is copied on the calling thread; a finisher flushes it and puts its checksum on
// record while the next file copies (whose events wait for that flush, to tell its speed), then
// reads it back and names it. A run of files below the big size goes in groups through
// three phases: copied here, flushed and put on record by the flusher, read back and named by the
// namer; a group's events are sent (replayed) once its flush is over, and it is named after the
// group before it.
class CardLanding {
public:
    explicit CardLanding(Run& run);
    void land();

private:
    void sendFileEvent(std::size_t at);
    void reportChunk(std::size_t at, std::int64_t bytes);
    void handOver(const CopiedFileRecord& record);
    CopyAndVerifyParams copyParams(std::size_t at) const;

    // Waits for the oldest unit in flight and hands its files over; rethrows the first failure.
    void deliverOldest();
    // Waits for the oldest unit in flight and drops what it has not named.
    void abandonOldest();
    // Hands units over while `more` holds; a failure meanwhile is one of theirs.
    template <typename More>
    void deliverWhile(More more);
    bool groupInFlight() const;

    // A group whose events are sent goes on to be read back and named, after the group before it.
    void startNaming(std::unique_ptr<Group> group);
    // The events of a flushed group, in card order.
    void replay(std::unique_ptr<Group> group);
    void replayFlushing();
    std::size_t groupEnd(std::size_t at) const;
    void prefetch(std::size_t at);
    // Copies the run of grouped files from `at` on as one group; returns the index after it.
    std::size_t copyGroup(std::size_t at);

    // The file event, or held back while the file before it still flushes.
    void announce(std::size_t at);
    // A chunk report of a file being copied, held back the same way.
    void chunkWritten(std::size_t at, std::int64_t bytes);
    // Once the flush of the file before the one in hand is over (waited for when `block`): its
    // speed counts, and the held events go out. False when it is still flushing.
    bool settle(bool block);

    void resumeFile(std::size_t at);
    void copyFile(std::size_t at);
    // After a failure: everything still in flight is awaited, handed over up to the first failure.
    [[noreturn]] void unwind(std::exception_ptr first);
    void tellFailure(const std::exception_ptr& failure) const noexcept;

    Run& run_;
    const OffloadCardParams& params_;
    const std::function<bool()> isCancelled_;
    const bool resuming_;
    std::int64_t bytesCopied_ = 0;
    const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();

    std::optional<CopyWorkers> copying_;  // the lanes of the copy on the calling thread
    std::vector<std::unique_ptr<Finisher>> finishers_;
    std::vector<Finisher*> idle_;
    std::vector<bool> grouped_;
    std::unique_ptr<GroupWorkers> groupWorkers_;

    std::deque<Unit> inFlight_;        // oldest first
    std::unique_ptr<Group> flushing_;  // on the flusher, its events not yet sent
    bool delivering_ = false;          // handing units over: a failure is one of theirs
    // The last file copied while its flush is not yet seen to be over, and the events of the
    // file after it that wait for that.
    Finisher* unsettled_ = nullptr;
    struct Held {
        std::optional<std::size_t> file{};
        std::vector<std::int64_t> chunks{};
    } held_{};
};

CardLanding::CardLanding(Run& run)
    : run_(run),
      params_(run.params),
      isCancelled_(run.params.isCancelled ? run.params.isCancelled : [] { return false; }),
      resuming_(run.earlier.has_value()),
      grouped_(run.entries.size(), false) {
    run_.records.reserve(run_.entries.size());
    if (resuming_ || run_.totalFiles == 0) return;
    const bool withBackup = run_.roll.backup.has_value();
    copying_.emplace(withBackup);
    const auto slots = std::min<std::size_t>(finishingSlots, run_.entries.size());
    for (std::size_t k = 0; k < slots; ++k) finishers_.push_back(std::make_unique<Finisher>(withBackup));
    for (auto& finisher : finishers_) idle_.push_back(finisher.get());
    grouped_ = groupedFiles(run_.entries);
    if (std::find(grouped_.begin(), grouped_.end(), true) != grouped_.end()) {
        groupWorkers_ = std::make_unique<GroupWorkers>();
        groupWorkers_->run = &run_;
        if (params_.job) groupWorkers_->job = &*params_.job;
    }
}

void CardLanding::sendFileEvent(std::size_t at) {
    run_.send({.currentFile = run_.entries[at].relativePath,
               .filesCopied = static_cast<std::int64_t>(at),
               .totalFiles = run_.totalFiles,
               .bytesCopied = bytesCopied_,
               .totalBytes = run_.totalBytes,
               .currentMBps = run_.peak,
               .stage = Stage::copying});
}

void CardLanding::reportChunk(std::size_t at, std::int64_t bytes) {
    bytesCopied_ += bytes;
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    run_.send({.currentFile = run_.entries[at].relativePath,
               .filesCopied = static_cast<std::int64_t>(at),
               .totalFiles = run_.totalFiles,
               .bytesCopied = bytesCopied_,
               .totalBytes = run_.totalBytes,
               .currentMBps = static_cast<double>(bytesCopied_) / bytesPerMiB / std::max(elapsed, shortestElapsed),
               .stage = resuming_ ? Stage::repairing : Stage::copying});
}

void CardLanding::handOver(const CopiedFileRecord& record) {
    run_.peak = std::max(run_.peak, record.copyThroughputMBps);  // known already for a fresh copy
    run_.records.push_back(record);
    if (params_.onFileLanded) params_.onFileLanded(run_.records.back());
    if (record.entry.isVideo && params_.onVideoReady) params_.onVideoReady(run_.records.back());
}

CopyAndVerifyParams CardLanding::copyParams(std::size_t at) const {
    const auto i = static_cast<std::int64_t>(at);
    CopyAndVerifyParams copy{.entry = run_.entries[at],
                             .primaryRoot = run_.roll.primary,
                             .backupRoot = run_.roll.backup,
                             .primaryReach = run_.primaryRoll.reach(),
                             .backupReach = run_.backupReach(),
                             .verifyReadBack = params_.settings.verifyReadBack,
                             .chunkSize = chunkBytes,
                             .isCancelled = isCancelled_,
                             .rootsExist = true};
    if (const auto& digests = run_.historyDigests[at])
        copy.onSourceBytes = [digests](const std::uint8_t* bytes, std::size_t count) { digests->update(bytes, count); };
    if (params_.job) {
        copy.stagingPath = params_.job->stageName() + "/" + std::to_string(i) + ".partial";
        // The source checksum is on record before either copy takes its final name; a group's
        // checksums go on record together, with its flush.
        if (!grouped_[at])
            copy.beforeCommit = params_.job->checksumRecorder(run_.source, i, run_.entries[at].relativePath);
    }
    return copy;
}

void CardLanding::deliverOldest() {
    Unit unit = std::move(inFlight_.front());
    inFlight_.pop_front();
    if (unit.group) {
        groupWorkers_->namer.wait();
        Group& group = *unit.group;
        for (std::size_t k = 0; k < group.size(); ++k) {
            if (group.failures[k]) std::rethrow_exception(group.failures[k]);
            handOver(group.copies[k]->record());
        }
        return;
    }
    Finisher& finisher = *unit.finisher;
    if (&finisher == unsettled_) settle(true);
    idle_.push_back(&finisher);
    try {
        finisher.runner.wait();
    } catch (...) {
        finisher.staged.reset();
        throw;
    }
    finisher.staged.reset();
    handOver(*finisher.record);
}

void CardLanding::abandonOldest() {
    Unit unit = std::move(inFlight_.front());
    inFlight_.pop_front();
    // What is named is in its rolls all the same, and counts as landed.
    const auto landed = [this](const CopiedFileRecord& record) {
        if (params_.onFileLanded) params_.onFileLanded(record);
    };
    try {
        if (unit.group) {
            groupWorkers_->namer.wait();
            for (std::size_t k = 0; k < unit.group->size(); ++k)
                if (unit.group->copies[k] && !unit.group->failures[k]) landed(unit.group->copies[k]->record());
        } else {
            unit.finisher->runner.wait();
            if (unit.finisher->record) landed(*unit.finisher->record);
        }
    } catch (...) {
    }
    if (unit.finisher) unit.finisher->staged.reset();
}

template <typename More>
void CardLanding::deliverWhile(More more) {
    delivering_ = true;
    while (more()) deliverOldest();
    delivering_ = false;
}

bool CardLanding::groupInFlight() const {
    return std::any_of(inFlight_.begin(), inFlight_.end(), [](const Unit& u) { return u.group != nullptr; });
}

void CardLanding::startNaming(std::unique_ptr<Group> group) {
    deliverWhile([this] { return groupInFlight(); });
    groupWorkers_->name(*group);
    inFlight_.push_back({.group = std::move(group)});
}

// Its checksums went on record with its flush; each file's speed is known before the next file's
// event; the cancel checks fall where a copy of its own would make them.
void CardLanding::replay(std::unique_ptr<Group> group) {
    std::size_t k = 0;
    try {
        for (; k < group->size(); ++k) {
            const std::size_t at = group->first + k;
            if (isCancelled_()) throw Cancelled();
            sendFileEvent(at);
            if (isCancelled_()) throw Cancelled();
            for (const std::int64_t bytes : group->chunks[k]) {
                reportChunk(at, bytes);
                if (isCancelled_()) throw Cancelled();
            }
            if (group->failures[k]) std::rethrow_exception(group->failures[k]);
            group->copies[k]->seal(group->flushed[k]);
            run_.peak = std::max(run_.peak, group->copies[k]->throughputMBps());
        }
    } catch (...) {
        // The files before this one are on record and land as they would have.
        group->truncate(k);
        if (k > 0) startNaming(std::move(group));
        throw;
    }
    startNaming(std::move(group));
}

void CardLanding::replayFlushing() {
    if (!flushing_) return;
    groupWorkers_->flusher.wait();
    replay(std::move(flushing_));
}

// The card index after the group that would start at `at`.
std::size_t CardLanding::groupEnd(std::size_t at) const {
    std::size_t end = at;
    std::int64_t bytes = 0;
    while (end < run_.entries.size() && grouped_[end] && end - at < groupFiles && bytes < groupBytes)
        bytes += run_.entries[end++].size;
    return end;
}

// A small file's read is mostly waiting for the card: the kernel is asked for the small files of
// this group and the next while the copies go on, so that many reads are in flight at once. A
// bigger file streams, and asks for the file after it once it is read.
void CardLanding::prefetch(std::size_t at) {
    const std::size_t end = groupEnd(at);
    const std::size_t until = end < run_.entries.size() && grouped_[end] ? groupEnd(end) : end;
    const std::size_t from = std::max(groupWorkers_->prefetched, at);
    if (from >= until) return;
    groupWorkers_->prefetcher.wait();
    groupWorkers_->prefetched = until;
    groupWorkers_->prefetcher.submit([&entries = run_.entries, from, until] {
        for (std::size_t i = from; i < until; ++i)
            if (entries[i].size <= smallFile) FileSystem::readAhead(entries[i].sourceURL, entries[i].size);
    });
}

std::size_t CardLanding::copyGroup(std::size_t at) {
    settle(true);
    prefetch(at);
    auto group = std::make_unique<Group>();
    group->first = at;
    while (at < run_.entries.size() && grouped_[at] && group->size() < groupFiles && group->bytes < groupBytes) {
        const CardEntry& entry = run_.entries[at];
        std::vector<std::int64_t> reported;
        CopyAndVerifyParams copy = copyParams(at);
        copy.onBytesWritten = [&reported](std::int64_t bytes) { reported.push_back(bytes); };
        std::exception_ptr failure;
        try {
            if (entry.size <= smallFile) {
                group->copies.push_back(StagedCopy::copyAhead(copy));
            } else {
                if (at + 1 < run_.entries.size()) copy.readAheadNext = run_.entries[at + 1].sourceURL;
                group->copies.push_back(StagedCopy::copy(copy, *copying_));
            }
        } catch (...) {
            failure = std::current_exception();
            group->copies.push_back(std::nullopt);
        }
        group->chunks.push_back(std::move(reported));
        group->failures.push_back(failure);
        group->flushed.emplace_back();
        group->bytes += entry.size;
        ++at;
        if (failure) {
            group->failed = true;
            break;
        }
    }
    // The group before this one flushed meanwhile; its events go out while this one flushes.
    groupWorkers_->flusher.wait();
    std::unique_ptr<Group> previous = std::move(flushing_);
    const bool failed = group->failed;
    flushing_ = std::move(group);
    groupWorkers_->flush(*flushing_);
    if (previous) replay(std::move(previous));
    // A copy failed: its events and its failure come now, after those of the files before it.
    if (failed) replayFlushing();
    return at;
}

// The resume step always proves both copies, whatever the read-back setting.
void CardLanding::resumeFile(std::size_t at) {
    handOver(params_.job->resumeFile({.entry = run_.entries[at],
                                      .source = run_.source,
                                      .index = static_cast<std::int64_t>(at),
                                      .primary = run_.earlier->primary,
                                      .backup = run_.earlier->backup,
                                      .progress = [this, at](std::int64_t bytes) { reportChunk(at, bytes); },
                                      .cancelled = isCancelled_,
                                      .primaryRoll = &run_.primaryRoll,
                                      .backupRoll = run_.roll.backup ? &run_.backupRoll : nullptr}));
}

void CardLanding::announce(std::size_t at) {
    if (settle(false))
        sendFileEvent(at);
    else
        held_.file = at;
}

void CardLanding::chunkWritten(std::size_t at, std::int64_t bytes) {
    if (settle(false))
        reportChunk(at, bytes);
    else
        held_.chunks.push_back(bytes);
}

bool CardLanding::settle(bool block) {
    if (!unsettled_) return true;
    Finisher& finisher = *unsettled_;
    if (!block && finisher.flush.load(std::memory_order_acquire) == Finisher::flushing) return false;
    finisher.flush.wait(Finisher::flushing, std::memory_order_acquire);
    unsettled_ = nullptr;
    Held held = std::exchange(held_, {});
    // A file whose flush failed ends the run; the run never reaches the file after it.
    if (finisher.flush.load(std::memory_order_acquire) == Finisher::failed)
        std::rethrow_exception(finisher.flushFailure);
    run_.peak = std::max(run_.peak, finisher.staged->throughputMBps());
    if (held.file) {
        sendFileEvent(*held.file);
        for (const std::int64_t bytes : held.chunks) reportChunk(*held.file, bytes);
    }
    return true;
}

// The copy on this thread, while the file before it flushes; its own flush and journal record,
// then its read-back and final names, on a finisher. A file's events wait for the flush of the
// file before it to be over, so that they tell its speed.
void CardLanding::copyFile(std::size_t at) {
    const CardEntry& entry = run_.entries[at];
    CopyAndVerifyParams copy = copyParams(at);
    copy.onBytesWritten = [this, at](std::int64_t bytes) { chunkWritten(at, bytes); };
    if (at + 1 < run_.entries.size()) copy.readAheadNext = run_.entries[at + 1].sourceURL;
    // Room for this file among those finishing: the oldest are handed over first.
    const std::size_t room = entry.size >= bigFile ? 1 : finishers_.size() - 1;
    deliverWhile([&] { return inFlight_.size() > room || idle_.empty(); });

    StagedCopy staged = StagedCopy::copy(copy, *copying_);
    settle(true);
    Finisher& finisher = *idle_.back();
    idle_.pop_back();
    finisher.staged.emplace(std::move(staged));
    finisher.record.reset();
    finisher.flush.store(Finisher::flushing);
    finisher.flushFailure = nullptr;
    finisher.runner.submit([&finisher] { finisher.finish(); });
    inFlight_.push_back({.finisher = &finisher});
    unsettled_ = &finisher;
}

void CardLanding::land() {
    try {
        for (std::size_t at = 0; at < run_.entries.size();) {
            // A drive gone meanwhile is told before the next file, not after the card.
            checkRollsStillAtTheirPaths(run_);
            if (grouped_[at]) {
                at = copyGroup(at);
                continue;
            }
            replayFlushing();
            // A group lands before a file of its own is copied, so what it holds need not wait for that copy.
            deliverWhile([this] { return groupInFlight(); });
            if (isCancelled_()) throw Cancelled();
            announce(at);
            if (resuming_)
                resumeFile(at);
            else
                copyFile(at);
            ++at;
        }
        settle(true);
        replayFlushing();
        deliverWhile([this] { return !inFlight_.empty(); });
        // The files of a group pass their cancel points before any of them lands: a cancel asked
        // for once they have landed stops here, before the manifests, and leaves a run to resume.
        if (isCancelled_()) throw Cancelled();
    } catch (...) {
        tellFailure(std::current_exception());
        unwind(std::current_exception());
    }
}

// Said before the unwinding, which waits for every file still flushing or reading back; nothing
// the listener does may keep the unwinding from running.
void CardLanding::tellFailure(const std::exception_ptr& failure) const noexcept {
    if (!params_.onFailure) return;
    try {
        std::rethrow_exception(failure);
    } catch (const Error& error) {
        try {
            params_.onFailure(run_.named(error));
        } catch (...) {
        }
    } catch (...) {
    }
}

// Earlier files still finishing are awaited, so that nothing is left running and no staging file
// outlives the run; those that land are handed over up to the first failure, which is the one
// raised (the earliest in card order).
void CardLanding::unwind(std::exception_ptr first) {
    // The events held for the file that failed go out first, as they would have before its failure.
    try {
        settle(true);
    } catch (...) {
    }
    if (flushing_) {
        try {
            groupWorkers_->flusher.wait();
        } catch (...) {
        }
        flushing_.reset();
    }
    bool handing = !delivering_;
    while (!inFlight_.empty()) {
        try {
            if (handing)
                deliverOldest();
            else
                abandonOldest();
        } catch (...) {
            first = std::current_exception();
            handing = false;
        }
    }
    std::rethrow_exception(first);
}

void landFiles(Run& run) { CardLanding(run).land(); }

// The next generation of each roll's ASC MHL history; a file whose digest contradicts the history
// the roll continues is recorded as failed.
std::vector<fs::path> writeHistories(const Run& run, const std::vector<std::string>& contradicted) {
    std::vector<fs::path> mhlURLs;
    if (!run.params.settings.writeASCMHL || run.records.empty()) return mhlURLs;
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
    // A chain that cannot be read cannot be continued; the verdict names it.
    for (const auto& unusable : run.evidence.unusable)
        if (unusable.file == "ascmhl/ascmhl_chain.xml") return mhlURLs;
    // Through the roll held open; named by its path.
    const auto writeInto = [&](const HeldFolder& held, const fs::path& root, const std::string& drive) {
        const fs::path reach = held.reach();
        // A roll that is gone is a drive that went away: a history written into the empty mount
        // point would land on another disk.
        std::error_code gone;
        if (!fs::is_directory(reach, gone))
            throw OffloadErrors::driveFailure("Write", gone ? gone.value() : ENOENT, "ascmhl", drive, root);
        // A chain this roll already holds (a resumed run, a history that came with the card) must
        // be sound to be continued; the roll's copies are complete whatever it says.
        const fs::path chain = fs::path(ASCMHLWriter::historyFolderName) / "ascmhl_chain.xml";
        try {
            (void)ASCMHLWriter::parseChain(reach / chain);
        } catch (const std::exception& error) {
            const std::string sentence = "The roll\u2019s ASC MHL chain \u201C" + (root / chain).string() +
                                         "\u201D cannot be continued (" +
                                         held.named(Error::failure(Error::messageOf(error))).message() +
                                         "). The copies stay in the roll; offload the card again for a roll with a sound history.";
            throw Error::failure(sentence);
        }
        try {
            const auto written = ASCMHLWriter::writeHistory({.root = reach,
                                                             .rollName = standardised(root).filename().string(),
                                                             .entries = entries,
                                                             .toolVersion = "1.0.0",
                                                             .process = "transfer"});
            for (const fs::path& url : written) mhlURLs.push_back(root / url.lexically_relative(reach));
        } catch (const Error& error) {
            // The drive's refusal names the manifest or chain file and the drive, as a copy's does.
            if (!error.errnum() || !error.path()) throw held.named(error);
            const fs::path file = fs::path(*error.path()).lexically_relative(reach);
            throw OffloadErrors::driveFailure("Write", *error.errnum(), file.string(), drive, root);
        }
    };
    writeInto(run.primaryRoll, run.roll.primary, "Primary SSD");
    if (run.roll.backup) writeInto(run.backupRoll, *run.roll.backup, "Backup SSD");
    return mhlURLs;
}

SafeToFormatVerdict verdictOf(const Run& run, const std::vector<std::string>& contradicted) {
    SafeToFormatVerdict verdict = evaluateSafeToFormat({.records = run.records,
                                                        .primaryRoot = run.roll.primary,
                                                        .backupRoot = run.roll.backup,
                                                        .sourceRoot = run.params.cardRoot,
                                                        .physicalDisk = run.params.physicalDisk});
    // The card's own history is evidence against it, whatever the copies say; one that cannot be
    // checked is no evidence for it.
    std::vector<std::string> sentences;
    if (!contradicted.empty()) sentences.push_back(historyContradiction(contradicted));
    const Uncopied uncopied = uncopiedFromHistory(run);
    if (!uncopied.gone.empty()) sentences.push_back(historyUncopied(uncopied.gone, ", which the card no longer holds"));
    if (!uncopied.passedOver.empty())
        sentences.push_back(historyUncopied(uncopied.passedOver, uncopied.passedOver.size() == 1
                                                                     ? ", a system file that the offload does not copy"
                                                                     : ", system files that the offload does not copy"));
    if (!run.evidence.unusable.empty()) sentences.push_back(historyUnusable(run.evidence.unusable));
    if (!sentences.empty()) {
        verdict = {.safe = false, .reason = sentences.front()};
        for (std::size_t k = 1; k < sentences.size(); ++k) verdict.reason += " " + sentences[k];
    }
    return verdict;
}

}  // namespace

ClaimedRoll reserveRoll(const ReserveRollParams& params) {
    // Each destination held once it is proven: its shoot folder and roll are made through it.
    const fs::path shoot = params.shoot;
    const auto claim = [&](const fs::path& destination, const std::optional<std::string>& startedAs, const char* drive) {
        refuseInsideCard(destination / shoot, params.source);
        // A destination nothing was recorded for is made when missing, as it always was; a recorded
        // one is never made again.
        if (!startedAs) FileSystem::createFoldersDurably(destination);
        HeldFolder::Held held = HeldFolder::hold(destination, startedAs, params.roots);
        if (held.departure) throw OffloadErrors::driveFailure("Offload", held.departure, params.card, drive, destination);
        held.folder.makeFolders(shoot);
        return std::move(held.folder);
    };
    const HeldFolder primary = claim(params.primary, params.primaryStartedAs, "Primary SSD");
    const HeldFolder backup = params.backup ? claim(*params.backup, params.backupStartedAs, "Backup SSD") : HeldFolder();
    const fs::path primaryShoot = params.primary / params.shoot;
    std::optional<fs::path> backupShoot;
    if (params.backup) {
        backupShoot = *params.backup / params.shoot;
        if (FileSystem::relationship(primaryShoot, *backupShoot) == FileSystem::FolderRelationship::same) {
            throw OffloadErrors::offload(OffloadErrors::Code::samePrimaryAndBackup,
                                         "Choose different Primary and Backup folders.");
        }
    }

    // The roll folders of a name just made or taken up again, opened through the held
    // destinations: from here on the card's run reaches them through these handles alone.
    const auto holdRolls = [&](const fs::path& name, RollFolders folders) {
        ClaimedRoll claimed{.folders = std::move(folders), .primary = primary.below(name), .backup = {}};
        if (!claimed.primary.isOpen()) throw OffloadErrors::posixAt(errno, claimed.folders.primary.string());
        if (claimed.folders.backup) {
            claimed.backup = backup.below(name);
            if (!claimed.backup.isOpen()) throw OffloadErrors::posixAt(errno, claimed.folders.backup->string());
        }
        return claimed;
    };
    // What went wrong below a held destination, named by its path.
    const auto named = [&](const Error& error) {
        return backup.isOpen() ? primary.named(backup.named(error)) : primary.named(error);
    };

    for (std::int64_t k = 1;; ++k) {
        const std::string name = k == 1 ? params.card : params.card + "_" + std::to_string(k);
        const fs::path relative = shoot / name;
        const fs::path primaryRoll = primaryShoot / name;
        std::optional<fs::path> backupRoll;
        if (backupShoot) backupRoll = *backupShoot / name;
        if (params.beforeClaim && !primary.holds(relative)) params.beforeClaim({primaryRoll, backupRoll});
        // One mkdir: a name that exists is never taken over.
        if (const int error = primary.makeFolder(relative)) {
            if (error != EEXIST) throw OffloadErrors::posixAt(error, primaryRoll.string());
            if (params.reclaim) {
                std::optional<fs::path> backupReached;
                if (backupRoll) backupReached = backup.reach() / relative;
                bool taken = false;
                try {
                    taken = params.reclaim({primaryRoll, backupRoll}, {primary.reach() / relative, backupReached});
                } catch (const Error& failure) {
                    throw named(failure);
                }
                if (taken) return holdRolls(relative, {primaryRoll, backupRoll});
            }
            continue;
        }
        if (!backupRoll) return holdRolls(relative, {primaryRoll, std::nullopt});

        const int error = backup.makeFolder(relative);
        if (error == 0) return holdRolls(relative, {primaryRoll, backupRoll});
        // The name must be free on both drives; give the primary's back.
        if (const int removal = primary.removeFolder(relative)) throw OffloadErrors::posix(removal);
        if (error != EEXIST) throw OffloadErrors::posixAt(error, backupRoll->string());
    }
}

namespace {

// The sentence of the first destination that is no longer the folder the run began with (a drive
// unmounted leaves an empty folder at its path, on another disk, where nothing of the card may
// land); nothing while each is, or was not recorded.
std::optional<Error> destinationAway(const OffloadCardParams& params) {
    const auto check = [&](const fs::path& destination, const std::optional<std::string>& startedAs,
                           const char* drive) -> std::optional<Error> {
        const OffloadJob::FolderCheck found = OffloadJob::checkFolder(destination, startedAs, params.roots);
        if (found.isOriginal()) return std::nullopt;
        return OffloadErrors::driveFailure("Offload", found.errnum, params.cardName, drive, destination);
    };
    const auto& job = params.job;
    if (auto away = check(job ? job->primary : params.primaryDestination,
                          job ? job->recordedPrimary() : params.primaryStartedAs, "Primary SSD"))
        return away;
    if (const auto backup = job ? job->backup : params.backupDestination)
        return check(*backup, job ? job->recordedBackup() : params.backupStartedAs, "Backup SSD");
    return std::nullopt;
}

void checkDestinations(const OffloadCardParams& params) {
    if (auto away = destinationAway(params)) throw *away;
}

// A failure met once a destination is no longer the recorded folder is that drive's going, named
// with the drive and its folder rather than the system's words about a path below it.
std::exception_ptr namingLostDestination(const OffloadCardParams& params, std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const Cancelled&) {
    } catch (const Error& error) {
        if (!OffloadErrors::isDriveSentence(error))
            if (auto away = destinationAway(params)) return std::make_exception_ptr(*away);
    } catch (const std::exception&) {
        if (auto away = destinationAway(params)) return std::make_exception_ptr(*away);
    }
    return failure;
}

OffloadResult landCard(const OffloadCardParams& params) {
    Run run = inventory(params);
    checkDestinations(params);
    chooseRoll(run);
    std::vector<std::string> contradicted;
    std::vector<fs::path> mhlURLs;
    try {
        landFiles(run);
        contradicted = contradictedByHistory(run);
        mhlURLs = writeHistories(run, contradicted);
    } catch (const Error& error) {
        throw run.named(error);
    }
    const SafeToFormatVerdict verdict = verdictOf(run, contradicted);
    checkDestinations(params);
    checkRollsStillAtTheirPaths(run);
    run.send({.currentFile = params.settings.verifyReadBack ? "Read-back complete" : "Copy complete",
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

}  // namespace

OffloadResult offloadCard(const OffloadCardParams& params) {
    try {
        return landCard(params);
    } catch (...) {
        const std::exception_ptr failure = namingLostDestination(params, std::current_exception());
        if (!params.job) std::rethrow_exception(failure);
        params.job->rethrowFailedRun(failure, params.roots);
    }
}

}  // namespace orvane::OffloadEngine
