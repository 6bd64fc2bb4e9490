#pragma once

#include "platform/disks/BlockDevices.h"
#include "platform/disks/DiskRoots.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

// One mounted volume as the offload screens show it: identity, place, space and a camera hint.
struct MountedVolume {
    std::string uuid;
    std::string name;
    std::filesystem::path url;
    bool isInternal = false;
    bool isRemovable = false;
    bool isRoot = false;
    std::int64_t totalBytes = 0;
    std::int64_t freeBytes = 0;
    bool isReadOnly = false;
    bool isDiskImage = false;
    std::string format;
    std::optional<std::string> cameraBrandHint;

    bool operator==(const MountedVolume&) const = default;

    const std::string& id() const noexcept { return uuid; }
    // An internal card reader slot counts as external; a disk image never does.
    bool isExternal() const noexcept { return (!isInternal || isRemovable) && !isDiskImage; }
    bool isWritableDestination() const noexcept { return isExternal() && !isReadOnly; }
    bool looksLikeCameraCard() const noexcept { return cameraBrandHint.has_value(); }
    std::string symbol() const;
    double usedFraction() const noexcept;

    // The volumes to show, in mount table order: no pseudo or system file systems, no disk images.
    static std::vector<MountedVolume> mounted(const DiskRoots& roots = {});
    // The volume that holds a path, which need not exist yet (its nearest existing ancestor counts).
    static std::optional<MountedVolume> of(const std::filesystem::path& path, const DiskRoots& roots = {});
    // The volume mounted at exactly this mount point.
    static std::optional<MountedVolume> from(const std::filesystem::path& mountPoint, const DiskRoots& roots = {});
    // (The field of the same name holds its answer.)
    static bool isDiskImageAt(const std::filesystem::path& mountPoint, const DiskRoots& roots = {});
    static std::optional<std::string> detectCameraHint(const std::filesystem::path& mountPoint);

    using DiskInfo = BlockDevices::DiskInfo;
    using DiskQuery = std::function<std::optional<DiskInfo>(const std::string&)>;

    // The whole physical disk that stores an existing file or folder, or nothing when that cannot
    // be established with certainty (virtual, network, spread over several disks, unknown).
    static std::optional<std::string> physicalDiskIdentifier(const std::filesystem::path& path,
                                                             const DiskRoots& roots = {});
    // The rule behind it: from a volume's dictionary to its whole physical disk, asking `query`
    // about containers, stores and disks.
    static std::optional<std::string> physicalDiskIdentifier(const DiskInfo& volumeInfo, const DiskQuery& query);
};

}  // namespace orvane
