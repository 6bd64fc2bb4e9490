#pragma once

#include <filesystem>

namespace orvane {

// Where the kernel's views of disks and mounts are read from. Tests point these at a fake tree.
struct DiskRoots {
    std::filesystem::path mountInfo = "/proc/self/mountinfo";
    std::filesystem::path sysfs = "/sys";
    std::filesystem::path dev = "/dev";
    std::filesystem::path udevData = "/run/udev/data";  // udev's record of each device, readable by all
};

}  // namespace orvane
