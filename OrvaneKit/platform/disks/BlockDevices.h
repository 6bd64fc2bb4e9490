#pragma once

#include "platform/disks/DiskRoots.h"
#include "platform/disks/MountTable.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace orvane::BlockDevices {

// What sysfs says about one block device, a partition or a whole disk.
struct Device {
    std::string name;       // kernel name: "sdb1", "dm-0", "mmcblk0p1"
    std::string wholeDisk;  // the disk that holds a partition; the name itself for a whole disk
    bool isWhole = true;
    bool isLoop = false;     // backed by a file: a disk image
    bool isVirtual = false;  // loop, zram, nbd, ram, device-mapper, md: no disk of its own
    bool isRemovable = false;
    bool isInternal = true;
    // The devices without further slaves that a device-mapper or md device (or a partition of
    // one) sits on; empty for a plain disk or partition.
    std::vector<std::string> physicalStores;
};

std::optional<Device> byName(const DiskRoots& roots, const std::string& name);
std::optional<Device> byNumber(const DiskRoots& roots, unsigned major, unsigned minor);

// The block device behind a mount: its device numbers, or for file systems that report anonymous
// numbers (btrfs) the device named as its source. Network and FUSE file systems have none.
std::optional<Device> ofMount(const DiskRoots& roots, const MountTable::Entry& mount);

// A disk information dictionary: text keys, values as in a property list.
using DiskInfo = nlohmann::json;

// The disk information dictionary for a mount point path or a device name, in the keys the
// physical disk rule reads ("DeviceIdentifier", "Whole", "ParentWholeDisk", "VirtualOrPhysical",
// and for device-mapper and md "APFSContainerReference" with "APFSPhysicalStores").
// Nothing when the argument names no mounted volume or known device.
std::optional<DiskInfo> diskInfo(const DiskRoots& roots, const std::string& pathOrName);

}  // namespace orvane::BlockDevices
