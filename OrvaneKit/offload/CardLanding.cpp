#include "offload/CardLanding.h"

#include "offload/ByteSizes.h"
#include "platform/concurrency/ChunkWorker.h"
#include "platform/concurrency/ParallelFor.h"
#include "platform/fs/FileSystem.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace orvane::OffloadEngine {

using namespace detail;

namespace {

constexpr double bytesPerMiB = mebibyte;
// The shortest elapsed time a speed is divided by, so the first chunk shows no absurd figure.
constexpr double shortestElapsed = 0.05;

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
// order, once their flush is over and each one's failure, if any, is known.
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
// record while the next file copies (whose events wait for that flush, so that its failure is told
// first), then reads it back and names it. A run of files below the big size goes in groups
// through three phases: copied here, flushed and put on record by the flusher, read back and named
// by the namer; a group's events are sent (replayed) once its flush is over, and it is named after
// the group before it.
class CardLanding {
public:
    explicit CardLanding(Run& run);
    void land();

private:
    void sendFileEvent(std::size_t at);
    // The speed every event of the card tells: the bytes so far over the time since its landing began.
    double averageSinceStart() const;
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
    // speed counts towards the peak, and the held events go out. False when it is still flushing.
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
               .currentMBps = averageSinceStart(),
               .stage = Stage::copying});
}

double CardLanding::averageSinceStart() const {
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    return static_cast<double>(bytesCopied_) / bytesPerMiB / std::max(elapsed, shortestElapsed);
}

void CardLanding::reportChunk(std::size_t at, std::int64_t bytes) {
    bytesCopied_ += bytes;
    run_.send({.currentFile = run_.entries[at].relativePath,
               .filesCopied = static_cast<std::int64_t>(at),
               .totalFiles = run_.totalFiles,
               .bytesCopied = bytesCopied_,
               .totalBytes = run_.totalBytes,
               .currentMBps = averageSinceStart(),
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

// Its checksums went on record with its flush; the cancel checks fall where a copy of its own
// would make them.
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

// The resume step always proves both copies, whatever the read-back setting. It reads the whole file
// from the card and proves or makes both copies: the speed it carried the file through at is this
// run's speed for the file, as a fresh copy's is the speed it was written at.
void CardLanding::resumeFile(std::size_t at) {
    const auto started = std::chrono::steady_clock::now();
    CopiedFileRecord record = params_.job->resumeFile({.entry = run_.entries[at],
                                                       .source = run_.source,
                                                       .index = static_cast<std::int64_t>(at),
                                                       .primary = run_.earlier->primary,
                                                       .backup = run_.earlier->backup,
                                                       .progress = [this, at](std::int64_t bytes) { reportChunk(at, bytes); },
                                                       .cancelled = isCancelled_,
                                                       .primaryRoll = &run_.primaryRoll,
                                                       .backupRoll = run_.roll.backup ? &run_.backupRoll : nullptr});
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    record.copyThroughputMBps = mebibytesPerSecond(run_.entries[at].size, seconds);
    handOver(record);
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
// file before it to be over, so that a failed flush ends the run before the next file is heard of.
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
        run_.average = averageSinceStart();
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
            params_.onFailure(judgedAgain(run_, error));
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

}  // namespace

void detail::landFiles(Run& run) { CardLanding(run).land(); }

}  // namespace orvane::OffloadEngine
