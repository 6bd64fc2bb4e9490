#pragma once

#include "support/ProgramOutput.h"
#include "support/TempFolder.h"

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace orvane::testing {

// The mount namespace the process started in, held open so that a test can start a process there
// as another program on the machine would be; -1 when the process could not get one of its own.
inline int startingMountNamespace = -1;

// The drives a test mounts live in a mount namespace of the process's own, made before any thread
// exists (a namespace is a thread's, and the copies run on other threads). A namespace that any
// other process makes from the machine's holds a copy of every mount there: a copy of a drive
// keeps its superblock alive after the drive is let go, and the next FUSE mount of the same
// device is given that superblock, dead with its driver. Mounts made here are never copied so.
// Without the right to, the process stays where it is and nothing it mounts differs.
inline bool keepMountsApart() noexcept {
    if (::geteuid() != 0) return false;
    const int before = ::open("/proc/self/ns/mnt", O_RDONLY | O_CLOEXEC);
    if (before < 0) return false;
    // Mounts of the machine's still reach this namespace; none of its own goes back.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_SLAVE, nullptr) != 0) {
        ::close(before);
        return false;
    }
    startingMountNamespace = before;
    return true;
}
inline const bool mountsKeptApart = keepMountsApart();

// A real file system on an image in a temporary folder, on a loop device, mounted as the desktop
// mounts a user's drive: exFAT through its FUSE driver (the kernel here has no exFAT module) and
// NTFS through ntfs-3g, both FUSE mounts of a block device ("fuseblk"), NTFS with or without
// `windows_names` (or through lowntfs-3g with `ignore_case`); ext4 by the kernel. Unmounted and
// detached on every path. Without root, /dev/fuse, loop devices or a tool, nothing is mounted and
// `unavailable()` says why, for GTEST_SKIP.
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

    struct Options {
        std::int64_t megabytes = 64;
        bool windowsNames = false;  // NTFS: refuse the names Windows forbids, as the desktop mounts it
        bool ignoreCase = false;    // NTFS: through lowntfs-3g, taking names that differ only in case for one
    };

    explicit RealDrive(Format format, Options options) : format_(format), options_(options) {
        why_ = mount();
        if (why_) release();
    }
    explicit RealDrive(Format format, std::int64_t megabytes = 64) : RealDrive(format, Options{.megabytes = megabytes}) {}
    ~RealDrive() { release(); }
    RealDrive(const RealDrive&) = delete;
    RealDrive& operator=(const RealDrive&) = delete;

    // Why no drive could be mounted here; nothing once it is.
    const std::optional<std::string>& unavailable() const noexcept { return why_; }
    // The drive's root.
    const std::filesystem::path& root() const noexcept { return root_; }
    // The loop device the drive is on now, "/dev/loopN".
    const std::string& device() const noexcept { return loop_; }

    // Pulled while in use and plugged in again: unmounted, attached as another device and mounted
    // at the same path, as a USB drive comes back as another /dev/sdX. False, with the drive left
    // unmounted, when a step fails.
    bool replug() {
        if (!mounted_) return false;
        if (::umount2(root_.c_str(), 0) != 0) return false;
        mounted_ = false;
        const std::string before = loop_;
        const auto losetup = tool("losetup");
        // The new device is attached while the old one still holds its number, so it gets another.
        if (!losetup || attachLoop(*losetup)) return false;
        detach(*losetup, before);
        return mountDevice() == 0 && (mounted_ = isMountPoint(root_));
    }
    // Unmounted and mounted again with other options (NTFS with or without windows_names), as
    // another machine would mount it. False, with the drive left unmounted, when a step fails.
    bool remount(Options options) {
        if (!mounted_ || ::umount2(root_.c_str(), 0) != 0) return false;
        mounted_ = false;
        options_ = options;
        // A FUSE driver may still hold the device for a moment after its unmount.
        for (int tries = 0; tries < 50; ++tries) {
            if (mountDevice() == 0 && (mounted_ = isMountPoint(root_))) return true;
            ::usleep(100'000);
        }
        return false;
    }

    // The drive's FUSE driver killed while its mount stays, as when the driver crashes: every call
    // on the mount then answers "Transport endpoint is not connected" (ENOTCONN) until it is
    // unmounted. False for a drive the kernel mounts, or when no driver serves it.
    bool killDriver() {
        if (!killOnly()) return false;
        // The kernel cuts the connection once the dying driver's files are closed.
        for (int tries = 0; tries < 500; ++tries) {
            struct stat info {};
            if (::stat(root_.c_str(), &info) != 0 && errno == ENOTCONN) return true;
            ::usleep(10'000);
        }
        return false;
    }

    // The driver killed as a crash just before the next step would meet it: `lookedAt` on the drive
    // looked up first, as a run looks at its destination, and no waiting beyond the moment opening
    // the root fails. For about a second the kernel still answers look-ups of what was looked at
    // lately from its cache (exFAT), while opening answers ENOTCONN. False when no driver serves it.
    bool killDriverAtOnce(const std::filesystem::path& lookedAt) {
        struct stat info {};
        if (::stat(lookedAt.c_str(), &info) != 0 || !killOnly()) return false;
        for (int tries = 0; tries < 5000; ++tries) {
            const int opened = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (opened >= 0) ::close(opened);
            if (opened < 0 && errno == ENOTCONN) return true;
            ::usleep(1'000);
        }
        return false;
    }

    // The mount a dead driver left let go (lazily, as a desktop does with a busy one) and the drive
    // mounted anew at the same path, on the same device. False, with the drive left unmounted, when
    // a step fails.
    bool mountAgain() {
        if (!mounted_) return false;
        if (::umount2(root_.c_str(), MNT_DETACH) != 0) return false;
        mounted_ = false;
        return mountDevice() == 0 && (mounted_ = isMountPoint(root_));
    }

    // Whether a dead or live mount of this drive is still at its root: a mount whose driver died
    // answers no stat, so the mount table is read.
    bool anythingMountedAtRoot() const {
        std::ifstream table("/proc/self/mountinfo");
        for (std::string line; std::getline(table, line);) {
            std::istringstream fields(line);
            std::string id, parent, device, within, point;
            fields >> id >> parent >> device >> within >> point;
            if (point == escapedForMountTable(root_.string())) return true;
        }
        return false;
    }

private:
    Format format_;
    Options options_;
    std::vector<std::string> tools_;
    TempFolder work_;
    std::filesystem::path image_ = work_ / "drive.img";
    std::filesystem::path root_ = work_ / "drive";
    std::string loop_;  // the loop device attached, to detach
    std::vector<std::string> attached_;  // devices attached before it, detached (again) at the end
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

    // SIGKILL to the mount's driver, without waiting for its end.
    bool killOnly() const {
        if (!mounted_ || format_ == Format::ext4) return false;
        const auto pid = driverOf();
        return pid && ::kill(*pid, SIGKILL) == 0;
    }

    // The process serving the mount: the driver whose command line names both the device and the
    // mount point (it runs on as a daemon, not as the child the mount started).
    std::optional<pid_t> driverOf() const {
        std::error_code failed;
        for (const auto& entry : std::filesystem::directory_iterator("/proc", failed)) {
            const std::string name = entry.path().filename().string();
            if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
            std::ifstream file(entry.path() / "cmdline", std::ios::binary);
            std::vector<std::string> args;
            for (std::string arg; std::getline(file, arg, '\0');) args.push_back(arg);
            const auto names = [&](const std::string& wanted) {
                return std::find(args.begin(), args.end(), wanted) != args.end();
            };
            if (names(loop_) && names(root_.string())) return static_cast<pid_t>(std::stol(name));
        }
        return std::nullopt;
    }

    // Runs the tools by argument list; the reason for skipping when something is missing or fails.
    std::optional<std::string> mount() {
        const std::string what = std::string(nameOf(format_)) + " drive";
        if (::geteuid() != 0) return "mounting an " + what + " needs root";
        std::vector<std::string> needed;
        switch (format_) {
            case Format::exfat: needed = {"mkfs.exfat", "losetup", "mount.exfat-fuse"}; break;
            case Format::ntfs: needed = {"mkfs.ntfs", "losetup", options_.ignoreCase ? "lowntfs-3g" : "ntfs-3g"}; break;
            case Format::ext4: needed = {"mkfs.ext4", "losetup"}; break;
        }
        for (const auto& name : needed) {
            const auto found = tool(name);
            if (!found) return name + " is not installed (scripts/install-deps installs it)";
            tools_.push_back(*found);
        }
        if (!std::filesystem::exists("/dev/loop-control")) return "there are no loop devices (/dev/loop-control) for an " + what;
        if (format_ != Format::ext4 && !std::filesystem::exists("/dev/fuse"))
            return "there is no /dev/fuse for an " + what;

        {
            std::ofstream image(image_, std::ios::binary);
        }
        std::error_code failed;
        std::filesystem::resize_file(image_, static_cast<std::uintmax_t>(options_.megabytes) << 20, failed);
        std::filesystem::create_directories(root_, failed);
        if (failed) return "the image of an " + what + " cannot be made: " + failed.message();
        std::vector<std::string> make;
        switch (format_) {
            case Format::exfat: make = {tools_[0], image_.string()}; break;
            case Format::ntfs: make = {tools_[0], "-F", "-Q", image_.string()}; break;
            case Format::ext4: make = {tools_[0], "-q", "-F", image_.string()}; break;
        }
        if (const int status = runQuietly(make); status != 0)
            return tools_[0] + " failed (" + std::to_string(status) + ")";
        // mkfs.ntfs draws its serial from the clock's second: two drives made in one second would
        // share a UUID, which a DIT's drives never do.
        if (format_ == Format::ntfs) {
            const auto label = tool("ntfslabel");
            if (!label || runQuietly({*label, "--new-serial", image_.string()}) != 0)
                return "ntfslabel cannot give the NTFS drive a serial of its own";
        }
        if (const auto why = attachLoop(tools_[1])) return why;
        const int status = mountDevice();
        mounted_ = isMountPoint(root_);
        if (status != 0 || !mounted_) return "the " + what + " cannot be mounted (" + std::to_string(status) + ")";
        return std::nullopt;
    }

    int mountDevice() {
        switch (format_) {
            case Format::exfat: return runQuietly({tools_[2], loop_, root_.string()});
            case Format::ntfs: {
                std::string options;
                if (options_.windowsNames) options = "windows_names";
                if (options_.ignoreCase) options += (options.empty() ? "" : ",") + std::string("ignore_case");
                if (!options.empty()) return runQuietly({tools_[2], "-o", options, loop_, root_.string()});
                return runQuietly({tools_[2], loop_, root_.string()});
            }
            case Format::ext4: return ::mount(loop_.c_str(), root_.c_str(), "ext4", 0, nullptr) == 0 ? 0 : errno;
        }
        return -1;
    }

    std::optional<std::string> attachLoop(const std::string& losetup) {
        int status = -1;
        std::string device = runProgram({losetup, "--find", "--show", image_.string()}, &status);
        while (!device.empty() && (device.back() == '\n' || device.back() == ' ')) device.pop_back();
        if (status != 0 || !device.starts_with("/dev/loop")) return "no loop device could be attached";
        if (!loop_.empty()) attached_.push_back(loop_);
        loop_ = device;
        return std::nullopt;
    }

    // A device detached is never detached again: its number may serve another drive by then.
    void detach(const std::string& losetup, const std::string& device) {
        if (runQuietly({losetup, "-d", device}) == 0) std::erase(attached_, device);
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

    // The mount table writes a space, tab, newline and backslash in a path as octal escapes.
    static std::string escapedForMountTable(const std::string& path) {
        std::string escaped;
        for (const char c : path) {
            if (c == ' ' || c == '\t' || c == '\n' || c == '\\') {
                const auto code = static_cast<unsigned char>(c);
                escaped += '\\';
                escaped += static_cast<char>('0' + (code >> 6));
                escaped += static_cast<char>('0' + ((code >> 3) & 7));
                escaped += static_cast<char>('0' + (code & 7));
            } else {
                escaped += c;
            }
        }
        return escaped;
    }

    void release() noexcept {
        // Every mount at the root goes: the drive's, one the tool made though it was not seen in
        // time, and one whose driver died, which a failed step leaves there unseen by stat.
        mounted_ = false;
        for (int left = 8; left > 0 && anythingMountedAtRoot(); --left) {
            // A FUSE driver ends once its mount is gone; one still busy is let go lazily.
            if (::umount2(root_.c_str(), 0) != 0 && ::umount2(root_.c_str(), MNT_DETACH) != 0) break;
        }
        // Detached once the driver lets go of it, should it still hold it: every device the drive
        // was ever attached to, the ones a replug left behind included.
        attached_.push_back(loop_);
        loop_.clear();
        if (const auto losetup = tool("losetup"))
            for (const auto& device : attached_)
                if (!device.empty()) (void)runQuietly({*losetup, "-d", device});
        attached_.clear();
    }

    // Another drive of the same kind in its place.
public:
    // Unplugged, and another drive of the same kind plugged in and mounted at its path: a file
    // system of its own (another UUID) on another loop device, made the first time. Called again,
    // the other is unplugged and its own comes back in its place as another device. False, with
    // nothing mounted, when a step fails; either drive is let go with the rest.
    bool swapWithAnother() {
        const auto losetup = tool("losetup");
        if (!losetup || !mounted_ || ::umount2(root_.c_str(), 0) != 0) return false;
        mounted_ = false;
        detach(*losetup, loop_);
        loop_.clear();
        if (!anotherMade_) {
            {
                std::ofstream image(anotherImage_, std::ios::binary);
            }
            std::error_code failed;
            std::filesystem::resize_file(anotherImage_, static_cast<std::uintmax_t>(options_.megabytes) << 20, failed);
            if (failed) return false;
            std::vector<std::string> make{tools_[0]};
            switch (format_) {
                case Format::exfat: break;
                case Format::ntfs: make.insert(make.end(), {"-F", "-Q"}); break;
                case Format::ext4: make.insert(make.end(), {"-q", "-F"}); break;
            }
            make.push_back(anotherImage_.string());
            if (runQuietly(make) != 0) return false;
            // mkfs.ntfs draws its serial from the clock's second: made in the same second, the
            // other would carry the same UUID.
            if (format_ == Format::ntfs) {
                const auto label = tool("ntfslabel");
                if (!label || runQuietly({*label, "--new-serial=0D0000000000A001", anotherImage_.string()}) != 0)
                    return false;
            }
            anotherMade_ = true;
        }
        std::swap(image_, anotherImage_);
        if (attachLoop(*losetup)) return false;
        return mountDevice() == 0 && (mounted_ = isMountPoint(root_));
    }

private:
    std::filesystem::path anotherImage_ = work_ / "another.img";
    bool anotherMade_ = false;
};

}  // namespace orvane::testing
