/*
 * Owns one file descriptor. Moves transfer it and leave the source at -1, close releases it at
 * most once, openForReading wraps FileSystem::openFile, and tryLockExclusive takes a flock that
 * does not wait.
 */
#include "platform/fs/FileHandle.h"

#include "platform/core/Error.h"
#include "platform/fs/FileSystem.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <utility>

namespace orvane {

FileHandle::FileHandle(FileHandle&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
    // Without the self-check, a self-move would close the descriptor and then take back -1 from
    // itself.
    if (this != &other) {
        static_cast<void>(close());
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

FileHandle FileHandle::openForReading(const std::filesystem::path& path) {
    const int fd = FileSystem::openFile(path.string(), O_RDONLY);
    if (fd < 0) {
        const int error = errno;
        throw Error::posix(error, path.string());
    }
    return FileHandle(fd);
}

bool FileHandle::tryLockExclusive() {
    for (;;) {
        // EINTR retries the lock. EWOULDBLOCK means another open file holds it.
        if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return true;
        if (errno == EWOULDBLOCK) return false;
        if (errno != EINTR) throw Error::posix(errno);
    }
}

int FileHandle::close() noexcept {
    if (fd_ < 0) return 0;
    // fd_ becomes -1 before the close, so a second close() or the destructor never closes it
    // again, even when this close fails.
    return FileSystem::closeFile(std::exchange(fd_, -1));
}

}  // namespace orvane
