#pragma once

#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace orvane::FileSystem {

// The system calls of the copy and verification paths. Tests swap entries to inject short
// writes, interruptions and full disks; everything else goes straight to the kernel.
struct SysCalls {
    int (*open)(const char* path, int flags, mode_t mode);
    ssize_t (*read)(int fd, void* buffer, std::size_t count);
    ssize_t (*write)(int fd, const void* buffer, std::size_t count);
    int (*fsync)(int fd);
    int (*close)(int fd);
    int (*mkdir)(const char* path, mode_t mode);
    int (*rmdir)(const char* path);
    int (*unlink)(const char* path);
    int (*rename)(const char* from, const char* to);
    int (*renameNoReplace)(const char* from, const char* to);
    int (*link)(const char* from, const char* to);
    // lstat(2): whether a name is taken, a link counting as itself.
    int (*lstat)(const char* path, struct stat* info);
    // posix_fadvise(2): returns 0 or the error number.
    int (*fadvise)(int fd, off_t offset, off_t length, int advice);
    // Relative to a folder held open, whatever is mounted at its path by then.
    int (*mkdirat)(int folder, const char* path, mode_t mode);
    int (*unlinkat)(int folder, const char* path, int flags);
    int (*openat)(int folder, const char* path, int flags, mode_t mode);
    int (*renameat)(int fromFolder, const char* from, int toFolder, const char* to);
    // What a held folder's check compares: the folder held against what its path leads to now.
    int (*stat)(const char* path, struct stat* info);
    int (*fstat)(int fd, struct stat* info);
    // fcntl(2) with F_OFD_GETLK: who would stand in the way of `lock`, taking nothing.
    int (*lockHolder)(int fd, struct flock* lock);
};

// The table in use. Swap entries only while no file operation runs.
SysCalls& sysCalls() noexcept;
// The kernel's own calls.
const SysCalls& defaultSysCalls() noexcept;

// open(2) with interruptions retried. Returns the descriptor, or -1 with errno set.
[[nodiscard]] int openFile(const std::string& path, int flags, mode_t mode = 0);

// One read of up to `count` bytes. An interruption asks `isCancelled` (which may throw
// orvane::Cancelled through it) and reads again. Returns the count, 0 at the end, or -1 with errno.
[[nodiscard]] ssize_t readSome(int fd, void* buffer, std::size_t count, const std::function<void()>& onInterrupted = {});

// Writes every byte, continuing after short writes and interruptions.
// Returns 0, or the errno of the first real failure.
[[nodiscard]] int writeAll(int fd, const void* buffer, std::size_t count);

// Flushes a file's data and metadata to the medium. Returns 0 or errno.
[[nodiscard]] int fullFlush(int fd);

// Flushes a folder so that names created or renamed in it survive a power cut.
// Returns 0 or errno; file systems that cannot sync a folder count as success.
[[nodiscard]] int flushFolder(const std::string& path);
// The same for a folder already open.
[[nodiscard]] int flushOpenFolder(int fd);

// mkdir(2), rmdir(2), unlink(2) and rename(2) (replacing) through the seam. Return 0 or errno.
[[nodiscard]] int makeFolder(const std::string& path, mode_t mode = 0755);
[[nodiscard]] int removeFolder(const std::string& path);
[[nodiscard]] int removeFile(const std::string& path);
[[nodiscard]] int renameReplacing(const std::string& from, const std::string& to);

// close(2) through the seam. Returns 0 or errno. Never retried: the descriptor is gone either way.
[[nodiscard]] int closeFile(int fd);
// closeFile where its result cannot matter: the file was only read, or an earlier failure is the
// one to report.
void closeQuietly(int fd) noexcept;

// An open descriptor closed on every way out; one being written is closed with close() to see
// its error.
struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0) closeQuietly(fd);
    }
    int release() noexcept { return std::exchange(fd, -1); }
    [[nodiscard]] int close() noexcept { return closeFile(release()); }
};

// Renames `from` to `to` only if nothing exists at `to`, atomically where the file system
// can (renameat2 RENAME_NOREPLACE), else by link and unlink. Where it has neither (exFAT through
// FUSE, no hard links), a name already at `to` is looked for and then `from` renamed plainly: a
// name made by someone else in that instant would be replaced, so `to` must lie in a folder the
// caller alone writes or carry a name no one else makes. Returns 0 or errno (EEXIST when taken).
[[nodiscard]] int renameExclusive(const std::string& from, const std::string& to);

// Asks the kernel to read ahead aggressively on a sequentially read file; a hint only.
void adviseSequential(int fd) noexcept;

// Asks the kernel to start reading the first `bytes` of a file into the cache in the background.
// A hint only: a file that cannot be opened is simply not read ahead.
void readAhead(const std::filesystem::path& path, std::int64_t bytes) noexcept;

// Asks the kernel to forget the cached pages of a range of a file (to its end when `length` is 0).
// Pages still dirty stay. Returns 0 or the error number.
[[nodiscard]] int dropCachedPages(int fd, off_t offset = 0, off_t length = 0) noexcept;

// Starts writing a just-written range to the medium without waiting, so that the flush at the
// end of a file finds little left to do. A hint only: failures show at the flush.
void startWriteback(int fd, off_t offset, off_t length) noexcept;

}  // namespace orvane::FileSystem
