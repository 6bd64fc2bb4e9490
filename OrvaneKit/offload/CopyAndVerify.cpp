#include "offload/CopyAndVerify.h"

#include "offload/ChunkWorker.h"
#include "offload/OffloadErrors.h"
#include "offload/XXHash64.h"
#include "platform/core/Uuid.h"
#include "platform/crypto/Sha.h"
#include "platform/fs/AlignedBuffer.h"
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
#include <memory>
#include <utility>
#include <variant>

namespace orvane::OffloadEngine {

namespace {

constexpr std::int64_t readBackChunkSize = 4194304;
// Enough of the next file to cover one file's flush and read-back, small enough not to crowd
// the page cache.
constexpr std::int64_t readAheadBytes = 64 * 1048576;

bool cancelled(const std::function<bool()>& isCancelled) { return isCancelled && isCancelled(); }

void pollCancel(const std::function<bool()>& isCancelled) {
    if (cancelled(isCancelled)) throw Cancelled();
}

// Descriptors and staging files of one call; whatever is still open or unpublished goes on exit.
struct Destinations {
    int source = -1;
    int primaryFd = -1;
    int backupFd = -1;
    std::string primaryStaging;
    std::string backupStaging;
    bool primaryCreated = false;
    bool backupCreated = false;

    ~Destinations() {
        closeStaging();
        if (backupCreated) ::unlink(backupStaging.c_str());
        if (primaryCreated) ::unlink(primaryStaging.c_str());
        if (source >= 0) FileSystem::closeFile(source);
    }

    void closeStaging() noexcept {
        if (primaryFd >= 0) FileSystem::closeFile(std::exchange(primaryFd, -1));
        if (backupFd >= 0) FileSystem::closeFile(std::exchange(backupFd, -1));
    }
};

void createFolder(const std::filesystem::path& folder) {
    std::error_code failure;
    std::filesystem::create_directories(folder, failure);
    if (failure) throw OffloadErrors::posixAt(failure.value(), folder.string());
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

// Gives the copy its final name; the folder is flushed by the caller.
void publish(const std::string& staging, const std::filesystem::path& final, const Date& date) {
    setModifiedDate(staging, date);
    if (const int error = FileSystem::renameExclusive(staging, final.string())) {
        throw OffloadErrors::posixAt(error, final.string());
    }
}

// One chunk to one staging file; the kernel starts putting it on the medium at once.
int writeChunk(int fd, const std::uint8_t* buffer, std::size_t count, off_t offset) {
    const int error = FileSystem::writeAll(fd, buffer, count);
    if (error == 0) FileSystem::startWriteback(fd, offset, static_cast<off_t>(count));
    return error;
}

Error sizeChanged(const std::string& relativePath) {
    return OffloadErrors::offload(OffloadErrors::Code::sizeChanged,
                                  "File size changed during offload: " + relativePath + ".");
}

using ReadBack = std::variant<std::monostate, XXHash64::FileHashes, std::exception_ptr>;

void checkReadBack(const ReadBack& slot, const std::string& xxh64, const std::string& sha256, int code,
                   const std::string& drive, const std::string& relativePath) {
    if (const auto* failure = std::get_if<std::exception_ptr>(&slot)) std::rethrow_exception(*failure);
    const auto* hashes = std::get_if<XXHash64::FileHashes>(&slot);
    if (!hashes) throw OffloadErrors::posix(EIO);
    if (hashes->xxh64 != xxh64 || hashes->sha256 != sha256) {
        throw Error(OffloadErrors::verifyDomain, code,
                    "Checksum mismatch on " + drive + " for " + relativePath + " (expected " + xxh64 + ", got " +
                        hashes->xxh64 + ").");
    }
}

}  // namespace

void flushCopy(int fd) {
    if (const int error = FileSystem::fullFlush(fd)) throw OffloadErrors::posix(error);
}

CopiedFileRecord copyAndVerifyFile(const CopyAndVerifyParams& params) {
    const CardEntry& entry = params.entry;
    const std::string& relativePath = entry.relativePath;
    const auto& isCancelled = params.isCancelled;
    if (params.chunkSize < 1) throw OffloadErrors::posix(EINVAL);
    const bool hasBackup = params.backupRoot.has_value();

    const std::string stagingName = "." + Uuid::random().text() + ".orvane-partial";
    const std::filesystem::path primaryFinal = params.primaryRoot / relativePath;
    const std::filesystem::path primaryStaging =
        params.stagingPath ? params.primaryRoot / *params.stagingPath : primaryFinal.parent_path() / stagingName;
    createFolder(primaryFinal.parent_path());
    std::filesystem::path backupFinal, backupStaging;
    if (hasBackup) {
        backupFinal = *params.backupRoot / relativePath;
        backupStaging =
            params.stagingPath ? *params.backupRoot / *params.stagingPath : backupFinal.parent_path() / stagingName;
        createFolder(backupFinal.parent_path());
    }

    Destinations files;
    files.primaryStaging = primaryStaging.string();
    files.backupStaging = backupStaging.string();
    files.source = FileSystem::openFile(entry.sourceURL.string(), O_RDONLY);
    if (files.source < 0) throw OffloadErrors::posix(errno, "Failed to open source file " + relativePath + ".");
    FileSystem::adviseSequential(files.source);

    constexpr int stagingFlags = O_WRONLY | O_CREAT | O_EXCL;
    files.primaryFd = FileSystem::openFile(files.primaryStaging, stagingFlags, 0644);
    if (files.primaryFd < 0)
        throw OffloadErrors::posix(errno, "Failed to open primary destination for " + relativePath + ".");
    files.primaryCreated = true;
    if (hasBackup) {
        files.backupFd = FileSystem::openFile(files.backupStaging, stagingFlags, 0644);
        if (files.backupFd < 0)
            throw OffloadErrors::posix(errno, "Failed to open backup destination for " + relativePath + ".");
        files.backupCreated = true;
    }

    const auto start = std::chrono::steady_clock::now();
    XXHash64 xxh(0);
    Sha256 sha;
    // A small file needs no full-size chunk: one byte more than the file sees its end in one read.
    const auto chunk = static_cast<std::size_t>(std::min(params.chunkSize, std::max<std::int64_t>(entry.size, 0) + 1));
    // Two buffers: the next chunk is read while the lanes hash and write the previous one.
    std::array<AlignedBuffer, 2> buffers = {AlignedBuffer(chunk), AlignedBuffer()};
    int primaryError = 0, backupError = 0;
    // Declared after the buffers, descriptors and error slots, so that on any exit the lanes
    // finish before anything they use goes away.
    ChunkWorker hashLane, primaryLane;
    std::optional<ChunkWorker> backupLane;
    if (hasBackup) backupLane.emplace();

    pollCancel(isCancelled);
    std::int64_t copied = 0;
    std::int64_t inFlight = -1;  // byte count of the chunk in the lanes, -1 when idle
    auto finishChunk = [&] {
        hashLane.wait();
        primaryLane.wait();
        if (backupLane) backupLane->wait();
        if (primaryError) throw OffloadErrors::posix(primaryError, "Write failed for " + relativePath + ".");
        if (backupError) throw OffloadErrors::posix(backupError, "Write failed for " + relativePath + ".");
        copied += inFlight;
        if (params.onBytesWritten) params.onBytesWritten(inFlight);
        inFlight = -1;
        pollCancel(isCancelled);
    };

    int current = 0;
    for (;;) {
        if (!buffers[current].data()) buffers[current] = AlignedBuffer(chunk);
        std::uint8_t* const buffer = buffers[current].data();
        const ssize_t n = FileSystem::readSome(files.source, buffer, chunk, [&] { pollCancel(isCancelled); });
        const int readError = errno;
        if (inFlight >= 0) finishChunk();
        if (n < 0) throw OffloadErrors::posix(readError, "Read failed for " + relativePath + ".");
        if (n == 0) break;
        // Longer than inventoried: the copy is refused whatever follows, and a small file's chunk
        // would crawl through whatever the file grew to.
        if (copied + n > entry.size) throw sizeChanged(relativePath);

        const auto count = static_cast<std::size_t>(n);
        hashLane.submit([&xxh, &sha, buffer, count] {
            xxh.update(buffer, count);
            sha.update(buffer, count);
        });
        const auto offset = static_cast<off_t>(copied);
        primaryLane.submit([&primaryError, fd = files.primaryFd, buffer, count, offset] {
            primaryError = writeChunk(fd, buffer, count, offset);
        });
        if (backupLane) {
            backupLane->submit([&backupError, fd = files.backupFd, buffer, count, offset] {
                backupError = writeChunk(fd, buffer, count, offset);
            });
        }
        inFlight = n;
        current ^= 1;
    }

    if (params.readAheadNext) FileSystem::readAhead(*params.readAheadNext, readAheadBytes);

    if (copied != entry.size) throw sizeChanged(relativePath);

    // Both drives flush at once; the primary's failure is reported first.
    primaryLane.submit([&primaryError, fd = files.primaryFd] { primaryError = FileSystem::fullFlush(fd); });
    if (backupLane) backupLane->submit([&backupError, fd = files.backupFd] { backupError = FileSystem::fullFlush(fd); });
    primaryLane.wait();
    if (backupLane) backupLane->wait();
    if (primaryError) throw OffloadErrors::posix(primaryError);
    if (backupError) throw OffloadErrors::posix(backupError);
    const int primaryClose = FileSystem::closeFile(std::exchange(files.primaryFd, -1));
    const int backupClose = hasBackup ? FileSystem::closeFile(std::exchange(files.backupFd, -1)) : 0;
    if (backupClose) throw OffloadErrors::posix(backupClose);
    if (primaryClose) throw OffloadErrors::posix(primaryClose);

    const std::string shaText = sha.finishHex();
    if (params.beforeCommit) params.beforeCommit(shaText);
    const auto end = std::chrono::steady_clock::now();
    const std::string xxhText = xxh.hex();

    CopiedFileRecord record{
        .entry = entry,
        .primaryURL = primaryFinal,
        .backupURL = hasBackup ? std::optional(backupFinal) : std::nullopt,
        .xxh64 = xxhText,
        .sha256 = shaText,
        .primaryVerified = params.verifyReadBack,
        .backupVerified = false,
        .copyThroughputMBps = 0,
    };

    if (params.verifyReadBack) {
        // Both copies are read back at once, each from its own drive.
        ReadBack primarySlot, backupSlot;
        auto readBack = [&isCancelled](const std::filesystem::path& path, ReadBack& slot) {
            try {
                slot = XXHash64::hashFileBypassingCache(path, readBackChunkSize, isCancelled);
            } catch (...) {
                slot = std::current_exception();
            }
        };
        primaryLane.submit([&] { readBack(primaryStaging, primarySlot); });
        if (backupLane) backupLane->submit([&] { readBack(backupStaging, backupSlot); });
        primaryLane.wait();
        if (backupLane) backupLane->wait();
        checkReadBack(primarySlot, xxhText, shaText, OffloadErrors::Code::primaryMismatch, "Primary SSD",
                      relativePath);
        if (hasBackup) {
            checkReadBack(backupSlot, xxhText, shaText, OffloadErrors::Code::backupMismatch, "Backup SSD",
                          relativePath);
            record.backupVerified = true;
        }
    }

    pollCancel(isCancelled);
    const std::string primaryFolder = primaryFinal.parent_path().string();
    const std::string backupFolder = backupFinal.parent_path().string();
    publish(files.primaryStaging, primaryFinal, entry.modifiedDate);
    files.primaryCreated = false;
    if (hasBackup) {
        try {
            publish(files.backupStaging, backupFinal, entry.modifiedDate);
        } catch (...) {
            (void)FileSystem::flushFolder(primaryFolder);
            throw;
        }
        files.backupCreated = false;
    }
    // The new names must survive a power cut as surely as the bytes; both drives at once.
    primaryLane.submit([&] { primaryError = FileSystem::flushFolder(primaryFolder); });
    if (backupLane) backupLane->submit([&] { backupError = FileSystem::flushFolder(backupFolder); });
    primaryLane.wait();
    if (backupLane) backupLane->wait();
    if (primaryError) throw OffloadErrors::posixAt(primaryError, primaryFolder);
    if (backupError) throw OffloadErrors::posixAt(backupError, backupFolder);

    const double seconds = std::chrono::duration<double>(end - start).count();
    record.copyThroughputMBps = static_cast<double>(copied) / 1048576.0 / std::max(seconds, 0.001);
    return record;
}

}  // namespace orvane::OffloadEngine
