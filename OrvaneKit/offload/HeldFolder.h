#pragma once

#include "platform/core/Error.h"
#include "platform/disks/DiskRoots.h"
#include "platform/fs/FileHandle.h"

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

namespace orvane::OffloadEngine {

// A destination folder opened once and proven to be the one recorded for it. What is made or
// removed through it lands on that very file system, whatever is mounted at its path by then: a
// drive unmounted meanwhile leaves an empty mount point, on another disk, that nothing reaches.
class HeldFolder {
public:
    HeldFolder() = default;

    // Opens `folder` and, with `recorded`, proves it is the folder of that identity
    // (OffloadJob::identity). Returns why not as the error number its drive's sentence takes
    // (ENOENT: nothing or another folder there; EIO: its drive does not answer; ENOTCONN, ENODEV,
    // ENXIO: its mount is left without its driver or device, OffloadErrors::saysMountLeftBehind),
    // or the handle.
    struct Held;
    static Held hold(const std::filesystem::path& folder, const std::optional<std::string>& recorded,
                     const DiskRoots& roots = {});

    const std::filesystem::path& path() const noexcept { return path_; }
    bool isOpen() const noexcept { return handle_.isOpen(); }
    int fd() const noexcept { return handle_.fd(); }
    // A path that leads through the handle, for calls that take paths: what lies below it is
    // found on the held folder's own file system, whatever is mounted at path() meanwhile. Valid
    // while this object lives; never shown to the user.
    std::filesystem::path reach() const;
    // `error` with reach() replaced by path() in its sentence and path: what the user reads.
    Error named(const Error& error) const;
    // Whether path() still leads to the held folder (not to another one mounted or put there).
    bool stillAtPath() const noexcept;
    // Runs `work` on a folder reached through `held`, when there is one: an orvane::Error it throws
    // names the folder by its path, as the user reads it.
    template <class Work>
    static void namingErrors(const HeldFolder* held, Work&& work) {
        try {
            work();
        } catch (const Error& error) {
            if (!held) throw;
            throw held->named(error);
        }
    }

    // Makes every missing level of `relative` below the held folder, each flushed into its parent.
    // Each level is reached through the one above without following a link: a link or a file where
    // a level belongs is refused (ELOOP, ENOTDIR), naming it and the step that clears it
    // (OffloadErrors::standsWhereAFolderBelongs). Throws orvane::Error (errno, the level's path).
    void makeFolders(const std::filesystem::path& relative) const;
    // One mkdir below the held folder: a name that exists is never taken over. 0 or errno.
    [[nodiscard]] int makeFolder(const std::filesystem::path& relative) const;
    // rmdir and unlink below the held folder. 0 or errno.
    [[nodiscard]] int removeFolder(const std::filesystem::path& relative) const;
    [[nodiscard]] int removeFile(const std::filesystem::path& relative) const;
    // A folder below this one, opened through it (no link followed at its last step).
    // Returns the handle, or one that is not open with errno set.
    HeldFolder below(const std::filesystem::path& relative) const;
    // The start of a small regular file below the held folder, at most `limit` bytes; no link
    // followed. Throws orvane::Error (errno, path).
    std::string readSmallFile(const std::filesystem::path& relative, std::size_t limit) const;
    // Whether something of that name is there (ENOENT: false). Throws orvane::Error on other failures.
    bool holds(const std::filesystem::path& relative) const;
    // Flushes the held folder's names. 0 or errno; file systems that cannot sync a folder count as success.
    [[nodiscard]] int flush() const;

    // --- Files written into a held folder ---

    // openat(2) below the held folder, no link followed at the last step, interruptions retried.
    // Returns the descriptor, or -1 with errno set.
    [[nodiscard]] int openFile(const std::filesystem::path& relative, int flags, mode_t mode = 0) const;
    // renameat(2) of one name below the held folder onto another, replacing it. 0 or errno.
    [[nodiscard]] int renameReplacing(const std::filesystem::path& from, const std::filesystem::path& to) const;
    // Why its path no longer leads to the folder held, as the error number its drive's sentence
    // takes (ENOENT: nothing or another folder there; EIO: its drive does not answer; a mount left
    // behind: its own number); 0 while it does.
    int departure() const noexcept;

    // Whether the mount that holds the folder is left without its FUSE driver or its device
    // (OffloadErrors::saysMountLeftBehind): the error number its opening answers, else 0. Asked of
    // the drive itself, as looking the folder up is not: for a moment after a FUSE driver dies, the
    // kernel still answers look-ups from its cache, and a dead mount met in a check outweighs them.
    // 0 for a folder not held.
    int leftBehind() const noexcept;
    // The same for the folder at a path; 0 for any other answer (nothing there included).
    static int leftBehindAt(const std::filesystem::path& folder) noexcept;
    // The same for a folder open, be it only looked up (O_PATH).
    static int leftBehindOf(int folder) noexcept;

private:
    std::filesystem::path path_;
    FileHandle handle_;
};

struct HeldFolder::Held {
    HeldFolder folder;
    int departure = 0;  // 0 when held
};

// Makes every missing level of `relative` below `root`, each flushed, never `root` nor anything
// above it: a root that is gone (its drive unmounted) fails with ENOENT instead of being made
// again on whatever disk holds its path now. No link below the root is followed, as makeFolders.
// Throws orvane::Error (errno, the level's path).
void makeFoldersBelow(const std::filesystem::path& root, const std::filesystem::path& relative);

}  // namespace orvane::OffloadEngine
