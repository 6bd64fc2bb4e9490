/*
 * Decides whether an item is a folder itself, lies inside it, or neither, by device and inode. The
 * item is first resolved to its canonical path, which must exist. Then it and each of its
 * ancestors up to the root are stat'ed in turn and matched against the folder.
 */
#include "platform/fs/FolderRelationship.h"

#include "platform/core/Error.h"

#include <sys/stat.h>

#include <cerrno>

namespace orvane::FileSystem {

namespace {

struct stat statOf(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        const int error = errno;
        throw Error::posix(error, path.string());
    }
    return info;
}

// Both numbers are needed: inode numbers repeat across different file systems.
bool sameItem(const struct stat& a, const struct stat& b) noexcept {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

FolderRelationship relationship(const std::filesystem::path& folder, const std::filesystem::path& item) {
    const struct stat folderInfo = statOf(folder);
    std::error_code failure;
    std::filesystem::path walk = std::filesystem::canonical(item, failure);
    if (failure) throw Error::posix(failure.value(), item.string());
    if (sameItem(folderInfo, statOf(walk))) return FolderRelationship::same;
    // The resolved path has no links or dot components left, so its parents are its real ancestors.
    while (walk.has_relative_path()) {
        walk = walk.parent_path();
        // Example: folder /data and item /data/roll/a.mov. a.mov does not match and /data/roll
        // does not match, but /data does, so the result is contains.
        if (sameItem(folderInfo, statOf(walk))) return FolderRelationship::contains;
    }
    return FolderRelationship::other;
}

}  // namespace orvane::FileSystem
