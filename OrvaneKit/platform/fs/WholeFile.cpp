/*
 * Reads whole files, and replaces files by writing a staging copy and renaming it over the target.
 * A local Descriptor closes its file when it goes out of scope. A Remover unlinks the staging file
 * until the rename has succeeded, so a thrown error leaves neither an open descriptor nor a stray
 * staging file.
 */
#include "platform/fs/WholeFile.h"

#include "platform/core/Error.h"
#include "platform/core/Uuid.h"
#include "platform/fs/FileSystem.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>

namespace orvane::FileSystem {

namespace {

class Descriptor {
public:
    explicit Descriptor(int fd) noexcept : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) closeFile(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const noexcept { return fd_; }
    // Closes now so that a failing close is seen.
    int close() noexcept {
        const int error = closeFile(fd_);
        // Marked closed even when the close failed, so the destructor never closes the same number
        // a second time.
        fd_ = -1;
        return error;
    }

private:
    int fd_;
};

}  // namespace

std::string readWholeFile(const std::filesystem::path& path) {
    Descriptor fd(openFile(path.string(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) throw Error::posix(errno, path.string());
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t count = readSome(fd.get(), buffer, sizeof buffer);
        if (count < 0) throw Error::posix(errno, path.string());
        if (count == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(count));
    }
    return bytes;
}

void writeFileAtomically(const std::filesystem::path& path, std::string_view bytes) {
    const std::filesystem::path folder = path.parent_path();
    // The staging file sits in the target's folder, so the rename stays within one file system;
    // the random UUID keeps concurrent writers from colliding, and O_EXCL refuses an existing
    // file.
    const std::string staging = (folder / ("." + path.filename().string() + "." + Uuid::random().text() + ".tmp")).string();
    Descriptor fd(openFile(staging, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (fd.get() < 0) throw Error::posix(errno, staging);
    struct Remover {
        const std::string& path;
        bool armed = true;
        ~Remover() {
            if (armed) ::unlink(path.c_str());
        }
    } remover{staging};

    int error = writeAll(fd.get(), bytes.data(), bytes.size());
    if (!error) error = fullFlush(fd.get());
    // The first error wins: a close error is reported only when writing and flushing succeeded,
    // but the close always happens.
    if (const int closeError = fd.close(); !error) error = closeError;
    if (error) throw Error::posix(error, path.string());
    if (::rename(staging.c_str(), path.c_str()) != 0) throw Error::posix(errno, path.string());
    remover.armed = false;
    // After the rename the staging name no longer exists, so a folder-flush failure throws with
    // nothing left to remove.
    if ((error = flushFolder(folder.string()))) throw Error::posix(error, folder.string());
}

}  // namespace orvane::FileSystem
