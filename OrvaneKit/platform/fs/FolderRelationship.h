#pragma once

#include <filesystem>

namespace orvane::FileSystem {

enum class FolderRelationship { contains, same, other };

// How `item` stands to `folder`: the same item, inside it, or neither. Both are compared by
// (device, inode) after symbolic links are resolved, so a second path to the same folder (a link,
// a bind mount) counts as that folder. Throws orvane::Error (errno and path) when either cannot be
// looked at.
FolderRelationship relationship(const std::filesystem::path& folder, const std::filesystem::path& item);

}  // namespace orvane::FileSystem
