#pragma once

#include <filesystem>

namespace orvane::FileSystem {

// Removes a folder with everything in it, without following links, through the system-call seam.
// A missing folder is fine. Throws orvane::Error (errno and path) at the first failure.
void removeTree(const std::filesystem::path& folder);

}  // namespace orvane::FileSystem
