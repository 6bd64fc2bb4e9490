#pragma once

#include "platform/disks/DiskRoots.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace orvane::FolderIdentity {

// What tells one folder apart from every other, now and after the volume is mounted again.
struct Facts {
    std::optional<std::string> volumeUUID;  // the file system's UUID, when it has one
    std::uint64_t deviceNumber = 0;         // st_dev of the resolved folder
    std::uint64_t fileNumber = 0;           // st_ino; 0 when the file system reports none
    // For the FAT family (vfat, exFAT), whose inode numbers are made up at each mount: the folder's
    // path inside its file system ("/" for the root), which is what stays the same across mounts.
    std::optional<std::string> pathOnVolume;
    // Mounted by a FUSE driver on a block device (ntfs-3g, exfat-fuse), which earlier versions took
    // for a network share and so identified by device and file number alone.
    bool throughFuse = false;
};

// Resolves every symbolic link in `folder`, reads its attributes and finds the file system that
// holds it in the mount table. Throws orvane::Error (errno and path) when the folder cannot be
// resolved or read; a volume without a UUID is not a failure.
Facts of(const std::filesystem::path& folder, const DiskRoots& roots = {});

}  // namespace orvane::FolderIdentity
