/*
 * Reads stored files back whole, limited by file type and size, and checks names with lstat so
 * that a link is never taken for what it points to. readStoredFile checks the descriptor it
 * opened, so the item checked is the item read.
 */
#include "platform/fs/StoredFile.h"

#include "platform/core/Error.h"
#include "platform/fs/FileSystem.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>

namespace orvane::FileSystem {

namespace fs = std::filesystem;

namespace {

Error refused(int errnum, const fs::path& path, const std::string& why) {
    // Builds a POSIX-domain error whose sentence quotes the path ahead of the reason.
    return Error("Orvane.POSIX", errnum, "\u201C" + path.string() + "\u201D " + why, path.string(), errnum);
}

}  // namespace

std::string readStoredFile(const fs::path& path, std::size_t limit, FinalLink link) {
    // Non-blocking, so that opening a named pipe returns at once instead of waiting for a writer.
    int flags = O_RDONLY | O_NONBLOCK;
    // O_NOFOLLOW refuses only a link in the final component; links earlier in the path are still
    // followed. A final link fails with ELOOP, which is turned into the sentence below.
    if (link == FinalLink::refuse) flags |= O_NOFOLLOW;
    Descriptor file{openFile(path.string(), flags)};
    if (file.fd < 0) {
        const int error = errno;
        if (error == ELOOP && link == FinalLink::refuse)
            throw refused(error, path, "is a symbolic link where a file of this program was expected.");
        throw Error::posix(error, path.string());
    }
    struct stat info {};
    // fstat checks the opened file itself, not whatever the name may lead to later.
    if (::fstat(file.fd, &info) != 0) {
        const int error = errno;
        throw Error::posix(error, path.string());
    }
    if (!S_ISREG(info.st_mode)) throw refused(EINVAL, path, "is not a regular file.");
    const auto tooLong = [&] {
        return refused(EFBIG, path, "is longer than " + std::to_string(limit) + " bytes, too long to be read back.");
    };
    // Example: with a limit of 1024, a 2000-byte file is refused here before any read.
    if (info.st_size < 0 || static_cast<std::uintmax_t>(info.st_size) > limit) throw tooLong();

    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = readSome(file.fd, buffer, sizeof buffer);
        if (n < 0) {
            const int error = errno;
            throw Error::posix(error, path.string());
        }
        if (n == 0) break;
        // A file that grows while it is read is held to the same limit.
        if (bytes.size() + static_cast<std::size_t>(n) > limit) throw tooLong();
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return bytes;
}

bool itemExists(const fs::path& path) {
    struct stat info {};
    // lstat is used, so a dangling link counts as present.
    if (::lstat(path.c_str(), &info) == 0) return true;
    const int error = errno;
    if (error == ENOENT) return false;
    throw Error::posix(error, path.string());
}

bool realFolderExists(const fs::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        const int error = errno;
        if (error == ENOENT) return false;
        throw Error::posix(error, path.string());
    }
    // A link to a folder is refused here just as a file is.
    if (!S_ISDIR(info.st_mode)) throw refused(ENOTDIR, path, "is not a folder (a link or a file stands in its place).");
    return true;
}

}  // namespace orvane::FileSystem
