#pragma once

// Two USB drives and a tmpfs in a fake disk tree, for the tests that unplug and remount them.

#include "support/FakeDiskTree.h"

#include <filesystem>
#include <string>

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

}  // namespace orvane::testing
