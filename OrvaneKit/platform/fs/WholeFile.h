#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace orvane::FileSystem {

// The whole content of a file. Throws orvane::Error (errno and path) when it cannot be read.
std::string readWholeFile(const std::filesystem::path& path);

// Replaces the file at `path` with `bytes` in one step: the bytes go to a hidden staging file
// in the same folder, are flushed, then renamed over the final name and the folder flushed.
// The staging file is removed on every failure. Throws orvane::Error (errno and path).
void writeFileAtomically(const std::filesystem::path& path, std::string_view bytes);

}  // namespace orvane::FileSystem
