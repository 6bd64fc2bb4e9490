/*
 * Makes and resolves JSON bookmarks of folders. make canonicalizes the path, takes its inode,
 * finds the mount holding it, and rewrites the path as seen from the file system's own root. It
 * also records the volume's identity and the last path. resolve checks every field's type, then
 * tries the stored inside path through each current mount. It keeps only candidates that are
 * visible there and on the same volume, prefers one with the stored inode, and falls back to the
 * first same-path candidate and then to the last path.
 */
#include "platform/disks/Bookmark.h"

#include "platform/core/Error.h"
#include "platform/core/Json.h"
#include "platform/disks/BlockDevices.h"
#include "platform/disks/FileSystemIdentity.h"
#include "platform/disks/MountTable.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

namespace orvane::Bookmark {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kKind = "orvane.bookmark";

Error bookmarkError(ErrorCode code, std::string message, std::optional<std::string> path = std::nullopt) {
    return Error(std::string(errorDomain), code, std::move(message), std::move(path));
}

// Nothing when the mount has no block device, such as tmpfs or a network share, or when neither
// udev nor blkid yields a UUID.
std::optional<std::string> fileSystemUUID(const MountTable::Entry& mount, const DiskRoots& roots) {
    const auto device = BlockDevices::ofMount(roots, mount);
    if (!device) return std::nullopt;
    return FileSystemIdentity::ofDevice(roots, device->name).uuid;
}

// The UUID when the file system has one; otherwise its mount source and place, which stay the
// same for as long as that volume is mounted there.
std::string volumeIdentity(const MountTable::Entry& mount, const DiskRoots& roots) {
    if (auto uuid = fileSystemUUID(mount, roots)) return "uuid:" + *uuid;
    // For example "mount:tmpfs:tmpfs:/tmp". Because the mount point is part of it, such a bookmark
    // only matches while the volume is mounted at that same place.
    return "mount:" + mount.fsType + ":" + mount.source + ":" + mount.mountPoint;
}

fs::path canonicalOrThrow(const fs::path& path) {
    std::error_code ec;
    fs::path resolved = fs::canonical(path, ec);
    // canonical requires the item to exist, so a missing path throws here with its errno.
    if (ec) throw Error::posix(ec.value(), path.string());
    return resolved;
}

MountTable::Entry mountOf(const std::vector<MountTable::Entry>& table, const fs::path& resolved) {
    auto mount = MountTable::containing(table, resolved.string());
    // No entry of the mount table contains the path, so it cannot be tied to a volume.
    if (!mount) {
        throw bookmarkError(notOnVolume, "The folder at " + resolved.string() + " is not on a mounted volume.",
                            resolved.string());
    }
    return *mount;
}

// An absolute path without "." or ".." steps: stored paths never climb out of where they point.
bool isPlainAbsolute(const std::string& text) {
    const fs::path path(text);
    // Besides relative paths, text with an embedded NUL is refused; "/a/../b" fails in the loop
    // below.
    if (!path.is_absolute() || text.find('\0') != std::string::npos) return false;
    for (const auto& part : path) {
        if (part == "." || part == "..") return false;
    }
    return true;
}

std::optional<std::uint64_t> inodeOf(const fs::path& path) {
    struct stat st {};
    // stat follows links. On failure errno is left for the caller to read.
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(st.st_ino);
}

// `inside` (a path in the file system) as seen through a mount of the part `root` of it.
std::optional<fs::path> throughMount(const MountTable::Entry& mount, const fs::path& inside) {
    // For example, root "/data", mount point "/mnt/d" and inside "/data/docs" give "/mnt/d/docs".
    // Inside "/etc" gives "../etc", and the result is nothing. An inside path equal to the root
    // gives the mount point itself.
    const fs::path relative = inside.lexically_relative(mount.root);
    if (relative.empty() || *relative.begin() == "..") return std::nullopt;
    return relative == "." ? fs::path(mount.mountPoint) : fs::path(mount.mountPoint) / relative;
}

}  // namespace

std::optional<std::string> volumeUUID(const fs::path& path, const DiskRoots& roots) {
    const fs::path resolved = canonicalOrThrow(path);
    return fileSystemUUID(mountOf(MountTable::read(roots.mountInfo), resolved), roots);
}

Bytes make(const fs::path& path, const DiskRoots& roots) {
    const fs::path resolved = canonicalOrThrow(path);
    const auto inode = inodeOf(resolved);
    if (!inode) {
        // errno is copied at once, before anything else can overwrite it.
        const int error = errno;
        throw Error::posix(error, resolved.string());
    }
    const MountTable::Entry mount = mountOf(MountTable::read(roots.mountInfo), resolved);
    // For example, mount point /media/usb with root "/" turns /media/usb/docs into "/docs". A bind
    // mount of /share on the same point would give "/share/docs".
    const fs::path relative = resolved.lexically_relative(mount.mountPoint);
    fs::path inside = fs::path(mount.root);
    if (relative != ".") inside /= relative;

    // ordered_json writes the keys in this order.
    nlohmann::ordered_json blob = {
        {"kind", kKind},
        {"version", 1},
        {"volume", volumeIdentity(mount, roots)},
        {"path", inside.lexically_normal().string()},
        {"inode", *inode},
        {"lastPath", resolved.string()},
    };
    // Compact output. Invalid UTF-8 in a path is written with replacement characters instead of
    // making dump throw.
    const std::string text = blob.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    return Bytes(text.begin(), text.end());
}

fs::path resolve(const Bytes& bookmark, const DiskRoots& roots) {
    Json::Value blob;
    try {
        blob = Json::parse(std::string_view(reinterpret_cast<const char*>(bookmark.data()), bookmark.size()),
                           "Bookmark");
    } catch (const Error&) {
        // Any parse error is reported as damaged, without the parser's detail.
        throw bookmarkError(damaged, "The saved folder reference is damaged.");
    }
    // A missing or non-string key reads as empty, which the checks below reject for volume and
    // both paths.
    const auto text = [&](const char* key) -> std::string {
        const auto it = blob.find(key);
        return it != blob.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    // Every key's type is tested before its value is taken: the bytes come from a file anyone can edit.
    const auto isVersion1 = [&] {
        const auto it = blob.find("version");
        return it != blob.end() && it->is_number_integer() && it->get<std::int64_t>() == 1;
    };
    // The inode must be an unsigned integer, so a negative or fractional value marks the bookmark
    // damaged.
    const bool wellFormed = blob.is_object() && text("kind") == kKind && isVersion1() &&
                            !text("volume").empty() && isPlainAbsolute(text("path")) &&
                            isPlainAbsolute(text("lastPath")) && blob.contains("inode") &&
                            blob["inode"].is_number_unsigned();
    if (!wellFormed) throw bookmarkError(damaged, "The saved folder reference is damaged.");

    const std::string volume = text("volume");
    const fs::path inside = text("path");
    const fs::path lastPath = text("lastPath");
    const auto inode = blob["inode"].get<std::uint64_t>();

    const auto table = MountTable::read(roots.mountInfo);
    std::optional<fs::path> samePath;
    // Mounts are tried in table order, and the first one holding the stored inode is returned.
    for (const MountTable::Entry& mount : table) {
        const auto candidate = throughMount(mount, inside);
        if (!candidate) continue;
        // A later mount on the same point, or below it, hides this one.
        const auto visible = MountTable::containing(table, candidate->string());
        // The path must reach this very mount, same point and same source, or its inode would come
        // from another file system.
        if (!visible || visible->mountPoint != mount.mountPoint || visible->source != mount.source) continue;
        const auto found = inodeOf(*candidate);
        if (!found || volumeIdentity(mount, roots) != volume) continue;
        if (*found == inode) return *candidate;
        // Only the first same-path candidate on the right volume is kept.
        if (!samePath) samePath = candidate;
    }
    if (samePath) return *samePath;  // stale but in place: accepted as it is
    std::error_code ec;
    // The last path is the final attempt and has no volume check. An error from exists counts as
    // absent.
    if (fs::exists(lastPath, ec)) return lastPath;
    throw bookmarkError(notFound,
                        "The folder " + lastPath.filename().string() +
                            " can\u2019t be found. Connect the drive that holds it and try again.",
                        lastPath.string());
}

}  // namespace orvane::Bookmark
