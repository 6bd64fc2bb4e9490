#include "LoopDrives.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orvane::drivesweep {

namespace fs = std::filesystem;

namespace {

LoopDrives* active = nullptr;

void onSignal(int signal) {
    if (active) active->release();
    std::_Exit(128 + signal);
}

// A loop device's name as losetup prints it, without the line end.
std::string capture(const std::string& command) {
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

std::string numbersOf(const std::string& device) {
    struct stat info {};
    if (::stat(device.c_str(), &info) != 0) return {};
    return std::to_string(major(info.st_rdev)) + ":" + std::to_string(minor(info.st_rdev));
}

}  // namespace

int shell(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void mustRun(const std::string& command) {
    if (shell(command) != 0) throw std::runtime_error("Command failed: " + command);
}

LoopDrives::LoopDrives() {
    std::string pattern = "/tmp/orvane-drivesweep-" + std::to_string(::getpid()) + "-XXXXXX";
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed in /tmp");
    work_ = pattern;
    active = this;
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    std::signal(SIGHUP, onSignal);
    try {
        for (const char* name : {"primary", "backup", "lookalike"}) {
            LoopDrive drive{.name = name, .image = work_ / (std::string(name) + ".img"), .device = {},
                            .mountPoint = work_ / "mnt" / name};
            mustRun("truncate -s 48M " + drive.image.string());
            mustRun("mkfs.ext4 -q -F -L " + std::string(name == std::string("lookalike") ? "primary" : name) + " " +
                    drive.image.string() + " >/dev/null 2>&1");
            drive.device = capture("losetup --find --show " + drive.image.string());
            if (drive.device.rfind("/dev/loop", 0) != 0) throw std::runtime_error("No loop device for " + drive.image.string());
            drives_.push_back(drive);
            fs::create_directories(drive.mountPoint);
            attach(drive, drive.mountPoint);
        }
    } catch (...) {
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
    return count == 1 && itsOwn;
}

void LoopDrives::restore() const {
    for (const auto& drive : drives_) {
        if (inPlace(drive)) continue;
        detach(drive.mountPoint);
        // Whatever a trial made on the system disk under the bare mount point goes with it.
        std::error_code ignored;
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
    if (released_) return;
    released_ = true;
    try {
        for (const auto& drive : drives_) detach(drive.mountPoint);
        for (const auto& drive : drives_) (void)shell("losetup -d " + drive.device + " 2>/dev/null");
        // Only once nothing is mounted below it, so that no drive's content goes with it.
        bool anyMounted = false;
        for (const auto& mount : mounts()) anyMounted |= mount.point.rfind(work_.string(), 0) == 0;
        if (!anyMounted) {
            std::error_code ignored;
            fs::remove_all(work_, ignored);
        }
    } catch (...) {
    }
    if (active == this) active = nullptr;
}

}  // namespace orvane::drivesweep
