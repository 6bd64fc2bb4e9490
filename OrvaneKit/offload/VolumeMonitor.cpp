/*
 * Keeps the mounted volumes sorted on the UI thread. refresh runs the scan through the background
 * runner and posts the sorted result back to publish, which tells observers and then stores the
 * list. A mount-table watcher, when one is set, posts a refresh for each change. Refreshes that
 * arrive during a scan fold into one follow-up scan, and background work holds self_ only weakly,
 * so results that arrive late are dropped.
 */
#include "offload/VolumeMonitor.h"

#include "platform/concurrency/UiDispatcher.h"
#include "platform/core/Unicode.h"
#include "platform/dbus/VolumeEjector.h"
#include "platform/disks/MountWatcher.h"

#include <algorithm>
#include <thread>

namespace orvane {

namespace {

void runOnNewThread(std::function<void()> work) { std::thread(std::move(work)).detach(); }

// Posts `work` to the UI thread, to run only if the monitor still exists by then.
void postIfAlive(UiDispatcher& dispatcher, std::weak_ptr<VolumeMonitor*> self,
                 std::function<void(VolumeMonitor&)> work) {
    dispatcher.post([self = std::move(self), work = std::move(work)] {
        // The lock happens when the posted function runs on the UI thread, where the destructor
        // also resets self_, so the monitor cannot vanish mid-call.
        if (auto alive = self.lock()) work(**alive);
    });
}

}  // namespace

VolumeMonitor::VolumeMonitor(Options options)
    : options_(std::move(options)), self_(std::make_shared<VolumeMonitor*>(this)) {
    // Only an unset runner is replaced; a supplied one is used as given.
    if (!options_.runInBackground) options_.runInBackground = runOnNewThread;
    // Watch first: a mount made between the first scan and the watcher's first look is not lost.
    if (options_.watchedMountTable) {
        std::weak_ptr<VolumeMonitor*> weak = self_;
        std::shared_ptr<UiDispatcher> dispatcher = options_.dispatcher;
        watcher_ = std::make_unique<MountWatcher>(MountWatcher::Options{
            .mountInfo = *options_.watchedMountTable,
            .recheck = options_.recheckInterval,
            .changed = [weak, dispatcher] { postIfAlive(*dispatcher, weak, [](VolumeMonitor& m) { m.refresh(); }); },
        });
    }
    // Until this first scan publishes, volumes() is empty and isScanning() is true.
    refresh();
}

VolumeMonitor::~VolumeMonitor() {
    watcher_.reset();
    // Expires every weak reference held by queued posts and running scans, so their results are
    // discarded.
    self_.reset();
}

void VolumeMonitor::refresh() {
    // E.g. three refreshes during one scan set this flag three times and yield exactly one more
    // scan.
    if (scanning_) {
        scanRequested_ = true;
        return;
    }
    scanning_ = true;
    options_.runInBackground([scan = options_.scan, dispatcher = options_.dispatcher,
                              weak = std::weak_ptr<VolumeMonitor*>(self_)] {
        // Runs off the UI thread and touches only the captured copies, never the monitor; the
        // shared_ptr lets copies of the posted function share one list.
        auto list = std::make_shared<std::vector<MountedVolume>>(sorted(scan()));
        postIfAlive(*dispatcher, weak, [list](VolumeMonitor& m) { m.publish(std::move(*list)); });
    });
}

void VolumeMonitor::publish(std::vector<MountedVolume> volumes) {
    // Copy first: an observer may remove itself while being told.
    const auto observers = observers_;
    // Observers run before volumes_ changes, so volumes() still shows them the old list.
    for (const auto& [token, observer] : observers) observer();
    volumes_ = std::move(volumes);
    scanning_ = false;
    if (scanRequested_) {
        scanRequested_ = false;
        // scanning_ is already false, so this starts a real scan instead of setting the flag
        // again.
        refresh();
    }
}

void VolumeMonitor::eject(const MountedVolume& volume) {
    options_.runInBackground([ejector = options_.ejector, mountPoint = volume.url, dispatcher = options_.dispatcher,
                              weak = std::weak_ptr<VolumeMonitor*>(self_)] {
        try {
            if (ejector) ejector->eject(mountPoint);
        } catch (const std::exception&) {
            // Silent by design: the rescan shows that the volume is still mounted.
        }
        // Posted whether or not the eject succeeded.
        postIfAlive(*dispatcher, weak, [](VolumeMonitor& m) { m.refresh(); });
    });
}

std::vector<MountedVolume> VolumeMonitor::cameraCards() const {
    std::vector<MountedVolume> out;
    std::copy_if(volumes_.begin(), volumes_.end(), std::back_inserter(out),
                 [](const MountedVolume& v) { return v.looksLikeCameraCard(); });
    return out;
}

std::vector<MountedVolume> VolumeMonitor::externalDrives() const {
    std::vector<MountedVolume> out;
    std::copy_if(volumes_.begin(), volumes_.end(), std::back_inserter(out),
                 [](const MountedVolume& v) { return v.isWritableDestination(); });
    return out;
}

int VolumeMonitor::addObserver(std::function<void()> volumesWillChange) {
    const int token = nextObserver_++;
    observers_.emplace(token, std::move(volumesWillChange));
    return token;
}

void VolumeMonitor::removeObserver(int token) { observers_.erase(token); }

bool VolumeMonitor::inVolumeOrder(const MountedVolume& a, const MountedVolume& b) {
    if (a.looksLikeCameraCard() != b.looksLikeCameraCard()) return a.looksLikeCameraCard();
    if (a.isExternal() != b.isExternal()) return a.isExternal();
    return Unicode::localizedCaseInsensitiveCompare(a.name, b.name) < 0;
}

std::vector<MountedVolume> VolumeMonitor::sorted(std::vector<MountedVolume> volumes) {
    std::stable_sort(volumes.begin(), volumes.end(), inVolumeOrder);
    return volumes;
}

}  // namespace orvane
