#pragma once

#include "platform/disks/DiskRoots.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace orvane::FileSystemIdentity {

struct Identity {
    std::optional<std::string> uuid;
    std::optional<std::string> label;
    std::optional<std::string> type;  // "exfat", "vfat", "ext4", ...
};

// The identity of the file system on a block device: udev's /dev/disk/by-uuid and by-label links
// first, then a probe of the device itself with libblkid (which needs read access to it), then for
// the type udev's record of the device (a user who cannot read the device still learns that a
// drive its FUSE driver mounts is NTFS or exFAT).
Identity ofDevice(const DiskRoots& roots, const std::string& deviceName);

struct Capacity {
    std::int64_t totalBytes = 0;
    std::int64_t availableBytes = 0;
};

// Size and space available to this user; nothing when the mount point cannot be read.
std::optional<Capacity> capacity(const std::filesystem::path& mountPoint);

}  // namespace orvane::FileSystemIdentity
