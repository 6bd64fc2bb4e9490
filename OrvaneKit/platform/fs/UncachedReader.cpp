#include "platform/fs/UncachedReader.h"

#include "platform/fs/AlignedBuffer.h"
#include "platform/fs/FileSystem.h"

#include <algorithm>
#include <cerrno>
#include <utility>
#include <fcntl.h>
#include <sys/stat.h>

namespace orvane {

UncachedReader::~UncachedReader() { static_cast<void>(close()); }

UncachedReader::OpenResult UncachedReader::open(const std::string& path) {
    static_cast<void>(close());
    // Non-blocking, so that a named pipe in place of a copy cannot hold the verification forever;
    // regular files read the same either way.
    fd_ = FileSystem::openFile(path, O_RDONLY | O_NONBLOCK | O_DIRECT);
    if (fd_ >= 0) {
        if (!regularFile()) return {Failure::notRegular, EINVAL};
        opened_ = true;
        direct_ = true;
        ended_ = false;
        offset_ = 0;
        return {};
    }
    if (const int error = errno; error != EINVAL) return {Failure::open, error};
    // O_DIRECT refused by the file system: read through the cache but drop its pages.
    fd_ = FileSystem::openFile(path, O_RDONLY | O_NONBLOCK);
    if (fd_ < 0) return {Failure::open, errno};
    if (!regularFile()) return {Failure::notRegular, EINVAL};
    direct_ = false;
    ended_ = false;
    offset_ = 0;
    if (!dropCache(0, 0)) {
        const int error = errno;
        static_cast<void>(close());
        return {Failure::bypass, error};
    }
    opened_ = true;
    return {};
}

bool UncachedReader::regularFile() noexcept {
    struct stat info {};
    if (::fstat(fd_, &info) == 0 && S_ISREG(info.st_mode)) {
        size_ = info.st_size;
        return true;
    }
    static_cast<void>(close());
    return false;
}

bool UncachedReader::leaveDirect() noexcept {
    const int flags = ::fcntl(fd_, F_GETFL);
    if (flags < 0 || ::fcntl(fd_, F_SETFL, flags & ~O_DIRECT) < 0) return false;
    direct_ = false;
    // The pages the copy just wrote may still be cached; the rest must come from the drive. The
    // whole file is dropped: the kernel keeps a large page that straddles the offset.
    return dropCache(0, 0);
}

bool UncachedReader::dropCache(off_t offset, off_t length) noexcept {
    const int result = FileSystem::dropCachedPages(fd_, offset, length);
    if (result != 0) errno = result;
    return result == 0;
}

void UncachedReader::refreshSize() noexcept {
    struct stat info {};
    if (::fstat(fd_, &info) == 0) size_ = info.st_size;
}

// A direct read that reaches past the end of the file has the kernel zero the rest of the buffer
// before it cuts the count back: for a small file and a chunk of megabytes, that costs more than
// reading the file from the drive.
std::size_t UncachedReader::directRequest(std::size_t capacity) noexcept {
    if (offset_ >= size_) refreshSize();  // the file may have grown since it was opened
    constexpr auto unit = static_cast<off_t>(AlignedBuffer::alignment);
    const off_t rest = std::max<off_t>(size_ - offset_, 1);
    const auto wanted = static_cast<std::size_t>((rest + unit - 1) / unit * unit);
    return std::min(capacity, wanted);
}

ssize_t UncachedReader::read(void* buffer, std::size_t capacity) {
    if (ended_) return 0;
    for (;;) {
        const ssize_t n = FileSystem::readSome(fd_, buffer, direct_ ? directRequest(capacity) : capacity);
        if (n < 0 && errno == EINVAL && direct_) {
            // Alignment the device does not accept: continue without O_DIRECT rather than fail
            // a good copy.
            if (!leaveDirect()) return -1;
            continue;
        }
        if (n > 0) {
            if (!direct_) (void)dropCache(offset_, n);
            offset_ += n;
            if (direct_ && n % static_cast<ssize_t>(AlignedBuffer::alignment) != 0) {
                // Short at the end of the file is the file's tail. Short in the middle of a file
                // (FUSE, network mounts) leaves the offset unaligned; the next direct read would
                // be refused.
                refreshSize();
                if (offset_ >= size_) ended_ = true;
                else if (!leaveDirect()) return -1;
            }
        }
        return n;
    }
}

int UncachedReader::close() {
    if (fd_ < 0) return 0;
    // Direct reads leave the cache as they found it: a copy just written and flushed would stay
    // there whole, a card's copies crowding out the memory the rest of the run needs. A hint only.
    if (std::exchange(opened_, false)) (void)dropCache(0, 0);
    const int result = FileSystem::closeFile(fd_);
    fd_ = -1;
    return result;
}

}  // namespace orvane
