#pragma once

// Two USB drives and a tmpfs in a fake disk tree, for the tests that unplug and remount them.

#include "support/FakeDiskTree.h"

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace orvane::testing {

class FakeDrives {
public:
    FakeDrives() {
        const auto sdb = tree.disk("sdb", "pci0000:00/usb1/1-1/host6/target6:0:0/6:0:0:0/block", 8, 16, true);
        tree.partition(sdb, "sdb1", 8, 17);
        tree.uuid("sdb1", "AAAA-0001");
        const auto sdc = tree.disk("sdc", "pci0000:00/usb1/1-2/host7/target7:0:0/7:0:0:0/block", 8, 32, true);
        tree.partition(sdc, "sdc1", 8, 33);
        tree.uuid("sdc1", "BBBB-0002");
    }

    // Mounts drive "A" (sdb1) or "B" (sdc1) at mnt/<folder>, creating the folder if needed.
    std::filesystem::path mount(char drive, const std::string& folder) {
        return drive == 'A' ? tree.mount(folder, 8, 17, "exfat", "/dev/sdb1")
                            : tree.mount(folder, 8, 33, "exfat", "/dev/sdc1");
    }
    std::filesystem::path mountTmpfs(const std::string& folder) { return tree.mount(folder, 0, 55, "tmpfs", "tmpfs"); }

    FakeDiskTree tree;
};

// Folders of the test's own file system, each the mount point of a drive of its own as the disk
// readers see them through roots(): a drive with a volume UUID and file numbers (ext4), so that a
// folder put back there comes back with another identity. Unplugging a drive takes its mount from
// the table: a folder at its path then lies on another disk, as the empty mount point an unplugged
// drive leaves does. What lies outside these folders is on no drive of the table.
class DestinationDrives {
public:
    explicit DestinationDrives(const std::vector<std::filesystem::path>& points) {
        for (const auto& point : points) plug(point);
    }

    DiskRoots roots() const { return tree.roots(); }

    // The drive of `point` (made the first time) mounted there again; `another`: a drive that was
    // never mounted there, a look-alike.
    void plug(const std::filesystem::path& point, bool another = false) {
        const std::string at = std::filesystem::weakly_canonical(point).string();
        if (!drives_.contains(at)) drives_[at] = makeDrive();
        mounted_[at] = another ? makeDrive() : drives_[at];
        rewrite();
    }
    void unplug(const std::filesystem::path& point) {
        mounted_.erase(std::filesystem::weakly_canonical(point).string());
        rewrite();
    }
    // The volume UUID of the drive now mounted at `point`.
    std::string uuidAt(const std::filesystem::path& point) const {
        return uuidOf(mounted_.at(std::filesystem::weakly_canonical(point).string()));
    }

    FakeDiskTree tree;

private:
    static std::string uuidOf(int drive) { return "0D00D00D-0000-4000-8000-" + std::to_string(100000000000 + drive); }

    int makeDrive() {
        const int n = ++count_;
        const auto disk = tree.disk(diskName(n), "pci0000:00/usb2/2-" + std::to_string(n) + "/block", 65, n * 16, true);
        tree.partition(disk, diskName(n) + "p1", 65, n * 16 + 1);
        tree.uuid(diskName(n) + "p1", uuidOf(n));
        return n;
    }
    static std::string diskName(int drive) { return "usbdisk" + std::to_string(drive); }
    void rewrite() {
        tree.clearMounts();
        for (const auto& [at, drive] : mounted_) tree.mountAt(at, 65, drive * 16 + 1, "ext4", "/dev/" + diskName(drive) + "p1");
    }

    std::map<std::string, int> drives_;   // each point's own drive
    std::map<std::string, int> mounted_;  // what is mounted where now
    int count_ = 0;
};

}  // namespace orvane::testing
