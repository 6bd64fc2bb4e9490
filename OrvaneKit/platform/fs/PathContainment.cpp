/*
 * Tests containment lexically, component by component, and builds the resolved absolute paths that
 * such a test needs wherever links matter.
 */
#include "platform/fs/PathContainment.h"

#include "platform/core/Error.h"

#include <algorithm>
#include <vector>

namespace orvane::FileSystem {

namespace fs = std::filesystem;

namespace {

// The components of a lexically normal path, without the empty one a trailing "/" leaves.
std::vector<fs::path> componentsOf(const fs::path& path) {
    std::vector<fs::path> parts;
    for (const auto& part : path.lexically_normal())
        if (!part.empty()) parts.push_back(part);
    return parts;
}

}  // namespace

bool isWithin(const fs::path& item, const fs::path& folder, Containment rule) {
    const auto inner = componentsOf(item);
    const auto outer = componentsOf(folder);
    // An empty folder contains nothing, and an item with fewer components cannot lie below the
    // folder. Example: "/a/b/c" gives {"/","a","b","c"} and "/a/b" gives {"/","a","b"}; the first
    // three match, so the item is inside.
    if (outer.empty() || inner.size() < outer.size()) return false;
    // Equal counts with matching components mean the same path, which only sameOrInside accepts.
    if (inner.size() == outer.size() && rule == Containment::inside) return false;
    return std::equal(outer.begin(), outer.end(), inner.begin());
}

fs::path resolved(const fs::path& path) {
    std::error_code failure;
    const fs::path absolute = fs::absolute(path, failure);
    if (failure) throw Error::posix(failure.value(), path.string());
    // The existing leading part has its links resolved, and the rest is kept lexically, so a
    // target not yet created still resolves.
    fs::path result = fs::weakly_canonical(absolute, failure);
    if (failure) throw Error::posix(failure.value(), path.string());
    result = result.lexically_normal();
    // A trailing separator leaves an empty filename: "/a/b/" becomes "/a/b", while "/" stays as it
    // is.
    if (!result.has_filename() && result != result.root_path()) result = result.parent_path();
    return result;
}

}  // namespace orvane::FileSystem
