/*
 * Reads files whole or up to a limit, and writes them durably. The atomic writers fill a
 * StagingFile, fsync it, close it, commit it into place, then flush the parent folder.
 * writeNewFile writes straight into an exclusively created name and removes it on failure.
 * createFoldersDurably makes the missing levels from the top down, flushing each parent. Every
 * failure throws through fail with errno and a path.
 */
#include "platform/fs/FileContents.h"

#include "platform/core/Error.h"
#include "platform/fs/FileSystem.h"
#include "platform/fs/StagingFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

namespace orvane::FileSystem {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(int error, const fs::path& path) { throw Error::posix(error, path.string()); }

// Reads up to `limit` bytes, and one more to tell whether the file is longer.
std::string readUpTo(const fs::path& path, std::size_t limit, bool& longer) {
    Descriptor file{openFile(path.string(), O_RDONLY)};
    if (file.fd < 0) fail(errno, path);
    std::string bytes;
    char buffer[65536];
    longer = false;
    for (;;) {
        const ssize_t n = readSome(file.fd, buffer, sizeof buffer);
        // readSome retries EINTR itself, so a negative result is a real error.
        if (n < 0) fail(errno, path);
        if (n == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
        // Reading stops as soon as more than limit bytes have arrived. Example: with limit 10, a
        // first read of 64 bytes sets longer and trims the result to 10. A file of exactly limit
        // bytes reads to EOF with longer false.
        if (bytes.size() > limit) {
            longer = true;
            bytes.resize(limit);
            break;
        }
    }
    return bytes;
}

void writeAndFlush(int fd, std::string_view bytes, const fs::path& path) {
    if (const int error = writeAll(fd, bytes.data(), bytes.size())) fail(error, path);
    if (const int error = fullFlush(fd)) fail(error, path);
}

void flushParent(const fs::path& path) {
    // A bare name such as "notes.txt" has no parent, so the current folder "." is flushed.
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    if (const int error = flushFolder(folder.string())) fail(error, folder);
}

}  // namespace

std::string readContents(const fs::path& path) {
    bool longer = false;
    // A limit of max_size() - 1 cannot be exceeded in practice, so the whole file is read and
    // longer is ignored.
    return readUpTo(path, std::string().max_size() - 1, longer);
}

std::optional<std::string> readSmallContents(const fs::path& path, std::size_t limit) {
    bool longer = false;
    std::string bytes = readUpTo(path, limit, longer);
    if (longer) return std::nullopt;
    return bytes;
}

void writeAtomically(const fs::path& path, std::string_view bytes, Existing existing) {
    writeAtomicallyLeavingFolder(path, bytes, existing);
    flushParent(path);
}

void writeAtomicallyLeavingFolder(const fs::path& path, std::string_view bytes, Existing existing) {
    StagingFile staging(path);
    // O_EXCL makes an existing file at the staging name fail the open instead of being
    // overwritten.
    Descriptor file{openFile(staging.path().string(), O_WRONLY | O_CREAT | O_EXCL, 0644)};
    if (file.fd < 0) fail(errno, staging.path());
    writeAndFlush(file.fd, bytes, staging.path());
    // release hands the descriptor to closeFile so the Descriptor does not close it again. A
    // failing close counts as a failed write.
    if (const int error = closeFile(file.release())) fail(error, staging.path());
    // Commit errors are reported against the final path, not the staging one.
    if (const int error = staging.commit(existing)) fail(error, path);
}

void writeNewFile(const fs::path& path, std::string_view bytes) {
    Descriptor file{openFile(path.string(), O_WRONLY | O_CREAT | O_EXCL, 0644)};
    if (file.fd < 0) fail(errno, path);
    // On any failure the partial file is removed, ignoring the removal's result, and the original
    // error is rethrown. Only a completed file gets its folder flushed.
    try {
        writeAndFlush(file.fd, bytes, path);
        if (const int error = closeFile(file.release())) fail(error, path);
    } catch (...) {
        (void)removeFile(path.string());
        throw;
    }
    flushParent(path);
}

void createFoldersDurably(const fs::path& folder) {
    // Collect the missing levels from the deepest existing ancestor down.
    std::vector<fs::path> missing;
    // For "a/b/", lexically_normal keeps the trailing separator as an empty filename, so the next
    // line steps to "a/b". "/" has no relative path and is kept.
    fs::path level = folder.lexically_normal();
    if (!level.has_filename() && level.has_relative_path()) level = level.parent_path();  // a trailing "/"
    for (;;) {
        struct stat info {};
        // stat follows links, and an existing level that is not a folder fails with ENOTDIR.
        if (::stat(level.c_str(), &info) == 0) {
            if (!S_ISDIR(info.st_mode)) fail(ENOTDIR, level);
            break;
        }
        if (const int error = errno; error != ENOENT) fail(error, level);
        missing.push_back(level);
        const fs::path parent = level.parent_path();
        // The walk stops at "/" (whose parent is itself) or at the first component of a relative
        // path (whose parent is empty).
        if (parent.empty() || parent == level) break;
        level = parent;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        // EEXIST is tolerated because another creator may make the same level between the stat and
        // the mkdir.
        if (const int error = makeFolder(it->string()); error != 0 && error != EEXIST) fail(error, *it);
        // Example: for "/a/b/c" with only "/a" present, missing is [c, b]. Walking it backwards
        // makes /a/b, flushes /a, makes /a/b/c, then flushes /a/b.
        flushParent(*it);
    }
}

}  // namespace orvane::FileSystem
