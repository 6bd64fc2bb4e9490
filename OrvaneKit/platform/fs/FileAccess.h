#pragma once

#include <optional>
#include <string>

namespace orvane::FileSystem {

// What stat(2) finds at a path, following symbolic links.
enum class EntryKind { file, folder, other };

// The kind of entry at `path`, or nothing with `*errnum` (when given) set to why it cannot be reached.
std::optional<EntryKind> entryKind(const std::string& path, int* errnum = nullptr) noexcept;

// Why the folder at `path` cannot be opened (its errno), or 0 once it was opened and closed again.
// Opening asks the file system itself where stat(2) may be answered from the kernel's cache: a FUSE
// mount whose driver died goes on answering stat for a moment, never an open.
int openingError(const std::string& path) noexcept;

// access(2) for this process's real user: true when the path exists and allows the use.
bool isReadable(const std::string& path) noexcept;
bool isWritable(const std::string& path) noexcept;
bool isExecutable(const std::string& path) noexcept;

}  // namespace orvane::FileSystem
