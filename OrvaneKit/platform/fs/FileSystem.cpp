#include "platform/fs/FileSystem.h"

#include <cerrno>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane::FileSystem {

namespace {

int systemOpen(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
int systemOpenAt(int folder, const char* path, int flags, mode_t mode) { return ::openat(folder, path, flags, mode); }
int systemLockHolder(int fd, struct flock* lock) { return ::fcntl(fd, F_OFD_GETLK, lock); }
int systemRenameNoReplace(const char* from, const char* to) {
    return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
}

const SysCalls kernel{
    .open = systemOpen,
    .read = ::read,
    .write = ::write,
    .fsync = ::fsync,
    .close = ::close,
    .mkdir = ::mkdir,
    .rmdir = ::rmdir,
    .unlink = ::unlink,
    .rename = ::rename,
    .renameNoReplace = systemRenameNoReplace,
    .link = ::link,
    .lstat = ::lstat,
    .fadvise = ::posix_fadvise,
    .mkdirat = ::mkdirat,
    .unlinkat = ::unlinkat,
    .openat = systemOpenAt,
    .renameat = ::renameat,
    .stat = ::stat,
    .fstat = ::fstat,
    .lockHolder = systemLockHolder,
};

SysCalls active = kernel;

}  // namespace

SysCalls& sysCalls() noexcept { return active; }
const SysCalls& defaultSysCalls() noexcept { return kernel; }

int openFile(const std::string& path, int flags, mode_t mode) {
    for (;;) {
        const int fd = active.open(path.c_str(), flags | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EINTR) return fd;
    }
}

ssize_t readSome(int fd, void* buffer, std::size_t count, const std::function<void()>& onInterrupted) {
    for (;;) {
        const ssize_t n = active.read(fd, buffer, count);
        if (n >= 0 || errno != EINTR) return n;
        if (onInterrupted) onInterrupted();
    }
}

int writeAll(int fd, const void* buffer, std::size_t count) {
    auto* bytes = static_cast<const unsigned char*>(buffer);
    while (count > 0) {
        const ssize_t n = active.write(fd, bytes, count);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        // A write that moves nothing would spin forever; the kernel only does that when full.
        if (n == 0) return ENOSPC;
        bytes += n;
        count -= static_cast<std::size_t>(n);
    }
    return 0;
}

int fullFlush(int fd) {
    for (;;) {
        if (active.fsync(fd) == 0) return 0;
        if (errno != EINTR) return errno;
    }
}

int flushFolder(const std::string& path) {
    const int fd = openFile(path, O_RDONLY | O_DIRECTORY);
    if (fd < 0) return errno;
    const int result = flushOpenFolder(fd);
    (void)active.close(fd);
    return result;
}

int flushOpenFolder(int fd) {
    const int result = fullFlush(fd);
    // Some file systems (FAT, network mounts) refuse to sync a folder; the rename is still done.
    return result == EINVAL || result == ENOTSUP || result == EBADF ? 0 : result;
}

int closeFile(int fd) { return active.close(fd) == 0 ? 0 : errno; }

int makeFolder(const std::string& path, mode_t mode) { return active.mkdir(path.c_str(), mode) == 0 ? 0 : errno; }

int removeFolder(const std::string& path) { return active.rmdir(path.c_str()) == 0 ? 0 : errno; }

int removeFile(const std::string& path) { return active.unlink(path.c_str()) == 0 ? 0 : errno; }

int renameReplacing(const std::string& from, const std::string& to) {
    return active.rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

void closeQuietly(int fd) noexcept { static_cast<void>(closeFile(fd)); }

namespace {

// How link(2) says that a file system has no hard links at all (FAT and exFAT, through FUSE or
// not, answer EPERM; a single link allowed is EMLINK for a new file). A real permission problem
// refuses the rename that follows as well, and that refusal is what is returned.
bool saysNoHardLinks(int error) noexcept {
    return error == EPERM || error == ENOTSUP /* EOPNOTSUPP */ || error == ENOSYS || error == EMLINK;
}

}  // namespace

int renameExclusive(const std::string& from, const std::string& to) {
    if (active.renameNoReplace(from.c_str(), to.c_str()) == 0) return 0;
    const int error = errno;
    if (error != EINVAL && error != ENOSYS && error != ENOTSUP) return error;
    // No atomic no-replace rename here: a hard link also refuses an existing name.
    int linked = 0;
    do {
        linked = active.link(from.c_str(), to.c_str()) == 0 ? 0 : errno;
    } while (linked == EINTR);
    if (linked == 0) return removeFile(from);
    if (!saysNoHardLinks(linked)) return linked;
    // Neither: look, then a plain rename, with nothing between the two. A name already there (a
    // link or an empty folder too) is never replaced; only one that another writer of the same
    // folder made under the same name in that instant could be. The callers rename into folders
    // they alone write (a held roll, a staging folder, the settings folder) or to names of their
    // own (a fresh UUID), so there is no such writer.
    struct stat there {};
    if (active.lstat(to.c_str(), &there) == 0) return EEXIST;
    if (errno != ENOENT) return errno;
    return active.rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

void adviseSequential(int fd) noexcept {
    // Doubles the read-ahead window; WILLNEED on the whole file would flood the cache.
    (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
}

void readAhead(const std::filesystem::path& path, std::int64_t bytes) noexcept {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return;
    (void)::posix_fadvise(fd, 0, static_cast<off_t>(bytes), POSIX_FADV_WILLNEED);
    ::close(fd);
}

int dropCachedPages(int fd, off_t offset, off_t length) noexcept {
    return active.fadvise(fd, offset, length, POSIX_FADV_DONTNEED);
}

void startWriteback(int fd, off_t offset, off_t length) noexcept {
    (void)::sync_file_range(fd, offset, length, SYNC_FILE_RANGE_WRITE);
}

}  // namespace orvane::FileSystem
