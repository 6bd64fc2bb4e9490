#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace orvane {

// Reads a file from the medium rather than from the page cache, so that a verification sees
// what the drive holds. Uses O_DIRECT; where the file system refuses it (tmpfs, some FUSE
// mounts) the cached pages are dropped before and while reading instead. Either way the file's
// pages are dropped when it is closed.
class UncachedReader {
public:
    enum class Failure { none, open, bypass, notRegular };
    struct OpenResult {
        Failure failure = Failure::none;
        int errnum = 0;
    };

    UncachedReader() = default;
    ~UncachedReader();
    UncachedReader(const UncachedReader&) = delete;
    UncachedReader& operator=(const UncachedReader&) = delete;

    // Opens read-only and switches the cache bypass on. Refuses anything but a regular file
    // without waiting on it (a named pipe, a device). On failure nothing stays open.
    OpenResult open(const std::string& path);

    // Reads up to `capacity` bytes into `buffer`, which must be aligned to AlignedBuffer::alignment
    // with a capacity that is a multiple of it. Interruptions are retried.
    // Returns the count, 0 at the end of the file, or -1 with errno set.
    [[nodiscard]] ssize_t read(void* buffer, std::size_t capacity);

    // Drops the file's cached pages and closes it; returns 0 or the close's errno. Safe to call twice.
    [[nodiscard]] int close();

    bool isDirect() const noexcept { return direct_; }

private:
    bool dropCache(off_t offset, off_t length) noexcept;
    bool regularFile() noexcept;
    // What a direct read asks for: no more than the rest of the file, rounded up to the alignment.
    std::size_t directRequest(std::size_t capacity) noexcept;
    void refreshSize() noexcept;
    // Goes on through the cache, first dropping what it holds of the rest of the file.
    bool leaveDirect() noexcept;

    int fd_ = -1;
    bool opened_ = false;  // a regular file, whose pages go when it is closed
    bool direct_ = false;
    // A direct read ended short at the end of the file: the next read answers 0 without the kernel.
    bool ended_ = false;
    off_t offset_ = 0;
    off_t size_ = 0;
};

}  // namespace orvane
