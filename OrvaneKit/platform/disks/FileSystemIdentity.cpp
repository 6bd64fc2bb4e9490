/*
 * Reads a block device's file-system UUID, label and type, and a mount's capacity. ofDevice takes
 * the UUID and label from udev's by-uuid and by-label links, then probes the device node with
 * libblkid. type is still unset at that point, so the probe runs for every device whose node
 * exists. udev's database supplies the type if the probe gives none. capacity calls statvfs and
 * multiplies with saturation.
 */
#include "platform/disks/FileSystemIdentity.h"

#include <blkid/blkid.h>
#include <sys/statvfs.h>

#include <cctype>
#include <cerrno>
#include <fstream>
#include <limits>
#include <memory>
#include <system_error>

namespace orvane::FileSystemIdentity {

namespace fs = std::filesystem;

namespace {

// udev writes unsafe characters in link names as \xHH.
std::string decodeLinkName(const std::string& name) {
    // For example "My\x20Disk" becomes "My Disk". An incomplete or non-hex escape is copied as it
    // is.
    std::string out;
    for (std::size_t i = 0; i < name.size(); ++i) {
        // i + 3 < size ensures both hex digits exist.
        if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x' && std::isxdigit(static_cast<unsigned char>(name[i + 2])) &&
            std::isxdigit(static_cast<unsigned char>(name[i + 3]))) {
            out.push_back(static_cast<char>(std::stoi(name.substr(i + 2, 2), nullptr, 16)));
            i += 3;
        } else {
            out.push_back(name[i]);
        }
    }
    return out;
}

// Returns the first link whose target ends in the device name; the targets are relative, like
// ../../sdb1. Directory order is unspecified, so with two links to one device either may be
// chosen. A missing folder gives nothing.
std::optional<std::string> linkNaming(const fs::path& folder, const std::string& deviceName) {
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code linkError;
        const fs::path target = fs::read_symlink(it->path(), linkError);
        if (!linkError && target.filename() == deviceName) return decodeLinkName(it->path().filename().string());
    }
    return std::nullopt;
}

void probe(const fs::path& node, Identity& identity) {
    std::error_code ec;
    // A missing node, as in a fake tree, leaves the identity unchanged.
    if (!fs::exists(node, ec)) return;
    // The probe is freed on every return.
    std::unique_ptr<blkid_struct_probe, decltype(&blkid_free_probe)> pr(
        blkid_new_probe_from_filename(node.c_str()), &blkid_free_probe);
    if (!pr) return;
    blkid_probe_enable_superblocks(pr.get(), 1);
    blkid_probe_set_superblocks_flags(pr.get(), BLKID_SUBLKS_UUID | BLKID_SUBLKS_LABEL | BLKID_SUBLKS_TYPE);
    // Nothing found, an ambiguous result or an error leaves the identity as it was.
    if (blkid_do_safeprobe(pr.get()) != 0) return;
    const auto value = [&](const char* name) -> std::optional<std::string> {
        const char* data = nullptr;
        // Empty values count as absent.
        if (blkid_probe_lookup_value(pr.get(), name, &data, nullptr) == 0 && data && *data) return std::string(data);
        return std::nullopt;
    };
    // Names from udev links win over the probe, but the probe's type always replaces the field.
    if (!identity.uuid) identity.uuid = value("UUID");
    if (!identity.label) identity.label = value("LABEL");
    identity.type = value("TYPE");
}

// The file system type in udev's record of the device, found by its numbers in sysfs.
std::optional<std::string> udevType(const DiskRoots& roots, const std::string& deviceName) {
    if (deviceName.empty() || deviceName.find('/') != std::string::npos || deviceName == "." || deviceName == "..")
        return std::nullopt;
    std::string numbers;
    // The dev attribute holds the pair, such as "8:17", which names the udev record "b8:17".
    std::getline(std::ifstream(roots.sysfs / "class" / "block" / deviceName / "dev"), numbers);
    if (numbers.empty() || numbers.find('/') != std::string::npos) return std::nullopt;
    std::ifstream record(roots.udevData / ("b" + numbers));
    constexpr std::string_view key = "E:ID_FS_TYPE=";
    for (std::string line; std::getline(record, line);) {
        // The first ID_FS_TYPE line with a non-empty value is used.
        if (line.starts_with(key) && line.size() > key.size()) return line.substr(key.size());
    }
    return std::nullopt;
}

std::int64_t clampedProduct(unsigned long long count, unsigned long long unit) {
    constexpr auto max = static_cast<unsigned long long>(std::numeric_limits<std::int64_t>::max());
    // Saturates at the int64 maximum instead of wrapping. For example, a count of 2^62 with a unit
    // of 4 clamps. A unit of 0 gives 0.
    if (unit != 0 && count > max / unit) return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(count * unit);
}

}  // namespace

Identity ofDevice(const DiskRoots& roots, const std::string& deviceName) {
    Identity identity;
    identity.uuid = linkNaming(roots.dev / "disk" / "by-uuid", deviceName);
    identity.label = linkNaming(roots.dev / "disk" / "by-label", deviceName);
    if (!identity.uuid || !identity.label || !identity.type) probe(roots.dev / deviceName, identity);
    if (!identity.type) identity.type = udevType(roots, deviceName);
    return identity;
}

std::optional<Capacity> capacity(const fs::path& mountPoint) {
    struct statvfs info {};
    int result;
    do {
        // Retries when a signal interrupts the call.
        result = ::statvfs(mountPoint.c_str(), &info);
    } while (result != 0 && errno == EINTR);
    if (result != 0) return std::nullopt;
    // Available bytes use f_bavail, the space open to unprivileged users, rather than f_bfree.
    return Capacity{.totalBytes = clampedProduct(info.f_blocks, info.f_frsize),
                    .availableBytes = clampedProduct(info.f_bavail, info.f_frsize)};
}

}  // namespace orvane::FileSystemIdentity
