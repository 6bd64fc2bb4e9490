/*
 * Makes three ext4 image files on loop devices and mounts them under a /tmp folder named after
 * this process. Trials can then unmount, swap or restore the drives. `restore` puts each drive
 * back at its mount point, and `release` unmounts, detaches and removes everything.
 * `releaseAbandoned` does the same for the folders of sweeps whose process has died. Shell
 * commands run through `shell`, which keeps stop signals working, and mount state is read from the
 * kernel's mount table on each query.
 */
#include "LoopDrives.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orvane::drivesweep {

namespace fs = std::filesystem;

namespace {

// A volatile sig_atomic_t is the object type a signal handler may set and ordinary code may read.
volatile std::sig_atomic_t stopSignal = 0;

// Only noted here: the drives are let go in the ordinary course, once the trial in hand is over.
void onStopSignal(int signal) { stopSignal = signal; }

// A loop device's name as losetup prints it, without the line end.
std::string capture(const std::string& command) {
    // A pipe that fails to open gives an empty string, which the constructor then rejects as not
    // being a loop device.
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
        ::pclose(pipe);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

struct Mount {
    std::string device;  // major:minor
    std::string point;
};

// The kernel's mount table, with the octal escapes of spaces left as they are: the sweep's own
// paths hold none.
std::vector<Mount> mounts() {
    // In /proc/self/mountinfo the third field is the device's major:minor and the fifth is the
    // mount point.
    std::vector<Mount> found;
    std::ifstream table("/proc/self/mountinfo");
    std::string line;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string id, parent, device, root, point;
        fields >> id >> parent >> device >> root >> point;
        found.push_back({device, point});
    }
    return found;
}

// An empty result when the node cannot be stat'ed never equals a mount's device, so inPlace then
// reports false.
std::string numbersOf(const std::string& device) {
    struct stat info {};
    if (::stat(device.c_str(), &info) != 0) return {};
    return std::to_string(major(info.st_rdev)) + ":" + std::to_string(minor(info.st_rdev));
}

}  // namespace

void watchStopSignals() {
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no restart: a parent waiting for its parts hears of it at once
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal, &action, nullptr);
}

int stopRequested() noexcept { return stopSignal; }

// Not std::system: it ignores SIGINT while the command runs, and a stop asked then would be lost.
int shell(const std::string& command) {
    // posix_spawn with /bin/sh -c keeps shell syntax such as pipes and redirections in the
    // commands.
    const char* args[] = {"/bin/sh", "-c", command.c_str(), nullptr};
    pid_t child = 0;
    if (::posix_spawn(&child, "/bin/sh", nullptr, nullptr, const_cast<char* const*>(args), environ) != 0) return -1;
    int status = 0;
    // Stop signals are installed without restart, so waitpid can fail with EINTR. It is retried so
    // the command's status is not lost.
    while (::waitpid(child, &status, 0) < 0)
        if (errno != EINTR) return -1;
    // A command killed by a signal counts as a failure (-1), like a failed spawn.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void mustRun(const std::string& command) {
    if (shell(command) != 0) throw std::runtime_error("Command failed: " + command);
}

void LoopDrives::releaseAbandoned() {
    const std::string prefix = "orvane-drivesweep-";
    std::error_code ignored;
    for (const auto& item : fs::directory_iterator("/tmp", ignored)) {
        const std::string name = item.path().filename().string();
        if (!name.starts_with(prefix) || !item.is_directory(ignored)) continue;
        // The folder names the sweep that made it; one still alive keeps its drives.
        const std::string rest = name.substr(prefix.size());
        // The rest must begin with digits and then '-': "4242-ab12Cd" gives owner 4242. A name
        // with no digits or no dash is skipped.
        const std::size_t digits = rest.find_first_not_of("0123456789");
        if (digits == 0 || digits == std::string::npos || rest[digits] != '-') continue;
        const pid_t owner = static_cast<pid_t>(std::stol(rest.substr(0, digits)));
        // The folder is cleaned only when no such process exists (ESRCH). A live owner, or one
        // this process may not signal, keeps its folder.
        if (::kill(owner, 0) == 0 || errno != ESRCH) continue;
        const std::string folder = item.path().string() + "/";
        // Up to eight rounds, since a lazy unmount of one mount can leave another, stacked at the
        // same point, still to go.
        for (int round = 0; round < 8; ++round) {
            bool any = false;
            for (const auto& mount : mounts())
                if (mount.point.starts_with(folder)) {
                    any = true;
                    (void)shell("umount -l " + mount.point + " 2>/dev/null");
                }
            if (!any) break;
        }
        // Detaches every loop device that losetup -j reports as backed by each image file.
        for (const auto& image : fs::directory_iterator(item.path(), ignored))
            if (image.path().extension() == ".img")
                (void)shell("losetup -j " + image.path().string() +
                            " | cut -d: -f1 | xargs -r -n1 losetup -d 2>/dev/null");
        bool mounted = false;
        for (const auto& mount : mounts()) mounted |= mount.point.starts_with(folder);
        // The folder goes only when nothing is still mounted under it, so no drive's content is
        // deleted through a live mount.
        if (!mounted) fs::remove_all(item.path(), ignored);
    }
}

LoopDrives::LoopDrives() {
    // The pid in the name lets releaseAbandoned tell whether the sweep that made the folder is
    // still alive.
    std::string pattern = "/tmp/orvane-drivesweep-" + std::to_string(::getpid()) + "-XXXXXX";
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed in /tmp");
    work_ = pattern;
    try {
        for (const char* name : {"primary", "backup", "lookalike"}) {
            LoopDrive drive{.name = name, .image = work_ / (std::string(name) + ".img"), .device = {},
                            .mountPoint = work_ / "mnt" / name};
            mustRun("truncate -s 48M " + drive.image.string());
            // The "lookalike" drive gets the filesystem label "primary", so it carries the same
            // label as the real primary drive.
            mustRun("mkfs.ext4 -q -F -L " + std::string(name == std::string("lookalike") ? "primary" : name) + " " +
                    drive.image.string() + " >/dev/null 2>&1");
            drive.device = capture("losetup --find --show " + drive.image.string());
            // losetup must print a /dev/loop path; empty or other output means no device was set
            // up.
            if (drive.device.rfind("/dev/loop", 0) != 0) throw std::runtime_error("No loop device for " + drive.image.string());
            // The drive is recorded before it is mounted, so release() in the catch also detaches
            // a device whose mount failed.
            drives_.push_back(drive);
            fs::create_directories(drive.mountPoint);
            attach(drive, drive.mountPoint);
        }
    } catch (...) {
        // The destructor does not run for a constructor that throws, so the drives made so far are
        // let go here before rethrowing.
        release();
        throw;
    }
}

LoopDrives::~LoopDrives() { release(); }

bool LoopDrives::isMounted(const fs::path& mountPoint) {
    for (const auto& mount : mounts())
        if (mount.point == mountPoint.string()) return true;
    return false;
}

void LoopDrives::detach(const fs::path& mountPoint) {
    // At most eight lazy unmounts, each retried only while the mount table still lists the point.
    for (int tries = 0; tries < 8 && isMounted(mountPoint); ++tries)
        (void)shell("umount -l " + mountPoint.string() + " 2>/dev/null");
}

void LoopDrives::attach(const LoopDrive& drive, const fs::path& mountPoint) {
    mustRun("mount -t ext4 " + drive.device + " " + mountPoint.string());
}

bool LoopDrives::inPlace(const LoopDrive& drive) {
    int count = 0;
    bool itsOwn = false;
    for (const auto& mount : mounts())
        if (mount.point == drive.mountPoint.string()) {
            ++count;
            itsOwn = mount.device == numbersOf(drive.device);
        }
    // Exactly one mount must sit at the point, and it must be this drive's own device. Two stacked
    // mounts, or a different device there, count as not in place.
    return count == 1 && itsOwn;
}

void LoopDrives::restore() const {
    for (const auto& drive : drives_) {
        if (inPlace(drive)) continue;
        detach(drive.mountPoint);
        // Whatever a trial made on the system disk under the bare mount point goes with it.
        std::error_code ignored;
        // Once unmounted, the mount point is a plain folder on the system disk, and it is emptied
        // before the drive is mounted over it again.
        for (const auto& item : fs::directory_iterator(drive.mountPoint, ignored)) fs::remove_all(item.path(), ignored);
        attach(drive, drive.mountPoint);
    }
}

void LoopDrives::wipe(const fs::path& mountPoint) {
    std::error_code ignored;
    for (const auto& item : fs::directory_iterator(mountPoint, ignored))
        if (item.path().filename() != "lost+found") fs::remove_all(item.path(), ignored);
}

void LoopDrives::release() noexcept {
    // A second call returns at once, so the destructor after an explicit release does nothing
    // more.
    if (released_) return;
    released_ = true;
    try {
        for (const auto& drive : drives_) detach(drive.mountPoint);
        for (const auto& drive : drives_) (void)shell("losetup -d " + drive.device + " 2>/dev/null");
        // Only once nothing is mounted below it, so that no drive's content goes with it.
        bool anyMounted = false;
        // Checks for any mount whose path starts with the work folder, not only the three mount
        // points.
        for (const auto& mount : mounts()) anyMounted |= mount.point.rfind(work_.string(), 0) == 0;
        if (!anyMounted) {
            std::error_code ignored;
            fs::remove_all(work_, ignored);
        }
    } catch (...) {
    }
}

}  // namespace orvane::drivesweep
