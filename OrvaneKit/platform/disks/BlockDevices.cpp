/*
 * Describes block devices from sysfs. A kernel name or a major:minor pair is followed through the
 * class/block or dev/block link to its canonical /sys/devices folder. describe reads that folder's
 * partition and loop markers, walks slave links down to the bottom devices, and judges placement
 * from the folder's path text. ofMount maps a mount table entry to a device, and diskInfo renders
 * the result as a JSON dictionary.
 */
#include "platform/disks/BlockDevices.h"

#include <fstream>
#include <system_error>

namespace orvane::BlockDevices {

namespace fs = std::filesystem;

namespace {

// Reads the first line of a sysfs attribute without its newline. A missing file gives an empty
// string, so comparisons with "1" or "SD" simply fail.
std::string readAttribute(const fs::path& file) {
    std::ifstream in(file);
    std::string value;
    std::getline(in, value);
    return value;
}

bool startsWith(const std::string& text, std::string_view prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// A kernel name is one path component; anything else could walk out of sysfs.
bool isKernelName(const std::string& name) {
    // Rejects an empty name, dot entries, slashes and embedded NUL. For example, "../../etc" is
    // refused before it is joined to a sysfs path.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

// Names under the device's slaves folder. A missing folder or a read error stops the loop quietly,
// so empty means either no slaves or unreadable.
std::vector<std::string> slavesOf(const fs::path& deviceDir) {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(deviceDir / "slaves", ec), end; !ec && it != end; it.increment(ec)) {
        names.push_back(it->path().filename().string());
    }
    return names;
}

// The canonical /sys/devices/... folder of a device, which shows where it hangs (bus, virtual).
std::optional<fs::path> deviceDirectory(const fs::path& link) {
    std::error_code ec;
    // Resolves the class or dev link to /sys/devices/...; a broken link or a non-directory gives
    // nothing.
    fs::path dir = fs::canonical(link, ec);
    if (ec || !fs::is_directory(dir, ec)) return std::nullopt;
    return dir;
}

// The defaults describe a fixed internal physical disk.
struct Placement {
    bool isVirtual = false;
    bool isRemovable = false;
    bool isInternal = true;
};

// Placement is judged from text in the canonical path. For example, ".../usb1/1-2/.../block/sdb"
// contains "/usb", so the disk counts as external.
Placement placementOfDisk(const fs::path& diskDir) {
    const std::string name = diskDir.filename().string();
    const std::string where = diskDir.generic_string();
    Placement p;
    // A disk that has slaves is a device-mapper or md disk, so it counts as virtual like loop,
    // zram, nbd and ram devices.
    p.isVirtual = where.find("/devices/virtual/") != std::string::npos || startsWith(name, "loop") ||
                  startsWith(name, "zram") || startsWith(name, "nbd") || startsWith(name, "ram") ||
                  !slavesOf(diskDir).empty();
    const bool onExternalBus = where.find("/usb") != std::string::npos ||
                               where.find("/firewire") != std::string::npos ||
                               where.find("/thunderbolt") != std::string::npos;
    p.isInternal = !onExternalBus;
    // A card in a built-in reader slot comes and goes, though the kernel marks the disk fixed.
    const bool sdCard = where.find("/mmc_host/") != std::string::npos && readAttribute(diskDir / "device" / "type") == "SD";
    p.isRemovable = readAttribute(diskDir / "removable") == "1" || sdCard;
    return p;
}

void collectStores(const DiskRoots& roots, const fs::path& deviceDir, int depth, std::vector<std::string>& out);

// Follows slaves down to devices that have none; a chain deeper than this is treated as broken.
constexpr int kMaxStackDepth = 16;

// Invalid names are dropped. A valid name with no sysfs folder is still kept as a store, so it is
// not lost from the list.
void collectStoresOfName(const DiskRoots& roots, const std::string& name, int depth, std::vector<std::string>& out) {
    if (!isKernelName(name)) return;
    auto dir = deviceDirectory(roots.sysfs / "class" / "block" / name);
    if (!dir) {
        out.push_back(name);
        return;
    }
    collectStores(roots, *dir, depth, out);
}

void collectStores(const DiskRoots& roots, const fs::path& deviceDir, int depth, std::vector<std::string>& out) {
    std::vector<std::string> slaves = slavesOf(deviceDir);
    std::error_code ec;
    if (slaves.empty()) {
        // A partition of an md or dm disk sits on what its disk sits on.
        if (fs::exists(deviceDir / "partition", ec) && !slavesOf(deviceDir.parent_path()).empty()) {
            collectStores(roots, deviceDir.parent_path(), depth, out);
        } else {
            // A device with no slaves, and no stacked parent disk, is itself a bottom store.
            out.push_back(deviceDir.filename().string());
        }
        return;
    }
    // Depth counts slave steps. At the limit, the remaining slaves are dropped, so a looping or
    // very deep chain ends with fewer stores.
    if (depth >= kMaxStackDepth) return;
    for (const std::string& slave : slaves) collectStoresOfName(roots, slave, depth + 1, out);
}

// Always returns a device; the optional only matches the public signatures.
std::optional<Device> describe(const DiskRoots& roots, const fs::path& dir) {
    Device device;
    device.name = dir.filename().string();
    std::error_code ec;
    device.isWhole = !fs::exists(dir / "partition", ec);
    // In sysfs a partition's folder sits inside its disk's folder, for example .../block/sdb/sdb1
    // under sdb.
    const fs::path diskDir = device.isWhole ? dir : dir.parent_path();
    device.wholeDisk = diskDir.filename().string();
    device.isLoop = fs::exists(diskDir / "loop", ec) || startsWith(device.wholeDisk, "loop");

    // Slaves are checked on the whole disk, so a partition of a dm or md disk also gets stores.
    // The walk starts at the partition and climbs to its disk.
    const bool stacked = !slavesOf(diskDir).empty();
    if (stacked) {
        std::vector<std::string> stores;
        collectStores(roots, dir, 0, stores);
        device.physicalStores = stores;
    }

    Placement placement = placementOfDisk(diskDir);
    device.isVirtual = placement.isVirtual;
    device.isRemovable = placement.isRemovable;
    device.isInternal = placement.isInternal;
    // A stacked device is removable if any of its stores is, and internal only if all of them are.
    // For example, dm-0 on a USB sdb1 is external and follows sdb's removable flag. Stores without
    // a sysfs folder are skipped.
    if (stacked) {
        // Where a mapped volume sits is where the disks under it sit.
        device.isRemovable = false;
        device.isInternal = true;
        for (const std::string& store : device.physicalStores) {
            auto storeDir = deviceDirectory(roots.sysfs / "class" / "block" / store);
            if (!storeDir) continue;
            const fs::path storeDisk = fs::exists(*storeDir / "partition", ec) ? storeDir->parent_path() : *storeDir;
            const Placement sp = placementOfDisk(storeDisk);
            device.isRemovable = device.isRemovable || sp.isRemovable;
            device.isInternal = device.isInternal && sp.isInternal;
        }
    }
    return device;
}

}  // namespace

std::optional<Device> byName(const DiskRoots& roots, const std::string& name) {
    if (!isKernelName(name)) return std::nullopt;
    auto dir = deviceDirectory(roots.sysfs / "class" / "block" / name);
    if (!dir) return std::nullopt;
    return describe(roots, *dir);
}

std::optional<Device> byNumber(const DiskRoots& roots, unsigned major, unsigned minor) {
    // For example, 8:17 resolves through /sys/dev/block/8:17.
    auto dir = deviceDirectory(roots.sysfs / "dev" / "block" / (std::to_string(major) + ":" + std::to_string(minor)));
    if (!dir) return std::nullopt;
    return describe(roots, *dir);
}

std::optional<Device> ofMount(const DiskRoots& roots, const MountTable::Entry& mount) {
    if (mount.isNetwork()) return std::nullopt;
    // A nonzero major is used as it is. Major 0 is an anonymous number, as btrfs reports, so the
    // source name is used instead.
    if (mount.major != 0) return byNumber(roots, mount.major, mount.minor);
    if (!startsWith(mount.source, "/dev/")) return std::nullopt;
    // /dev/mapper/NAME and /dev/disk/... are links to the kernel name.
    std::error_code ec;
    // The source is rebased onto roots.dev so a fake tree works. If it cannot be resolved, the
    // source's own last component is used, for example "sdb1" from "/dev/sdb1".
    const fs::path resolved = fs::canonical(roots.dev / fs::path(mount.source).lexically_relative("/dev"), ec);
    const std::string name = (ec ? fs::path(mount.source) : resolved).filename().string();
    return byName(roots, name);
}

std::optional<nlohmann::json> diskInfo(const DiskRoots& roots, const std::string& pathOrName) {
    std::optional<Device> device;
    // A leading slash means a mount point path looked up in the current mount table. Anything else
    // is a kernel name, and an empty string fails the name check.
    if (!pathOrName.empty() && pathOrName.front() == '/') {
        const auto mount = MountTable::at(MountTable::read(roots.mountInfo), pathOrName);
        if (!mount) return std::nullopt;
        device = ofMount(roots, *mount);
    } else {
        device = byName(roots, pathOrName);
    }
    if (!device) return std::nullopt;

    nlohmann::json info = nlohmann::json::object();
    info["DeviceIdentifier"] = device->name;
    info["Whole"] = device->isWhole;
    if (!device->isWhole) info["ParentWholeDisk"] = device->wholeDisk;
    info["VirtualOrPhysical"] = device->isVirtual ? "Virtual" : "Physical";
    // Stacked devices are reported under the APFS container keys. The reference is the device's
    // own name, and each store becomes an object with one key.
    if (!device->physicalStores.empty()) {
        info["APFSContainerReference"] = device->name;
        nlohmann::json stores = nlohmann::json::array();
        for (const std::string& store : device->physicalStores) stores.push_back({{"APFSPhysicalStore", store}});
        info["APFSPhysicalStores"] = stores;
    }
    return info;
}

}  // namespace orvane::BlockDevices
