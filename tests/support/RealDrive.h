#pragma once

#include "support/ProgramOutput.h"
#include "support/TempFolder.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace orvane::testing {

// A real file system on an image in a temporary folder, mounted as a user's drive would be:
// exFAT on a loop device through its FUSE driver (the kernel here has no exFAT module), NTFS
// through ntfs-3g on the image itself, ext4 on a loop device. Unmounted and detached on every
// path. Without root, /dev/fuse, loop devices or a tool, nothing is mounted and `unavailable()`
// says why, for GTEST_SKIP.
class RealDrive {
public:
    enum class Format { exfat, ntfs, ext4 };

    static const char* nameOf(Format format) noexcept {
        switch (format) {
            case Format::exfat: return "exFAT";
            case Format::ntfs: return "NTFS";
            case Format::ext4: return "ext4";
        }
        return "";
    }

    explicit RealDrive(Format format, std::int64_t megabytes = 64) : format_(format) {
        why_ = mount(megabytes);
        if (why_) release();
    }
    ~RealDrive() { release(); }
    RealDrive(const RealDrive&) = delete;
    RealDrive& operator=(const RealDrive&) = delete;

    // Why no drive could be mounted here; nothing once it is.
    const std::optional<std::string>& unavailable() const noexcept { return why_; }
    // The drive's root.
    const std::filesystem::path& root() const noexcept { return root_; }

private:
    Format format_;
    TempFolder work_;
    std::filesystem::path image_ = work_ / "drive.img";
    std::filesystem::path root_ = work_ / "drive";
    std::string loop_;  // the loop device attached, to detach
    bool mounted_ = false;
    std::optional<std::string> why_;

    // The program's full path, looked up where root finds its tools; nothing when absent.
    static std::optional<std::string> tool(const std::string& name) {
        std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
        path += ":/usr/local/sbin:/usr/sbin:/sbin:/usr/bin:/bin";
        std::istringstream folders(path);
        for (std::string folder; std::getline(folders, folder, ':');) {
            if (folder.empty()) continue;
            const std::string candidate = folder + "/" + name;
            if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        }
        return std::nullopt;
    }

    // Whether something other than the folder above it is mounted at `point`.
    static bool isMountPoint(const std::filesystem::path& point) {
        struct stat here {}, above {};
        return ::stat(point.c_str(), &here) == 0 && ::stat(point.parent_path().c_str(), &above) == 0 &&
               here.st_dev != above.st_dev;
    }

    // Runs the tools by argument list; the reason for skipping when something is missing or fails.
    std::optional<std::string> mount(std::int64_t megabytes) {
        const std::string what = std::string(nameOf(format_)) + " drive";
        if (::geteuid() != 0) return "mounting an " + what + " needs root";
        std::vector<std::string> needed;
        switch (format_) {
            case Format::exfat: needed = {"mkfs.exfat", "losetup", "mount.exfat-fuse"}; break;
            case Format::ntfs: needed = {"mkfs.ntfs", "ntfs-3g"}; break;
            case Format::ext4: needed = {"mkfs.ext4", "losetup"}; break;
        }
        std::vector<std::string> tools;
        for (const auto& name : needed) {
            const auto found = tool(name);
            if (!found) return name + " is not installed (scripts/install-deps installs it)";
            tools.push_back(*found);
        }
        if (format_ != Format::ntfs && !std::filesystem::exists("/dev/loop-control"))
            return "there are no loop devices (/dev/loop-control) for an " + what;
        if (format_ != Format::ext4 && !std::filesystem::exists("/dev/fuse"))
            return "there is no /dev/fuse for an " + what;

        {
            std::ofstream image(image_, std::ios::binary);
        }
        std::error_code failed;
        std::filesystem::resize_file(image_, static_cast<std::uintmax_t>(megabytes) << 20, failed);
        std::filesystem::create_directories(root_, failed);
        if (failed) return "the image of an " + what + " cannot be made: " + failed.message();
        int status = -1;
        switch (format_) {
            case Format::exfat:
                status = runQuietly({tools[0], image_.string()});
                if (status != 0) return "mkfs.exfat failed (" + std::to_string(status) + ")";
                if (const auto why = attachLoop(tools[1])) return why;
                status = runQuietly({tools[2], loop_, root_.string()});
                break;
            case Format::ntfs:
                status = runQuietly({tools[0], "-F", "-Q", image_.string()});
                if (status != 0) return "mkfs.ntfs failed (" + std::to_string(status) + ")";
                status = runQuietly({tools[1], image_.string(), root_.string()});
                break;
            case Format::ext4:
                status = runQuietly({tools[0], "-q", "-F", image_.string()});
                if (status != 0) return "mkfs.ext4 failed (" + std::to_string(status) + ")";
                if (const auto why = attachLoop(tools[1])) return why;
                status = ::mount(loop_.c_str(), root_.c_str(), "ext4", 0, nullptr) == 0 ? 0 : errno;
                break;
        }
        mounted_ = isMountPoint(root_);
        if (status != 0 || !mounted_) return "the " + what + " cannot be mounted (" + std::to_string(status) + ")";
        return std::nullopt;
    }

    std::optional<std::string> attachLoop(const std::string& losetup) {
        int status = -1;
        std::string device = runProgram({losetup, "--find", "--show", image_.string()}, &status);
        while (!device.empty() && (device.back() == '\n' || device.back() == ' ')) device.pop_back();
        if (status != 0 || !device.starts_with("/dev/loop")) return "no loop device could be attached";
        loop_ = device;
        return std::nullopt;
    }

    // Its output kept out of the test's, and never through a pipe: a FUSE driver stays on as a
    // daemon holding whatever it was given, and a pipe would never end.
    static int runQuietly(const std::vector<std::string>& args) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        std::vector<char*> argv;
        for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        pid_t pid = 0;
        const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) return -1;
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0)
            if (errno != EINTR) return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    void release() noexcept {
        if (mounted_) {
            // A FUSE driver ends once its mount is gone; one still busy is let go lazily.
            if (::umount2(root_.c_str(), 0) != 0) (void)::umount2(root_.c_str(), MNT_DETACH);
            mounted_ = false;
        }
        if (!loop_.empty()) {
            // Detached once the driver lets go of it, should it still hold it.
            if (const auto losetup = tool("losetup")) (void)runQuietly({*losetup, "-d", loop_});
            loop_.clear();
        }
    }
};

}  // namespace orvane::testing
