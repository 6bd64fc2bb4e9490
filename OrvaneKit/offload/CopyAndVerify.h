#pragma once

#include "offload/CardEntry.h"
#include "offload/ByteSizes.h"
#include "platform/core/Error.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvane::OffloadEngine {

// One landed file.
struct CopiedFileRecord {
    CardEntry entry;
    std::filesystem::path primaryURL;
    std::optional<std::filesystem::path> backupURL{};
    std::string xxh64;
    std::string sha256;
    bool primaryVerified = false;
    bool backupVerified = false;
    double copyThroughputMBps = 0;

    friend bool operator==(const CopiedFileRecord&, const CopiedFileRecord&) = default;
};

// How the messages of a copy name the file and where its primary copy goes, when the call's own
// names are internal (a resume copies into a staging folder under a numbered name).
struct MessageNames {
    std::string path;                     // the card file
    std::string primaryDrive;             // "Primary SSD" or "Backup SSD"
    std::filesystem::path primaryFolder;  // the roll the copy is for
    std::string primaryRole = "primary";  // "primary" or "backup": which destination that roll is
};

struct CopyAndVerifyParams {
    CardEntry entry;
    std::filesystem::path primaryRoot;
    std::optional<std::filesystem::path> backupRoot{};
    // Where each root is reached when not through its path (a roll held open, HeldFolder::reach);
    // the roots still name the copies and their folders. Absent: the root itself.
    std::optional<std::filesystem::path> primaryReach{};
    std::optional<std::filesystem::path> backupReach{};
    bool verifyReadBack = true;
    std::int64_t chunkSize = chunkBytes;
    // Relative to each root; absent: a hidden name beside the final file.
    std::optional<std::string> stagingPath{};
    // Gets the SHA-256 text once both copies are flushed and closed; throwing aborts the copy.
    std::function<void(const std::string& sha256)> beforeCommit{};
    // Each chunk of the source in order, beside the hashing (possibly on another thread): the
    // digests a caller needs beyond XXH64 and SHA-256, from the same read.
    std::function<void(const std::uint8_t* bytes, std::size_t count)> onSourceBytes{};
    // The byte count of each chunk once it is hashed and written everywhere.
    std::function<void(std::int64_t bytes)> onBytesWritten{};
    // Polled before and after each chunk and during the read-back, possibly from other threads.
    std::function<bool()> isCancelled{};
    // The file to be copied next, if any: once this source is read, the kernel starts reading the
    // next one ahead, so that the card keeps streaming while the copies flush and read back.
    std::optional<std::filesystem::path> readAheadNext{};
    // Absent: the entry's relative path, "Primary SSD" / "Backup SSD" and the two roots.
    std::optional<MessageNames> shownAs{};
    // The roots were made before the call (a claimed roll): one that is gone is a drive that went
    // away, and is never made again. False: missing roots are made like the folders below them.
    bool rootsExist = false;
};

// Copies one card file to the primary and optional backup roll in one read of the source,
// hashing (XXH64, SHA-256) while writing, flushes, optionally reads both copies back past the
// cache, then gives each its final name with a rename that never replaces an existing file.
// Nothing is left under a staging name on any exit. Throws orvane::Error or orvane::Cancelled.
CopiedFileRecord copyAndVerifyFile(const CopyAndVerifyParams& params);

// Flushes an open file to stable storage; throws the POSIX error without a sentence.
void flushCopy(int fd);

// The two stages of copyAndVerifyFile, for a run that keeps a few files in flight: the next file
// is copied while earlier ones flush, read back and get their final names.

// Worker threads for copies (a hashing lane and one lane per drive), kept for a whole run.
class CopyWorkers {
public:
    explicit CopyWorkers(bool withBackup);
    ~CopyWorkers();
    CopyWorkers(const CopyWorkers&) = delete;
    CopyWorkers& operator=(const CopyWorkers&) = delete;

    struct Lanes;
    Lanes& lanes() noexcept { return *lanes_; }

private:
    std::unique_ptr<Lanes> lanes_;
};

// One file copied to its staging names, not yet flushed, verified or published. Whatever it
// has not published is removed when it goes.
class StagedCopy {
public:
    // Reads the source once, hashing it and writing each chunk to every drive on `workers`.
    // Throws as copyAndVerifyFile does; nothing is left under a staging name on failure.
    static StagedCopy copy(const CopyAndVerifyParams& params, CopyWorkers& workers);
    // The same for a small file copied ahead of its turn, on the calling thread: isCancelled is
    // not polled (the caller polls in its place) and the next file is not read ahead; the
    // chunk reports go to onBytesWritten as usual.
    static StagedCopy copyAhead(const CopyAndVerifyParams& params);

    // Flushes and closes both copies and hands the SHA-256 to beforeCommit; the copy's speed is
    // known from here on. Then reads both back if asked and gives them their final names. Both on
    // `workers`, which no other copy may use meanwhile.
    void flush(CopyWorkers& workers);
    double throughputMBps() const noexcept;
    CopiedFileRecord publish(CopyWorkers& workers);
    // flush, then publish.
    CopiedFileRecord finish(CopyWorkers& workers);

    // The steps of a copy that is flushed and published among others, each on the calling thread.
    // Flushes and closes both copies; throws as flush does.
    void flushHere();
    // Hands the SHA-256 to beforeCommit, once: copies flushed together put their records on
    // storage together too.
    void commitHere();
    // commitHere unless done; the copy's speed counts up to `flushed`, the moment its flush ended,
    // plus the time beforeCommit takes here.
    void seal(std::chrono::steady_clock::time_point flushed);
    // Reads both copies back if asked and gives them their final names, leaving their folders
    // unflushed: the caller flushes namedFolders() before it counts the copy as landed. Not
    // cancelled: the caller polls before it.
    void nameHere();
    std::vector<std::filesystem::path> namedFolders() const;
    // A failed flush of one of namedFolders(), told as the copy's other drive failures are.
    Error folderFlushFailure(const std::filesystem::path& folder, int errnum) const;
    // The landed file, once named.
    CopiedFileRecord record() const;

    StagedCopy(StagedCopy&&) noexcept;
    StagedCopy& operator=(StagedCopy&&) noexcept;
    ~StagedCopy();

    struct State;

private:
    explicit StagedCopy(std::unique_ptr<State> state);
    static StagedCopy copyOn(const CopyAndVerifyParams& params, CopyWorkers::Lanes* lanes);
    void flushOn(CopyWorkers::Lanes* lanes);
    std::unique_ptr<State> state_;
};

}  // namespace orvane::OffloadEngine
