#include "offload/CopyAndVerify.h"
#include "offload/HeldFolder.h"
#include "offload/ByteSizes.h"

#include "offload/FileHashes.h"
#include "offload/OffloadErrors.h"
#include "platform/crypto/XXHash64.h"
#include "platform/concurrency/ChunkWorker.h"
#include "platform/core/Uuid.h"
#include "platform/crypto/Sha.h"
#include "platform/fs/AlignedBuffer.h"
#include "platform/fs/FileContents.h"
#include "platform/fs/FileSystem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <exception>
#include <system_error>
#include <utility>
#include <variant>

namespace orvane::OffloadEngine {

namespace {

namespace fs = std::filesystem;

constexpr std::int64_t readBackChunkSize = chunkBytes;
// Enough of the next file to cover one file's flush and read-back, small enough not to crowd
// the page cache.
constexpr std::int64_t readAheadBytes = 64 * mebibyte;

void pollCancel(const std::function<bool()>& isCancelled) {
    if (isCancelled && isCancelled()) throw Cancelled();
}

// One destination of the copy: where it goes, its staging file while it is written, and how
// messages name it.
struct Destination {
    fs::path final{};
    fs::path shownFinal{};  // the final name as the record and messages give it
    fs::path staging{};
    std::string drive{};
    fs::path shownFolder{};
    int fd = -1;
    bool created = false;  // the staging file exists and is ours to remove
    bool named = false;    // the copy has its final name
    int error = 0;         // the lane's error slot for the step in hand
};

// Descriptors and staging files of one call; whatever is still open or unpublished goes on exit.
struct Files {
    int source = -1;
    Destination primary;
    std::optional<Destination> backup;

    ~Files() {
        closeStaging();
        if (backup && backup->created) (void)FileSystem::removeFile(backup->staging.string());
        if (primary.created) (void)FileSystem::removeFile(primary.staging.string());
        if (source >= 0) (void)FileSystem::closeFile(source);
    }

    void closeStaging() noexcept {
        if (primary.fd >= 0) (void)FileSystem::closeFile(std::exchange(primary.fd, -1));
        if (backup && backup->fd >= 0) (void)FileSystem::closeFile(std::exchange(backup->fd, -1));
    }
};

}  // namespace

// The lanes of a copy: one hashes, one per drive writes, flushes and reads back.
struct CopyWorkers::Lanes {
    ChunkWorker hash;
    ChunkWorker primary;
    std::optional<ChunkWorker> backup;

    explicit Lanes(bool hasBackup) {
        if (hasBackup) backup.emplace();
    }

    // Waits for whatever is in hand, ignoring its outcome: used on the way out of a failure, so
    // that nothing the lanes use goes away under them.
    void settle() noexcept {
        for (ChunkWorker* lane : {&hash, &primary, backup ? &*backup : nullptr}) {
            if (!lane) continue;
            try {
                lane->wait();
            } catch (...) {
            }
        }
    }

    // Runs one step on both drives at once and waits for both.
    template <typename Step>
    void onEachDrive(Files& files, Step step) {
        primary.submit([&files, step] { step(files.primary); });
        if (backup) backup->submit([&files, step] { step(*files.backup); });
        primary.wait();
        if (backup) backup->wait();
    }
};

namespace {

using Lanes = CopyWorkers::Lanes;

// "… for DCIM/A001.MOV on Backup SSD at /Volumes/B/Day_1/A001: No space left on device."
Error driveFailure(const std::string& what, int errnum, const std::string& shownPath, const Destination& to) {
    return OffloadErrors::driveFailure(what, errnum, shownPath, to.drive, to.shownFolder);
}

// "Failed to open primary destination for DCIM/A001.MOV. Primary SSD at …: the destination is read-only."
Error openFailure(const char* which, int errnum, const std::string& shownPath, const Destination& to) {
    return Error(OffloadErrors::posixDomain, errnum,
                 std::string("Failed to open ") + which + " destination for " + shownPath + ". " + to.drive + " at " +
                     to.shownFolder.string() + ": " + OffloadErrors::driveReason(errnum) + ".",
                 to.shownFolder.string(), errnum);
}

// The error slots of both drives after a step; the primary's failure is reported first.
void throwDriveFailure(const std::string& what, const Files& files, const std::string& shownPath) {
    if (files.primary.error) throw driveFailure(what, files.primary.error, shownPath, files.primary);
    if (files.backup && files.backup->error) throw driveFailure(what, files.backup->error, shownPath, *files.backup);
}

// Best effort: a copy whose date cannot be set is committed all the same.
void setModifiedDate(const std::string& path, const Date& date) noexcept {
    const double unix = date.unixSeconds();
    if (!std::isfinite(unix) || unix < -1e15 || unix > 1e15) return;
    const double whole = std::floor(unix);
    long nanos = std::lround((unix - whole) * 1e9);
    auto seconds = static_cast<time_t>(whole);
    if (nanos >= 1000000000L) ++seconds, nanos -= 1000000000L;
    const struct timespec times[2] = {{0, UTIME_OMIT}, {seconds, nanos}};
    (void)::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// The card a source file lies on: its path less the entry's relative path.
fs::path cardRootOf(const CardEntry& entry) {
    fs::path root = entry.sourceURL;
    for (const auto& part : fs::path(entry.relativePath)) {
        if (part.empty()) continue;
        root = root.parent_path();
    }
    return root;
}

// A file the inventory found and the card no longer shows: with its folder gone, or nothing left
// at the card's path but the empty mount point, it is the card that went.
bool cardWentAway(const CardEntry& entry, const fs::path& root) {
    std::error_code failure;
    if (!fs::is_directory(entry.sourceURL.parent_path(), failure)) return true;
    const bool empty = fs::is_empty(root, failure);
    return failure || empty;
}

// A source that cannot be opened or read is the card's trouble, said as the card reader says it,
// naming the card's folder and what it means; a locked file keeps the system's reason.
Error sourceFailure(int errnum, const CardEntry& entry, const std::string& shownPath, bool opening) {
    const fs::path root = cardRootOf(entry);
    const std::string during = opening ? " before " + shownPath + " was copied" : " while " + shownPath + " was being copied";
    std::string why;
    switch (errnum) {
        case ENOENT:
        case ENOTDIR:
            why = cardWentAway(entry, root) ? "The card went away (removed or unmounted)" + during
                                            : shownPath + " is no longer on the card";
            break;
        case ENODEV:
        case ENXIO:
        case ENOTCONN: return OffloadErrors::cardLeftBehind(errnum, root, during);
        case ESTALE: why = "The card went away (removed or unmounted)" + during; break;
        case EIO: why = "The card stopped answering (input/output error)" + during + "; check that it is still connected"; break;
        default:
            why = shownPath + (opening ? " cannot be opened: " : " cannot be read: ") + Error::posix(errnum).message();
            break;
    }
    return Error(OffloadErrors::posixDomain, errnum, "Could not read camera card at " + root.string() + ". " + why + ".",
                 root.string(), errnum);
}

Error sizeChanged(const std::string& relativePath) {
    return OffloadErrors::offload(OffloadErrors::Code::sizeChanged,
                                  "File size changed during offload: " + relativePath + ".");
}

using ReadBack = std::variant<std::monostate, FileHashes, std::exception_ptr>;

void checkReadBack(const ReadBack& slot, const std::string& xxh64, const std::string& sha256, int code,
                   const std::string& drive, const std::string& relativePath) {
    if (const auto* failure = std::get_if<std::exception_ptr>(&slot)) std::rethrow_exception(*failure);
    const auto* hashes = std::get_if<FileHashes>(&slot);
    if (!hashes) throw OffloadErrors::posix(EIO);
    if (hashes->xxh64 != xxh64 || hashes->sha256 != sha256) {
        throw Error(OffloadErrors::verifyDomain, code,
                    "Checksum mismatch on " + drive + " for " + relativePath + " (expected " + xxh64 + ", got " +
                        hashes->xxh64 + ").");
    }
}

// --- The phases of one file -------------------------------------------------------------------

// What messages call the first destination: a resume copies to the backup through it too.
const char* firstRole(const CopyAndVerifyParams& params) {
    return params.shownAs && params.shownAs->primaryRole == "backup" ? "backup" : "primary";
}

// Paths of both destinations, their folders made; nothing opened yet.
void planDestinations(const CopyAndVerifyParams& params, const std::string& shownPath, Files& files) {
    const std::string stagingName = "." + Uuid::random().text() + ".orvane-partial";
    const auto plan = [&](const fs::path& named, const std::optional<fs::path>& reach, const char* which,
                          const std::string& drive, const fs::path& shownFolder) {
        const fs::path& root = reach ? *reach : named;
        Destination to{.final = root / params.entry.relativePath,
                       .shownFinal = named / params.entry.relativePath,
                       .drive = drive,
                       .shownFolder = shownFolder};
        to.staging = params.stagingPath ? root / *params.stagingPath : to.final.parent_path() / stagingName;
        // A roll that is gone is a drive that went away: made again, it would land on whatever
        // disk holds the empty mount point.
        if (params.rootsExist) {
            std::error_code error;
            if (!fs::is_directory(root, error)) throw openFailure(which, error ? error.value() : ENOENT, shownPath, to);
        }
        try {
            // Only the levels below a root that must exist: one that is gone stays gone.
            if (params.rootsExist)
                makeFoldersBelow(root, fs::path(params.entry.relativePath).parent_path());
            else
                FileSystem::createFoldersDurably(to.final.parent_path());
        } catch (const Error& error) {
            if (!error.errnum()) throw;
            throw openFailure(which, *error.errnum(), shownPath, to);
        }
        return to;
    };
    const auto& shown = params.shownAs;
    files.primary = plan(params.primaryRoot, params.primaryReach, firstRole(params),
                         shown ? shown->primaryDrive : "Primary SSD",
                         shown ? shown->primaryFolder : params.primaryRoot);
    if (params.backupRoot)
        files.backup = plan(*params.backupRoot, params.backupReach, "backup", "Backup SSD", *params.backupRoot);
}

// The source, then a new staging file on each drive (never an existing one).
void openFiles(const CopyAndVerifyParams& params, const std::string& shownPath, Files& files) {
    files.source = FileSystem::openFile(params.entry.sourceURL.string(), O_RDONLY);
    if (files.source < 0) {
        throw sourceFailure(errno, params.entry, shownPath, true);
    }
    FileSystem::adviseSequential(files.source);

    constexpr int stagingFlags = O_WRONLY | O_CREAT | O_EXCL;
    const auto create = [&](Destination& to, const char* which) {
        to.fd = FileSystem::openFile(to.staging.string(), stagingFlags, 0644);
        if (to.fd < 0) throw openFailure(which, errno, shownPath, to);
        to.created = true;
    };
    create(files.primary, firstRole(params));
    if (files.backup) create(*files.backup, "backup");
}

struct Digests {
    XXHash64 xxh{0};
    Sha256 sha;
};

// Reads the source once; each chunk is hashed and written to both drives in parallel while the
// next one is read. Without lanes (a small file) the calling thread hashes and writes in turn.
// Returns the byte count, which must be the inventoried size.
std::int64_t copyChunks(const CopyAndVerifyParams& params, const std::string& shownPath, Files& files,
                        Digests& digests, std::array<AlignedBuffer, 2>& buffers, std::size_t chunk, Lanes* lanes) {
    const CardEntry& entry = params.entry;
    std::int64_t copied = 0;
    std::int64_t inFlight = -1;  // byte count of the chunk in the lanes, -1 when idle
    const auto finishChunk = [&] {
        if (lanes) {
            lanes->hash.wait();
            lanes->primary.wait();
            if (lanes->backup) lanes->backup->wait();
        }
        throwDriveFailure("Write", files, shownPath);
        copied += inFlight;
        if (params.onBytesWritten) params.onBytesWritten(inFlight);
        inFlight = -1;
        pollCancel(params.isCancelled);
    };
    // One chunk to one staging file; the kernel starts putting it on the medium at once.
    const auto write = [](Destination& to, const std::uint8_t* bytes, std::size_t count, off_t offset) {
        to.error = FileSystem::writeAll(to.fd, bytes, count);
        if (to.error == 0) FileSystem::startWriteback(to.fd, offset, static_cast<off_t>(count));
    };

    int current = 0;
    for (;;) {
        if (!buffers[current].data()) buffers[current] = AlignedBuffer(chunk);
        std::uint8_t* const buffer = buffers[current].data();
        const ssize_t n = FileSystem::readSome(files.source, buffer, chunk, [&] { pollCancel(params.isCancelled); });
        const int readError = errno;
        if (inFlight >= 0) finishChunk();
        if (n < 0) throw sourceFailure(readError, params.entry, shownPath, false);
        if (n == 0) break;
        // Longer than inventoried: the copy is refused whatever follows, and a small file's chunk
        // would crawl through whatever the file grew to.
        if (copied + n > entry.size) throw sizeChanged(shownPath);

        const auto count = static_cast<std::size_t>(n);
        const auto offset = static_cast<off_t>(copied);
        inFlight = n;
        if (!lanes) {
            digests.xxh.update(buffer, count);
            digests.sha.update(buffer, count);
            if (params.onSourceBytes) params.onSourceBytes(buffer, count);
            write(files.primary, buffer, count, offset);
            if (files.backup) write(*files.backup, buffer, count, offset);
            continue;
        }
        lanes->hash.submit([&digests, &params, buffer, count] {
            digests.xxh.update(buffer, count);
            digests.sha.update(buffer, count);
            if (params.onSourceBytes) params.onSourceBytes(buffer, count);
        });
        lanes->primary.submit([&files, write, buffer, count, offset] { write(files.primary, buffer, count, offset); });
        if (lanes->backup)
            lanes->backup->submit([&files, write, buffer, count, offset] { write(*files.backup, buffer, count, offset); });
        current ^= 1;
    }
    if (params.readAheadNext) FileSystem::readAhead(*params.readAheadNext, readAheadBytes);
    if (copied != entry.size) throw sizeChanged(shownPath);
    return copied;
}

// Runs one step on both drives: at once on the lanes, or one after the other without them.
template <typename Step>
void onEachDrive(Files& files, Lanes* lanes, Step step) {
    if (lanes) return lanes->onEachDrive(files, step);
    step(files.primary);
    if (files.backup) step(*files.backup);
}

// Both drives flush; then both staging files are closed.
void flushAndClose(const std::string& shownPath, Files& files, Lanes* lanes) {
    onEachDrive(files, lanes, [](Destination& to) { to.error = FileSystem::fullFlush(to.fd); });
    throwDriveFailure("Flush", files, shownPath);
    files.primary.error = FileSystem::closeFile(std::exchange(files.primary.fd, -1));
    if (files.backup) files.backup->error = FileSystem::closeFile(std::exchange(files.backup->fd, -1));
    // The backup's close is reported first, as the flush's order would hide it otherwise.
    if (files.backup && files.backup->error) throw driveFailure("Close", files.backup->error, shownPath, *files.backup);
    if (files.primary.error) throw driveFailure("Close", files.primary.error, shownPath, files.primary);
}

// Both copies read back from their drives, past the cache, and compared with the source's digests.
void readBack(const CopyAndVerifyParams& params, const std::string& shownPath, const std::string& xxhText,
              const std::string& shaText, Files& files, Lanes* lanes) {
    ReadBack primarySlot, backupSlot;
    const auto hash = [&isCancelled = params.isCancelled, &shownPath](const Destination& to, ReadBack& slot) {
        try {
            slot = hashFileBypassingCache(to.staging, readBackChunkSize, isCancelled);
        } catch (const Error& error) {
            // The staging file's own name means nothing to the DIT: the drive and the card file do.
            slot = error.errnum() ? std::make_exception_ptr(driveFailure("Read-back", *error.errnum(), shownPath, to))
                                  : std::current_exception();
        } catch (...) {
            slot = std::current_exception();
        }
    };
    if (lanes) {
        lanes->primary.submit([&] { hash(files.primary, primarySlot); });
        if (lanes->backup) lanes->backup->submit([&] { hash(*files.backup, backupSlot); });
        lanes->primary.wait();
        if (lanes->backup) lanes->backup->wait();
    } else {
        hash(files.primary, primarySlot);
        if (files.backup) hash(*files.backup, backupSlot);
    }
    checkReadBack(primarySlot, xxhText, shaText, OffloadErrors::Code::primaryMismatch, files.primary.drive, shownPath);
    if (files.backup)
        checkReadBack(backupSlot, xxhText, shaText, OffloadErrors::Code::backupMismatch, files.backup->drive, shownPath);
}

// Dated, then given the final name by a rename that never replaces. Whatever took the name
// meanwhile is not this copy: it is refused by its path and left as it is. Any other refusal is
// the drive's.
void nameCopies(const CardEntry& entry, const std::string& shownPath, Files& files) {
    const auto rename = [&](Destination& to) {
        setModifiedDate(to.staging.string(), entry.modifiedDate);
        if (const int error = FileSystem::renameExclusive(to.staging.string(), to.final.string())) {
            if (error == EEXIST) {
                struct stat there {};
                const bool file = ::lstat(to.final.c_str(), &there) == 0 && S_ISREG(there.st_mode);
                throw OffloadErrors::finalNameTaken(to.shownFinal, shownPath, file);
            }
            throw driveFailure("Rename", error, shownPath, to);
        }
        to.created = false;
        to.named = true;
    };
    rename(files.primary);
    if (files.backup) rename(*files.backup);
}

// Named, then the new names are flushed with their folders on both drives at once, so that they
// survive a power cut as surely as the bytes.
void publishCopies(const CardEntry& entry, const std::string& shownPath, Files& files, Lanes& lanes) {
    try {
        nameCopies(entry, shownPath, files);
    } catch (...) {
        if (files.primary.named) (void)FileSystem::flushFolder(files.primary.final.parent_path().string());
        throw;
    }
    lanes.onEachDrive(files, [](Destination& to) { to.error = FileSystem::flushFolder(to.final.parent_path().string()); });
    throwDriveFailure("Flush", files, shownPath);
}

}  // namespace

void flushCopy(int fd) {
    if (const int error = FileSystem::fullFlush(fd)) throw OffloadErrors::posix(error);
}

CopyWorkers::CopyWorkers(bool withBackup) : lanes_(std::make_unique<Lanes>(withBackup)) {}

CopyWorkers::~CopyWorkers() = default;

struct StagedCopy::State {
    CopyAndVerifyParams params;
    std::string shownPath;
    Files files;
    Digests digests;
    std::int64_t copied = 0;
    std::chrono::steady_clock::time_point start;
    std::string shaText{};
    std::string xxhText{};
    bool committed = false;
    double throughput = 0;
};

namespace {

// Waits for the lanes on every way out, so that nothing they use goes away under them.
struct Settle {
    Lanes* lanes;
    ~Settle() {
        if (lanes) lanes->settle();
    }
};

}  // namespace

StagedCopy::StagedCopy(std::unique_ptr<State> state) : state_(std::move(state)) {}
StagedCopy::StagedCopy(StagedCopy&&) noexcept = default;
StagedCopy& StagedCopy::operator=(StagedCopy&&) noexcept = default;
StagedCopy::~StagedCopy() = default;

StagedCopy StagedCopy::copyOn(const CopyAndVerifyParams& params, Lanes* lanes) {
    if (params.chunkSize < 1) throw OffloadErrors::posix(EINVAL);
    auto state = std::make_unique<State>();
    state->params = params;
    state->shownPath = params.shownAs ? params.shownAs->path : params.entry.relativePath;
    Files& files = state->files;
    planDestinations(params, state->shownPath, files);
    openFiles(params, state->shownPath, files);

    state->start = std::chrono::steady_clock::now();
    const CardEntry& entry = params.entry;
    // A small file needs no full-size chunk: one byte more than the file sees its end in one read.
    const auto chunk = static_cast<std::size_t>(std::min(params.chunkSize, std::max<std::int64_t>(entry.size, 0) + 1));
    // Two buffers: the next chunk is read while the lanes hash and write the previous one.
    std::array<AlignedBuffer, 2> buffers = {AlignedBuffer(chunk), AlignedBuffer()};
    // Declared after the buffers: on any exit the lanes finish before the buffers go.
    Settle settle{lanes};

    pollCancel(params.isCancelled);
    state->copied = copyChunks(params, state->shownPath, files, state->digests, buffers, chunk, lanes);
    (void)FileSystem::closeFile(std::exchange(files.source, -1));
    // The chunk reports belong to the copy; what follows may run on another thread.
    state->params.onBytesWritten = nullptr;
    return StagedCopy(std::move(state));
}

StagedCopy StagedCopy::copy(const CopyAndVerifyParams& params, CopyWorkers& workers) {
    return copyOn(params, &workers.lanes());
}

StagedCopy StagedCopy::copyAhead(const CopyAndVerifyParams& params) {
    CopyAndVerifyParams quiet = params;
    quiet.isCancelled = nullptr;
    quiet.readAheadNext.reset();
    StagedCopy staged = copyOn(quiet, nullptr);
    staged.state_->params.isCancelled = params.isCancelled;
    return staged;
}

void StagedCopy::flushOn(Lanes* lanes) {
    State& state = *state_;
    Settle settle{lanes};
    flushAndClose(state.shownPath, state.files, lanes);
}

void StagedCopy::flush(CopyWorkers& workers) {
    flushOn(&workers.lanes());
    seal(std::chrono::steady_clock::now());
}

void StagedCopy::flushHere() { flushOn(nullptr); }

void StagedCopy::commitHere() {
    State& state = *state_;
    if (state.committed) return;
    state.shaText = state.digests.sha.finishHex();
    if (state.params.beforeCommit) state.params.beforeCommit(state.shaText);
    state.committed = true;
}

void StagedCopy::seal(std::chrono::steady_clock::time_point flushed) {
    State& state = *state_;
    const auto committing = std::chrono::steady_clock::now();
    commitHere();
    const auto end = flushed + (std::chrono::steady_clock::now() - committing);
    const double seconds = std::chrono::duration<double>(end - state.start).count();
    state.xxhText = state.digests.xxh.hex();
    state.throughput = mebibytesPerSecond(state.copied, seconds);
}

double StagedCopy::throughputMBps() const noexcept { return state_->throughput; }

CopiedFileRecord StagedCopy::record() const {
    const State& state = *state_;
    const CopyAndVerifyParams& params = state.params;
    const Files& files = state.files;
    return {
        .entry = params.entry,
        .primaryURL = files.primary.shownFinal,
        .backupURL = files.backup ? std::optional(files.backup->shownFinal) : std::nullopt,
        .xxh64 = state.xxhText,
        .sha256 = state.shaText,
        .primaryVerified = params.verifyReadBack,
        .backupVerified = params.verifyReadBack && files.backup.has_value(),
        .copyThroughputMBps = state.throughput,
    };
}

CopiedFileRecord StagedCopy::publish(CopyWorkers& workers) {
    State& state = *state_;
    const CopyAndVerifyParams& params = state.params;
    Files& files = state.files;
    Lanes& lanes = workers.lanes();
    Settle settle{&lanes};

    if (params.verifyReadBack) readBack(params, state.shownPath, state.xxhText, state.shaText, files, &lanes);
    pollCancel(params.isCancelled);
    publishCopies(params.entry, state.shownPath, files, lanes);
    return record();
}

void StagedCopy::nameHere() {
    State& state = *state_;
    // The copies of a group are named side by side once their cancel points have passed: a cancel
    // noticed here could drop an earlier file while a later one of the group lands.
    CopyAndVerifyParams params = state.params;
    params.isCancelled = nullptr;
    if (params.verifyReadBack) readBack(params, state.shownPath, state.xxhText, state.shaText, state.files, nullptr);
    nameCopies(params.entry, state.shownPath, state.files);
}

std::vector<std::filesystem::path> StagedCopy::namedFolders() const {
    const Files& files = state_->files;
    std::vector<std::filesystem::path> folders;
    if (files.primary.named) folders.push_back(files.primary.final.parent_path());
    if (files.backup && files.backup->named) folders.push_back(files.backup->final.parent_path());
    return folders;
}

Error StagedCopy::folderFlushFailure(const std::filesystem::path& folder, int errnum) const {
    const Files& files = state_->files;
    const Destination& to =
        files.backup && files.backup->final.parent_path() == folder ? *files.backup : files.primary;
    return driveFailure("Flush", errnum, state_->shownPath, to);
}

CopiedFileRecord StagedCopy::finish(CopyWorkers& workers) {
    flush(workers);
    return publish(workers);
}

CopiedFileRecord copyAndVerifyFile(const CopyAndVerifyParams& params) {
    if (params.chunkSize < 1) throw OffloadErrors::posix(EINVAL);
    CopyWorkers workers(params.backupRoot.has_value());
    return StagedCopy::copy(params, workers).finish(workers);
}

}  // namespace orvane::OffloadEngine
