/*
 * Mounts a tmpfs at a folder for one object's lifetime, with nosuid and nodev plus the caller's
 * option string; the destructor lazily detaches it only when the mount succeeded.
 */
#pragma once

#include <sys/mount.h>

#include <cerrno>
#include <filesystem>
#include <string>

namespace orvane::testing {

// A small memory file system mounted for the test and unmounted on every exit.
class ScopedTmpfs {
public:
    ScopedTmpfs(const std::filesystem::path& point, const std::string& options) : point_(point) {
        std::filesystem::create_directories(point);
        mounted_ = ::mount("tmpfs", point.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
        // Zero on success; otherwise the errno from the mount, read before any other call.
        error_ = mounted_ ? 0 : errno;
    }
    ~ScopedTmpfs() {
        if (mounted_) ::umount2(point_.c_str(), MNT_DETACH);
    }
    ScopedTmpfs(const ScopedTmpfs&) = delete;
    ScopedTmpfs& operator=(const ScopedTmpfs&) = delete;

    bool mounted() const noexcept { return mounted_; }
    int error() const noexcept { return error_; }

private:
    std::filesystem::path point_;
    bool mounted_ = false;
    int error_ = 0;
};

}  // namespace orvane::testing
