/*
 * Removes a path depth first. lstat decides whether it is a folder to empty first or anything else
 * to unlink, so a link to a folder is removed as a link and its target is left untouched.
 */
#include "platform/fs/RemoveTree.h"

#include "platform/core/Error.h"
#include "platform/fs/FileSystem.h"

#include <sys/stat.h>

#include <cerrno>
#include <vector>

namespace orvane::FileSystem {

namespace fs = std::filesystem;

void removeTree(const fs::path& folder) {
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0) {
        const int error = errno;
        if (error == ENOENT) return;
        throw Error::posix(error, folder.string());
    }
    if (S_ISDIR(info.st_mode)) {
        std::vector<fs::path> items;
        std::error_code failure;
        // All names are gathered before any is removed, so the removals cannot disturb the
        // iteration.
        for (fs::directory_iterator it(folder, failure), end; !failure && it != end; it.increment(failure))
            items.push_back(it->path());
        if (failure) throw Error::posix(failure.value(), folder.string());
        for (const auto& item : items) removeTree(item);
        // ENOENT is accepted here, so an item that another process removed meanwhile counts as
        // done.
        if (const int error = removeFolder(folder.string()); error != 0 && error != ENOENT)
            throw Error::posix(error, folder.string());
        return;
    }
    if (const int error = removeFile(folder.string()); error != 0 && error != ENOENT)
        throw Error::posix(error, folder.string());
}

}  // namespace orvane::FileSystem
