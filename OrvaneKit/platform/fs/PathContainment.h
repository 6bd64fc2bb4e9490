#pragma once

#include <filesystem>

namespace orvane::FileSystem {

enum class Containment {
    inside,        // strictly below the folder
    sameOrInside,  // the folder itself counts too
};

// Whether `item` lies below `folder`, comparing whole path components of their lexically normal
// forms (so "/a/bc" is not below "/a/b", and everything absolute is below "/"). Nothing is
// resolved here: pass paths through resolved() first where links matter.
bool isWithin(const std::filesystem::path& item, const std::filesystem::path& folder,
              Containment rule = Containment::inside);

// An absolute, lexically normal path with every symbolic link of its existing part resolved and
// no trailing "/". Throws orvane::Error (errno and path) when the existing part cannot be resolved.
std::filesystem::path resolved(const std::filesystem::path& path);

}  // namespace orvane::FileSystem
