/*
 * Gathers the facts that identify a folder. It resolves the folder to a real path and takes st_dev
 * and st_ino from stat, then finds the mount holding that path in the table read from
 * roots.mountInfo. When that mount has a block device, the file system's UUID and probed type come
 * from FileSystemIdentity. For FAT-family types the folder's path inside its file system is
 * recorded as well. Without a matching mount, only the two numbers are filled in.
 */
#include "platform/disks/FolderIdentity.h"

#include "platform/core/Error.h"
#include "platform/disks/BlockDevices.h"
#include "platform/disks/FileSystemIdentity.h"
#include "platform/disks/MountTable.h"

#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string_view>

namespace orvane::FolderIdentity {

namespace fs = std::filesystem;

namespace {

// The match is exact and case-sensitive: "exfat" matches, while "ntfs" or "fuseblk" do not.
bool inodesChangeOnMount(std::string_view type) {
    constexpr std::array<std::string_view, 4> family{"vfat", "msdos", "fat", "exfat"};
    for (const auto name : family)
        if (type == name) return true;
    return false;
}

std::string resolved(const fs::path& folder) {
    // realpath with a null buffer returns memory from malloc, so std::free releases it. errno is
    // copied before anything else can overwrite it.
    std::unique_ptr<char, decltype(&std::free)> path(::realpath(folder.c_str(), nullptr), &std::free);
    if (!path) {
        const int error = errno;
        throw Error::posix(error, folder.string());
    }
    return path.get();
}

// The folder's path inside its file system: the mounted subtree's own root joined with the part
// of the path below the mount point.
std::string pathInside(const MountTable::Entry& mount, const std::string& path) {
    // Example: mount point "/media/card" with root "/" and path "/media/card/DCIM" gives below
    // "/DCIM", root "" and the result "/DCIM". A bind mount with root "/photos", for the mount
    // point itself, gives "/photos". Mount point "/" keeps the whole path, since cutting one
    // character would drop its leading slash.
    std::string below = mount.mountPoint == "/" ? path : path.substr(mount.mountPoint.size());
    std::string root = mount.root == "/" ? std::string() : mount.root;
    std::string joined = root + below;
    // The result is empty only when the root is "/" and the path is the mount point, which means
    // the volume's own root.
    return joined.empty() ? "/" : joined;
}

}  // namespace

Facts of(const fs::path& folder, const DiskRoots& roots) {
    const std::string path = resolved(folder);
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        const int error = errno;
        throw Error::posix(error, path);
    }

    Facts facts;
    facts.deviceNumber = static_cast<std::uint64_t>(info.st_dev);
    facts.fileNumber = static_cast<std::uint64_t>(info.st_ino);
    // An unreadable mount table parses as empty, so no mount is found and only the device and file
    // numbers are returned.
    const auto mount = MountTable::containing(MountTable::read(roots.mountInfo), path);
    if (!mount) return facts;
    facts.throughFuse = mount->fsType == "fuseblk";
    std::optional<std::string> type;
    if (const auto device = BlockDevices::ofMount(roots, *mount)) {
        auto identity = FileSystemIdentity::ofDevice(roots, device->name);
        facts.volumeUUID = std::move(identity.uuid);
        type = std::move(identity.type);
    }
    // Both types are checked. An exFAT drive under fuseblk has mount type "fuseblk" but probed
    // type "exfat", and a vfat mount counts even if the probe says otherwise. Without a probed
    // type, value_or falls back to the mount type.
    if (inodesChangeOnMount(type.value_or(mount->fsType)) || inodesChangeOnMount(mount->fsType))
        facts.pathOnVolume = pathInside(*mount, path);
    return facts;
}

}  // namespace orvane::FolderIdentity
