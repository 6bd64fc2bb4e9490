#pragma once

#include <optional>
#include <string>

namespace orvane::FileSystem {

// What stat(2) finds at a path, following symbolic links.
enum class EntryKind { file, folder, other };

// The kind of entry at `path`, or nothing with `*errnum` (when given) set to why it cannot be reached.
std::optional<EntryKind> entryKind(const std::string& path, int* errnum = nullptr) noexcept;

// access(2) for this process's real user: true when the path exists and allows the use.
bool isReadable(const std::string& path) noexcept;
bool isWritable(const std::string& path) noexcept;
bool isExecutable(const std::string& path) noexcept;

}  // namespace orvane::FileSystem
