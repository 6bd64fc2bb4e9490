/*
 * Thin wrappers over stat, open and access that report a path's kind, whether a folder can be
 * opened, and its permissions, returning errno values instead of throwing.
 */
#include "platform/fs/FileAccess.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane::FileSystem {

std::optional<EntryKind> entryKind(const std::string& path, int* errnum) noexcept {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        // errno is read immediately after the failing stat, before anything can change it.
        if (errnum) *errnum = errno;
        return std::nullopt;
    }
    if (S_ISREG(info.st_mode)) return EntryKind::file;
    if (S_ISDIR(info.st_mode)) return EntryKind::folder;
    return EntryKind::other;
}

int openingError(const std::string& path) noexcept {
    // O_DIRECTORY makes a non-folder fail with ENOTDIR. The descriptor is closed at once, since
    // only whether the open succeeded matters.
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    ::close(fd);
    return 0;
}

bool isReadable(const std::string& path) noexcept { return ::access(path.c_str(), R_OK) == 0; }

bool isWritable(const std::string& path) noexcept { return ::access(path.c_str(), W_OK) == 0; }

bool isExecutable(const std::string& path) noexcept { return ::access(path.c_str(), X_OK) == 0; }

}  // namespace orvane::FileSystem
