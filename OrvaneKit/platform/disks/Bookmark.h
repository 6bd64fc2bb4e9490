#pragma once

#include "platform/core/Base64.h"
#include "platform/disks/DiskRoots.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// A saved reference to a folder that finds it again after its drive was unplugged and mounted
// elsewhere: the volume's identity, the folder's path inside that file system and its inode.
// Resolution looks only at volumes mounted now and never mounts anything.
namespace orvane::Bookmark {

inline constexpr std::string_view errorDomain = "Orvane.Bookmark";
enum ErrorCode : int {
    damaged = 1,   // the bytes are not a bookmark this program wrote
    notFound = 2,  // nothing is there on any mounted volume
    notOnVolume = 3,
};

// The file-system UUID of the volume holding an existing item; nothing when the file system has
// none (tmpfs, overlay, network shares). Throws orvane::Error when the item cannot be reached.
std::optional<std::string> volumeUUID(const std::filesystem::path& path, const DiskRoots& roots = {});

// A bookmark of an existing item. Throws orvane::Error.
Bytes make(const std::filesystem::path& path, const DiskRoots& roots = {});

// Where the item is now. On its own volume (by identity, wherever mounted) an item with the same
// inode is preferred to one that merely has the same path; when the volume is not mounted, the
// item's last known path is tried. Throws orvane::Error when neither finds anything.
std::filesystem::path resolve(const Bytes& bookmark, const DiskRoots& roots = {});

}  // namespace orvane::Bookmark
