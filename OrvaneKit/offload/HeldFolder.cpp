#include "offload/HeldFolder.h"

#include "offload/OffloadErrors.h"
#include "offload/OffloadJob.h"
#include "platform/core/Error.h"
#include "platform/fs/FileSystem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace orvane::OffloadEngine {

namespace fs = std::filesystem;

namespace {

// The levels of a relative path, without "." parts; ".." or an absolute path never leaves the folder.
std::vector<fs::path> levels(const fs::path& relative) {
    std::vector<fs::path> list;
    fs::path level;
    for (const fs::path& part : relative.lexically_normal()) {
        if (part.empty() || part == ".") continue;
        if (part == ".." || part.has_root_path()) throw Error::posix(EINVAL, relative.string());
        level /= part;
        list.push_back(level);
    }
    return list;
}

// One level below an open folder, opened as a folder without following a link; -1 with errno set.
int openLevel(int parent, const fs::path& name) {
    int fd = -1;
    do {
        fd = FileSystem::sysCalls().openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Why `name` below `parent` could not be opened as a folder (`errnum`), as the user reads it: a
// link or a file standing where a folder belongs is named as such, with the step that clears it.
Error notOpened(int errnum, int parent, const fs::path& name, const fs::path& shown) {
    struct stat info {};
    if ((errnum == ELOOP || errnum == ENOTDIR) && ::fstatat(parent, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        !S_ISDIR(info.st_mode))
        return OffloadErrors::standsWhereAFolderBelongs(shown, S_ISLNK(info.st_mode));
    return Error::posix(errnum, shown.string());
}

// Makes every missing level of `relative` below the open folder `base` (shown as `shown`), one
// level at a time, each opened or made through the level above without following a link: nothing
// is ever made where a link on the way leads. Each level made is flushed into its parent.
void makeLevels(int base, const fs::path& shown, const fs::path& relative) {
    FileHandle reached;  // the deepest level opened so far; `base` while none
    for (const fs::path& level : levels(relative)) {
        const fs::path part = level.filename();
        const int parent = reached.isOpen() ? reached.fd() : base;
        FileHandle next(openLevel(parent, part));
        int error = next.isOpen() ? 0 : errno;
        if (error == ENOENT) {
            if (FileSystem::sysCalls().mkdirat(parent, part.c_str(), 0755) != 0 && (error = errno) != EEXIST)
                throw Error::posix(error, (shown / level).string());
            if ((error = FileSystem::flushOpenFolder(parent)))
                throw Error::posix(error, (shown / level).parent_path().string());
            next = FileHandle(openLevel(parent, part));
            error = next.isOpen() ? 0 : errno;
        }
        if (error) throw notOpened(error, parent, part, shown / level);
        reached = std::move(next);
    }
}

// What a call that failed with `errnum` says of the folder's drive, as its sentence takes it: a
// drive that answers with input/output errors, or whose mount is left without its driver or device
// (OffloadErrors::saysMountLeftBehind), says so; anything else is nothing, or another folder, there.
int driveAnswer(int errnum) noexcept {
    return errnum == EIO || OffloadErrors::saysMountLeftBehind(errnum) ? errnum : ENOENT;
}

// The error number a folder's opening (`opened`, or -1 with errno set) gives when its mount is left
// behind; 0 for any other answer. The descriptor is closed.
int leftBehindBy(int opened) noexcept {
    const int errnum = errno;
    const FileHandle closing(opened);
    return opened < 0 && OffloadErrors::saysMountLeftBehind(errnum) ? errnum : 0;
}

}  // namespace

HeldFolder::Held HeldFolder::hold(const fs::path& folder, const std::optional<std::string>& recorded, const DiskRoots& roots) {
    Held held;
    held.folder.path_ = folder;
    held.folder.handle_ = FileHandle(FileSystem::openFile(folder.string(), O_RDONLY | O_DIRECTORY));
    if (!held.folder.handle_.isOpen()) {
        held.departure = driveAnswer(errno);
        return held;
    }
    if (!recorded) return held;
    // The identity read through the path, then the path still leading to the folder held: the
    // handle is the recorded folder, not one mounted over or under it in between.
    if (const auto check = OffloadJob::checkFolder(folder, recorded, roots); !check.isOriginal())
        held.departure = check.errnum;
    else if (const int away = held.folder.departure())
        held.departure = away;
    if (held.departure) held.folder.handle_ = FileHandle();
    return held;
}

fs::path HeldFolder::reach() const { return fs::path("/proc/self/fd") / std::to_string(fd()); }

Error HeldFolder::named(const Error& error) const {
    const std::string from = reach().string();
    const std::string to = path_.string();
    const auto rename = [&](std::string text) {
        std::size_t at = text.find(from);
        while (at != std::string::npos) {
            const std::size_t end = at + from.size();
            // "/proc/self/fd/1" is not the start of "/proc/self/fd/12".
            if (end < text.size() && text[end] >= '0' && text[end] <= '9') {
                at = text.find(from, end);
                continue;
            }
            text.replace(at, from.size(), to);
            at = text.find(from, at + to.size());
        }
        return text;
    };
    std::optional<std::string> path;
    if (error.path()) path = rename(*error.path());
    return Error(error.domain(), error.code(), rename(error.message()), std::move(path), error.errnum());
}

bool HeldFolder::stillAtPath() const noexcept { return isOpen() && departure() == 0; }

int HeldFolder::makeFolder(const fs::path& relative) const {
    return FileSystem::sysCalls().mkdirat(fd(), relative.c_str(), 0755) == 0 ? 0 : errno;
}

int HeldFolder::removeFolder(const fs::path& relative) const {
    return FileSystem::sysCalls().unlinkat(fd(), relative.c_str(), AT_REMOVEDIR) == 0 ? 0 : errno;
}

int HeldFolder::removeFile(const fs::path& relative) const {
    return FileSystem::sysCalls().unlinkat(fd(), relative.c_str(), 0) == 0 ? 0 : errno;
}

int HeldFolder::flush() const { return FileSystem::flushOpenFolder(fd()); }

void HeldFolder::makeFolders(const fs::path& relative) const { makeLevels(fd(), path_, relative); }

HeldFolder HeldFolder::below(const fs::path& relative) const {
    HeldFolder folder;
    folder.path_ = path_ / relative;
    int fd = -1;
    do {
        fd = FileSystem::sysCalls().openat(this->fd(), relative.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
    } while (fd < 0 && errno == EINTR);
    folder.handle_ = FileHandle(fd);
    return folder;
}

bool HeldFolder::holds(const fs::path& relative) const {
    struct stat info {};
    if (::fstatat(fd(), relative.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) return true;
    if (errno == ENOENT) return false;
    throw Error::posix(errno, (path_ / relative).string());
}

std::string HeldFolder::readSmallFile(const fs::path& relative, std::size_t limit) const {
    const fs::path shown = path_ / relative;
    int fd = -1;
    do {
        fd = FileSystem::sysCalls().openat(this->fd(), relative.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) throw Error::posix(errno, shown.string());
    FileSystem::Descriptor file{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0) throw Error::posix(errno, shown.string());
    if (!S_ISREG(info.st_mode) || static_cast<std::size_t>(info.st_size) > limit)
        throw Error::failure("Not a small file: " + shown.string() + ".");
    std::string text(static_cast<std::size_t>(info.st_size), '\0');
    std::size_t at = 0;
    while (at < text.size()) {
        const ssize_t n = FileSystem::readSome(fd, text.data() + at, text.size() - at);
        if (n < 0) throw Error::posix(errno, shown.string());
        if (n == 0) break;
        at += static_cast<std::size_t>(n);
    }
    text.resize(at);
    return text;
}

void makeFoldersBelow(const fs::path& root, const fs::path& relative) {
    if (levels(relative).empty()) return;
    // The root is opened, never made: gone, it stays gone.
    const FileHandle base(FileSystem::openFile(root.string(), O_RDONLY | O_DIRECTORY));
    if (!base.isOpen()) throw Error::posix(errno, root.string());
    makeLevels(base.fd(), root, relative);
}

// --- Files written into a held folder ---

int HeldFolder::openFile(const fs::path& relative, int flags, mode_t mode) const {
    for (;;) {
        const int opened = FileSystem::sysCalls().openat(fd(), relative.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
        if (opened >= 0 || errno != EINTR) return opened;
    }
}

int HeldFolder::renameReplacing(const fs::path& from, const fs::path& to) const {
    return FileSystem::sysCalls().renameat(fd(), from.c_str(), fd(), to.c_str()) == 0 ? 0 : errno;
}

int HeldFolder::departure() const noexcept {
    // The file number alone is not the folder: another file system may show the same one.
    struct stat held {}, now {};
    const FileSystem::SysCalls& calls = FileSystem::sysCalls();
    if (calls.fstat(fd(), &held) != 0 || calls.stat(path_.c_str(), &now) != 0) return driveAnswer(errno);
    return held.st_dev == now.st_dev && held.st_ino == now.st_ino ? 0 : ENOENT;
}

int HeldFolder::leftBehindOf(int folder) noexcept {
    int opened = -1;
    do {
        opened = FileSystem::sysCalls().openat(folder, ".", O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC, 0);
    } while (opened < 0 && errno == EINTR);
    return leftBehindBy(opened);
}

int HeldFolder::leftBehind() const noexcept { return isOpen() ? leftBehindOf(fd()) : 0; }

int HeldFolder::leftBehindAt(const fs::path& folder) noexcept {
    // Looked up first, as the other checks look a folder up; then opened through what was found.
    const FileHandle found(FileSystem::openFile(folder.string(), O_PATH | O_DIRECTORY));
    if (!found.isOpen()) return leftBehindBy(-1);
    return leftBehindOf(found.fd());
}

}  // namespace orvane::OffloadEngine
