/*
 * Turns the mount table under the given disk roots into MountedVolume records and answers
 * questions about single paths. mounted filters out hidden, pseudo, system, non-directory and
 * disk-image mounts; of and from locate one mount; all three then share fromMount, which joins
 * capacity, block device and file system identity into a record. Camera cards are guessed from the
 * folder layout at the mount point, and physicalDiskIdentifier walks disk information dictionaries
 * from a volume down to one whole physical disk.
 */
#include "offload/MountedVolume.h"

#include "platform/core/AsciiText.h"
#include "platform/core/Graphemes.h"
#include "platform/disks/BlockDevices.h"
#include "platform/disks/FileSystemIdentity.h"
#include "platform/disks/MountTable.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <system_error>

namespace orvane {

namespace fs = std::filesystem;

namespace {

// A folder relative to the mount point and the hint shown when it exists.
struct CameraLayout {
    std::string_view path;
    std::string_view hint;
};

// Tested in this order: the first folder found names the camera.
constexpr std::array<CameraLayout, 8> kCameraLayouts{{
    {"PRIVATE/M4ROOT", "Sony FX / Alpha"},
    {"XDROOT", "Sony XDCAM"},
    {"CONTENTS/VIDEO", "Panasonic P2"},
    {"PRIVATE/AVCHD", "AVCHD Camera"},
    {"DCIM/100MEDIA", "DJI Drone / Action"},
    {"DCIM/DJI_001", "DJI Drone"},
    {"DCIM", "CFexpress / SD Card"},
    {"CLIP", "Cinema Card"},
}};

// File systems that hold no user data and are never shown as volumes.
bool isPseudo(const MountTable::Entry& mount) {
    // The root is never dropped as pseudo, whatever its source or device.
    if (mount.mountPoint == "/") return false;
    // Device major 0 means no block device; with a source outside /dev/ and no network file system
    // the mount is pseudo, as a tmpfs mount would be.
    if (mount.major == 0 && !mount.isNetwork() && mount.source.rfind("/dev/", 0) != 0) return true;
    // These FUSE types are dropped by type name alone, even with a nonzero major.
    static constexpr std::string_view pseudo[] = {"fuse.portal", "fuse.gvfsd-fuse", "fusectl", "fuse.lxcfs"};
    return std::find(std::begin(pseudo), std::end(pseudo), mount.fsType) != std::end(pseudo);
}

// The system's own mounts (boot partitions, kernel and runtime folders, snap packages); removable
// media mounted by the desktop under /run/media stay.
bool isSystemMount(const std::string& mountPoint) {
    // True for the folder itself or a path below it: "/run/x" is under "/run", "/runner" is not.
    const auto under = [&](std::string_view folder) {
        return mountPoint == folder ||
               (mountPoint.size() > folder.size() && mountPoint.compare(0, folder.size(), folder) == 0 &&
                mountPoint[folder.size()] == '/');
    };
    // Checked first because /run/media would otherwise match /run.
    if (under("/run/media")) return false;
    return under("/boot") || under("/efi") || under("/proc") || under("/sys") || under("/dev") || under("/run") ||
           under("/snap") || under("/var/snap");
}

bool endsWith(const std::string& text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// A mount whose capacity cannot be read yields no volume. Without a block device the identity
// stays empty and every field falls back to the mount itself.
std::optional<MountedVolume> fromMount(const MountTable::Entry& mount, const DiskRoots& roots) {
    const auto capacity = FileSystemIdentity::capacity(mount.mountPoint);
    if (!capacity) return std::nullopt;
    const auto device = BlockDevices::ofMount(roots, mount);
    FileSystemIdentity::Identity identity;
    if (device) identity = FileSystemIdentity::ofDevice(roots, device->name);

    MountedVolume volume;
    const fs::path url(mount.mountPoint);
    volume.isRoot = mount.mountPoint == "/";
    // A volume at "/media/card" with no file system UUID gets the id "path:/media/card" and,
    // without a label, the name "card"; the root falls back to "/".
    volume.uuid = identity.uuid.value_or("path:" + mount.mountPoint);
    volume.name = identity.label.value_or(volume.isRoot ? "/" : url.filename().string());
    volume.url = url;
    // No known device counts as neither internal nor removable, which makes the volume external.
    volume.isInternal = device ? device->isInternal : false;
    volume.isRemovable = device ? device->isRemovable : false;
    volume.totalBytes = capacity->totalBytes;
    // Linux has no purgeable space: the root volume's figure for important use is the plain one.
    volume.freeBytes = capacity->availableBytes;
    volume.isReadOnly = mount.isReadOnly();
    // isDiskImage is true only for a loop device.
    volume.isDiskImage = device && device->isLoop;
    volume.format = identity.type.value_or(mount.fsType);
    // The root and disk images are never scanned for a camera layout.
    if (!volume.isRoot && !volume.isDiskImage) volume.cameraBrandHint = MountedVolume::detectCameraHint(url);
    return volume;
}

}  // namespace

// The camera check comes first, so a camera card gets the card symbol even when it is also
// removable.
std::string MountedVolume::symbol() const {
    if (looksLikeCameraCard()) return "sdcard.fill";
    if (isRoot) return "internaldrive.fill";
    if (isRemovable) return "sdcard";
    return "externaldrive.fill";
}

// Zero or negative capacity gives 0. Total 100 and free 25 give 0.75; the clamp keeps free space
// above the total, or below zero, within 0 to 1.
double MountedVolume::usedFraction() const noexcept {
    if (totalBytes < 1) return 0;
    const double used = static_cast<double>(totalBytes - freeBytes) / static_cast<double>(totalBytes);
    return std::clamp(used, 0.0, 1.0);
}

std::vector<MountedVolume> MountedVolume::mounted(const DiskRoots& roots) {
    const std::vector<MountTable::Entry> table = MountTable::read(roots.mountInfo);
    std::vector<MountedVolume> volumes;
    // Each entry scans every later entry, so only the last mount on a given point survives.
    for (std::size_t i = 0; i < table.size(); ++i) {
        const MountTable::Entry& mount = table[i];
        // A later mount on the same point hides this one.
        const bool hidden = std::any_of(table.begin() + static_cast<std::ptrdiff_t>(i) + 1, table.end(),
                                        [&](const MountTable::Entry& e) { return e.mountPoint == mount.mountPoint; });
        if (hidden || isPseudo(mount) || isSystemMount(mount.mountPoint)) continue;
        // A single file bound over another (a container's /etc/hosts) is not a volume.
        std::error_code ec;
        // On an error is_directory returns false, so an unreachable mount point is skipped as
        // well.
        if (!fs::is_directory(mount.mountPoint, ec)) continue;
        auto volume = fromMount(mount, roots);
        // Disk images are dropped here only; of and from still return them.
        if (!volume || volume->isDiskImage) continue;
        volumes.push_back(std::move(*volume));
    }
    return volumes;
}

// Walks up from the normalised absolute path to its nearest existing ancestor, then resolves
// symlinks so the containing mount is found for the real path: "/media/card/new/clip.mov", not yet
// written, resolves through "/media/card/new" or "/media/card".
std::optional<MountedVolume> MountedVolume::of(const fs::path& path, const DiskRoots& roots) {
    std::error_code ec;
    fs::path current = fs::absolute(path, ec).lexically_normal();
    if (ec) return std::nullopt;
    while (!fs::exists(current, ec)) {
        // Stops at the root path, so the loop ends even when no ancestor exists; canonical then
        // fails and nothing is returned.
        if (current == current.root_path()) break;
        current = current.parent_path();
    }
    const fs::path resolved = fs::canonical(current, ec);
    if (ec) return std::nullopt;
    const auto mount = MountTable::containing(MountTable::read(roots.mountInfo), resolved.string());
    if (!mount) return std::nullopt;
    return fromMount(*mount, roots);
}

std::optional<MountedVolume> MountedVolume::from(const fs::path& mountPoint, const DiskRoots& roots) {
    // Exact mount point match after lexical normalisation only; symlinks are not resolved.
    const auto mount = MountTable::at(MountTable::read(roots.mountInfo), mountPoint.lexically_normal().string());
    if (!mount) return std::nullopt;
    return fromMount(*mount, roots);
}

bool MountedVolume::isDiskImageAt(const fs::path& mountPoint, const DiskRoots& roots) {
    const auto mount = MountTable::at(MountTable::read(roots.mountInfo), mountPoint.lexically_normal().string());
    if (!mount) return false;
    const auto device = BlockDevices::ofMount(roots, *mount);
    return device && device->isLoop;
}

// Layouts are tried in table order, so the specific DCIM folders win over plain DCIM. Then the
// top-level names are listed; a listing error gives nothing.
std::optional<std::string> MountedVolume::detectCameraHint(const fs::path& mountPoint) {
    std::error_code ec;
    for (const CameraLayout& layout : kCameraLayouts) {
        if (fs::exists(mountPoint / layout.path, ec)) return std::string(layout.hint);
    }
    std::vector<std::string> names;
    for (fs::directory_iterator it(mountPoint, ec), end; it != end; it.increment(ec)) {
        names.push_back(it->path().filename().string());
    }
    if (ec) return std::nullopt;
    for (const std::string& name : names) {
        // Case-insensitive suffix test, checked over every name before the A0 rule.
        if (endsWith(Ascii::uppercased(name), ".RDC")) return "RED Cinema Mag";
    }
    for (const std::string& name : names) {
        // A name beginning "A0" or "a0" with fewer than 11 graphemes, such as "A001C003" with 8,
        // counts as ARRI.
        if (Ascii::uppercased(name.substr(0, 2)) == "A0" && Unicode::graphemeCount(name) < 11) return "ARRI / Cinema Roll";
    }
    return std::nullopt;
}

// canonical needs the path to exist. The mount point itself is the first question put to the disk
// information query.
std::optional<std::string> MountedVolume::physicalDiskIdentifier(const fs::path& path, const DiskRoots& roots) {
    std::error_code ec;
    const fs::path resolved = fs::canonical(path, ec);
    if (ec) return std::nullopt;
    const auto mount = MountTable::containing(MountTable::read(roots.mountInfo), resolved.string());
    if (!mount) return std::nullopt;
    const DiskQuery query = [&roots](const std::string& argument) { return BlockDevices::diskInfo(roots, argument); };
    const auto info = query(mount->mountPoint);
    if (!info) return std::nullopt;
    return physicalDiskIdentifier(*info, query);
}

// text yields only string values and isTrue only a boolean true; ask rejects a non-object answer
// and passes "no answer" through. Each step below may replace info, and any missing answer ends in
// nothing.
std::optional<std::string> MountedVolume::physicalDiskIdentifier(const DiskInfo& volumeInfo, const DiskQuery& query) {
    const auto text = [](const DiskInfo& info, const char* key) -> std::optional<std::string> {
        if (!info.is_object()) return std::nullopt;
        const auto it = info.find(key);
        if (it == info.end() || !it->is_string()) return std::nullopt;
        return it->get<std::string>();
    };
    const auto isTrue = [](const DiskInfo& info, const char* key) {
        if (!info.is_object()) return false;
        const auto it = info.find(key);
        return it != info.end() && it->is_boolean() && it->get<bool>();
    };
    const auto has = [](const DiskInfo& info, const char* key) { return info.is_object() && info.contains(key); };
    const auto ask = [&query](const std::string& argument) -> std::optional<DiskInfo> {
        auto answer = query(argument);
        if (answer && !answer->is_object()) return std::nullopt;
        return answer;
    };

    DiskInfo info = volumeInfo;
    if (!info.is_object()) return std::nullopt;

    // A volume that points at a container and lists no stores of its own is replaced by the
    // container's dictionary.
    if (const auto container = text(info, "APFSContainerReference"); container && !has(info, "APFSPhysicalStores")) {
        auto answer = ask(*container);
        if (!answer) return std::nullopt;
        info = std::move(*answer);
    }

    // Applies only when the stores are an array of objects; otherwise info is used as it stands.
    // Zero stores or more than one gives nothing.
    if (const auto stores = info.find("APFSPhysicalStores"); stores != info.end() && stores->is_array() &&
        std::all_of(stores->begin(), stores->end(), [](const DiskInfo& s) { return s.is_object(); })) {
        if (stores->size() != 1) return std::nullopt;
        const DiskInfo& entry = stores->front();
        // An entry's APFSPhysicalStore key is preferred, with its DeviceIdentifier as the
        // fallback.
        const auto store = entry.contains("APFSPhysicalStore") ? text(entry, "APFSPhysicalStore")
                                                                : text(entry, "DeviceIdentifier");
        if (!store) return std::nullopt;
        auto answer = ask(*store);
        if (!answer) return std::nullopt;
        info = std::move(*answer);
    }

    // A whole disk names itself; a partition names its parent whole disk.
    const auto whole = text(info, isTrue(info, "Whole") ? "DeviceIdentifier" : "ParentWholeDisk");
    if (!whole) return std::nullopt;

    const auto disk = ask(*whole);
    // The named disk must itself say Whole and VirtualOrPhysical "Physical"; a missing value
    // compares unequal and is rejected, so a virtual disk gives nothing.
    if (!disk || !isTrue(*disk, "Whole") || text(*disk, "VirtualOrPhysical") != "Physical") return std::nullopt;
    return whole;
}

}  // namespace orvane
