#pragma once

#include "platform/fs/FileSystem.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>
#include <string_view>

namespace orvane::testing {

// Swaps the system-call table for one test and restores the kernel's calls afterwards.
class ScopedSysCalls {
public:
    ScopedSysCalls() = default;
    ~ScopedSysCalls() { FileSystem::sysCalls() = FileSystem::defaultSysCalls(); }
    ScopedSysCalls(const ScopedSysCalls&) = delete;
    ScopedSysCalls& operator=(const ScopedSysCalls&) = delete;

    FileSystem::SysCalls* operator->() const noexcept { return &FileSystem::sysCalls(); }
};

// A file system with neither a no-replace rename nor hard links, as exFAT through FUSE answers.
inline void withoutNoReplaceRenameOrHardLinks(FileSystem::SysCalls& calls) {
    calls.renameNoReplace = [](const char*, const char*) {
        errno = EINVAL;
        return -1;
    };
    calls.link = [](const char*, const char*) {
        errno = EPERM;
        return -1;
    };
}

// A path a call of the table is given, with the folder held open that it goes through
// ("/proc/self/fd/<n>/…", HeldFolder::reach) spelled as the path that folder lies at now.
inline std::string seenPath(std::string_view path) {
    constexpr std::string_view held = "/proc/self/fd/";
    if (!path.starts_with(held)) return std::string(path);
    const std::size_t end = path.find('/', held.size());
    const std::string link(path.substr(0, end));
    char target[PATH_MAX];
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    if (n <= 0) return std::string(path);
    return std::string(target, static_cast<std::size_t>(n)) +
           std::string(end == std::string_view::npos ? std::string_view() : path.substr(end));
}

}  // namespace orvane::testing
