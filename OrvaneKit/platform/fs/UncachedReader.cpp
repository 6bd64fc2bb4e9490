#include "platform/fs/UncachedReader.h"

#include "platform/fs/AlignedBuffer.h"
#include "platform/fs/FileSystem.h"

#include <cerrno>
#include <fcntl.h>

namespace orvane {

UncachedReader::~UncachedReader() { close(); }

UncachedReader::OpenResult UncachedReader::open(const std::string& path) {
    close();
    fd_ = FileSystem::openFile(path, O_RDONLY | O_DIRECT);
    if (fd_ >= 0) {
        direct_ = true;
        offset_ = 0;
        return {};
    }
    if (errno != EINVAL) return {Failure::open, errno};
    // O_DIRECT refused by the file system: read through the cache but drop its pages.
    fd_ = FileSystem::openFile(path, O_RDONLY);
    if (fd_ < 0) return {Failure::open, errno};
    direct_ = false;
    offset_ = 0;
    if (!dropCache(0, 0)) {
        const int error = errno;
        close();
        return {Failure::bypass, error};
    }
    return {};
}

bool UncachedReader::dropCache(off_t offset, off_t length) noexcept {
    const int result = ::posix_fadvise(fd_, offset, length, POSIX_FADV_DONTNEED);
    if (result != 0) errno = result;
    return result == 0;
}

ssize_t UncachedReader::read(void* buffer, std::size_t capacity) {
    for (;;) {
        const ssize_t n = FileSystem::readSome(fd_, buffer, capacity);
        if (n < 0 && errno == EINVAL && direct_) {
            // Alignment the device does not accept, or an odd-sized short read earlier:
            // continue without O_DIRECT rather than fail a good copy.
            const int flags = ::fcntl(fd_, F_GETFL);
            if (flags < 0 || ::fcntl(fd_, F_SETFL, flags & ~O_DIRECT) < 0) return -1;
            direct_ = false;
            if (!dropCache(0, 0)) return -1;
            continue;
        }
        if (n > 0) {
            if (!direct_) (void)dropCache(offset_, n);
            offset_ += n;
            if (direct_ && n % static_cast<ssize_t>(AlignedBuffer::alignment) != 0) {
                // A short direct read leaves the offset unaligned; the next one would be refused.
                const int flags = ::fcntl(fd_, F_GETFL);
                if (flags >= 0 && ::fcntl(fd_, F_SETFL, flags & ~O_DIRECT) == 0) direct_ = false;
            }
        }
        return n;
    }
}

int UncachedReader::close() {
    if (fd_ < 0) return 0;
    const int result = FileSystem::closeFile(fd_);
    fd_ = -1;
    return result;
}

}  // namespace orvane
