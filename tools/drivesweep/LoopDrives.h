#pragma once

// Three small ext4 images on loop devices: the primary, the backup, and a look-alike drive that a
// sweep mounts at a destination's path in place of the real one. Everything mounted or attached is
// let go again on every way out; a stop signal ends the sweep between two trials (watchStopSignals).

#include <filesystem>
#include <string>
#include <vector>

namespace orvane::drivesweep {

// Notes SIGINT, SIGTERM and SIGHUP instead of dying of them, so that whatever is mounted is let go.
void watchStopSignals();
// The stop signal noted, or 0.
int stopRequested() noexcept;

// Runs a shell command; its exit status.
int shell(const std::string& command);
// The same, throwing std::runtime_error when it fails.
void mustRun(const std::string& command);

struct LoopDrive {
    std::string name;
    std::filesystem::path image;
    std::string device;                // /dev/loopN
    std::filesystem::path mountPoint;  // where it is mounted between trials
};

class LoopDrives {
public:
    // Lets go of what sweeps that died without cleaning up (kill -9) left mounted and attached.
    static void releaseAbandoned();

    // Makes the work folder /tmp/orvane-drivesweep-<pid>-XXXXXX, the images and their mounts.
    LoopDrives();
    ~LoopDrives();
    LoopDrives(const LoopDrives&) = delete;
    LoopDrives& operator=(const LoopDrives&) = delete;

    const std::filesystem::path& work() const noexcept { return work_; }
    const LoopDrive& primary() const noexcept { return drives_[0]; }
    const LoopDrive& backup() const noexcept { return drives_[1]; }
    const LoopDrive& lookAlike() const noexcept { return drives_[2]; }

    // Lazily unmounts whatever is mounted at `mountPoint`, stacked mounts too.
    static void detach(const std::filesystem::path& mountPoint);
    // Mounts a drive's device at `mountPoint`.
    static void attach(const LoopDrive& drive, const std::filesystem::path& mountPoint);
    static bool isMounted(const std::filesystem::path& mountPoint);
    // Whether a drive is mounted at its own mount point, and nothing else there.
    static bool inPlace(const LoopDrive& drive);
    // Every drive back at its own mount point alone, whatever a trial left.
    void restore() const;
    // Empties a mounted drive, keeping lost+found.
    static void wipe(const std::filesystem::path& mountPoint);

    // Lets everything go: mounts, loop devices, the work folder. Safe to call twice.
    void release() noexcept;

private:
    std::filesystem::path work_;
    std::vector<LoopDrive> drives_;
    bool released_ = false;
};

}  // namespace orvane::drivesweep
