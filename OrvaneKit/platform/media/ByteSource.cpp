/*
 * Implements the two ByteSource kinds: a copy from a borrowed memory span, and positioned POSIX
 * reads from a file descriptor opened once. pread leaves the file offset alone, so reads at
 * different offsets do not disturb one another's position.
 */
#include "platform/media/ByteSource.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "platform/core/Error.h"

namespace orvane::media {

std::size_t MemoryByteSource::readAt(std::uint64_t offset, std::span<std::uint8_t> out) const {
    // An offset at or past the end gives 0 bytes.
    if (offset >= bytes_.size()) return 0;
    const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), bytes_.size() - offset));
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), count, out.begin());
    return count;
}

FileByteSource::FileByteSource(const std::filesystem::path& path) : path_(path) {
    do {
        // open is retried while a signal interrupts it.
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd_ < 0 && errno == EINTR);
    if (fd_ < 0) throw Error::posix(errno, path.string());
    const off_t end = ::lseek(fd_, 0, SEEK_END);
    if (end < 0) {
        // errno is saved before close, which may change it.
        const int error = errno;
        ::close(fd_);
        fd_ = -1;
        throw Error::posix(error, path.string());
    }
    size_ = static_cast<std::uint64_t>(end);
}

FileByteSource::~FileByteSource() {
    if (fd_ >= 0) ::close(fd_);  // a read-only file: nothing to lose on a failed close
}

std::size_t FileByteSource::readAt(std::uint64_t offset, std::span<std::uint8_t> out) const {
    std::size_t done = 0;
    while (done < out.size()) {
        const std::uint64_t at = offset + done;
        // Offsets beyond off_t's range end the read short.
        if (at > static_cast<std::uint64_t>(INT64_MAX)) break;
        const ssize_t got = ::pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(at));
        if (got < 0) {
            if (errno == EINTR) continue;
            throw Error::posix(errno, path_.string());
        }
        // 0 from pread is the end of the file, so the count is short.
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

}  // namespace orvane::media
