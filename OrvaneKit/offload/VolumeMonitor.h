#pragma once

#include "offload/MountedVolume.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace orvane {

class MountWatcher;
class UiDispatcher;
class VolumeEjector;

// The mounted volumes, sorted and kept current for the screens. Lives on the UI thread: every
// member is called there. Scans run in the background and publish through the dispatcher.
class VolumeMonitor {
public:
    struct Options {
        std::shared_ptr<UiDispatcher> dispatcher;
        std::function<std::vector<MountedVolume>()> scan = [] { return MountedVolume::mounted(); };
        // Runs a function off the UI thread; by default on a new detached thread.
        std::function<void(std::function<void()>)> runInBackground = nullptr;
        // The caller's (UDisks2 on the system bus in the application); none: nothing can be
        // ejected here and `eject` only rescans.
        std::shared_ptr<VolumeEjector> ejector = nullptr;
        // The mount table whose changes trigger a rescan; none: rescan only on refresh().
        std::optional<std::filesystem::path> watchedMountTable = std::filesystem::path("/proc/self/mountinfo");
        std::chrono::milliseconds recheckInterval = std::chrono::seconds(5);
    };

    explicit VolumeMonitor(Options options);
    ~VolumeMonitor();
    VolumeMonitor(const VolumeMonitor&) = delete;
    VolumeMonitor& operator=(const VolumeMonitor&) = delete;

    void refresh();
    // Unmounts and ejects in the background, then rescans. A failed eject is not reported:
    // the rescan simply shows the volume still there.
    void eject(const MountedVolume& volume);

    const std::vector<MountedVolume>& volumes() const noexcept { return volumes_; }
    std::vector<MountedVolume> cameraCards() const;
    std::vector<MountedVolume> externalDrives() const;
    bool isScanning() const noexcept { return scanning_; }

    // Called on the UI thread just before a new list is stored.
    int addObserver(std::function<void()> volumesWillChange);
    void removeObserver(int token);

    // Camera cards first, then external volumes, then by name; ties keep their order.
    static bool inVolumeOrder(const MountedVolume& a, const MountedVolume& b);
    static std::vector<MountedVolume> sorted(std::vector<MountedVolume> volumes);

private:
    void publish(std::vector<MountedVolume> volumes);

    Options options_;
    std::vector<MountedVolume> volumes_;
    std::map<int, std::function<void()>> observers_;
    int nextObserver_ = 0;
    bool scanning_ = false;
    bool scanRequested_ = false;
    // Background work holds this weakly and drops its result once the monitor is gone.
    std::shared_ptr<VolumeMonitor*> self_;
    std::unique_ptr<MountWatcher> watcher_;
};

}  // namespace orvane
