#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace orvane::FileSystem {

enum class FinalLink {
    refuse,  // the name is the program's own: a link standing in for it is not its file
    follow,  // the name came from elsewhere and may lead through a link
};

// The whole content of a file that the program or another tool stored for it to read back: a
// journal record, a checksum record, a roll marker, an ASC MHL manifest or chain. Never blocks on
// a named pipe and never reads a device: anything but a regular file is refused, so is a final
// symbolic link with FinalLink::refuse, and so is a file longer than `limit` bytes.
// Throws orvane::Error (the POSIX domain; errno and path), with a sentence naming the file.
std::string readStoredFile(const std::filesystem::path& path, std::size_t limit,
                           FinalLink link = FinalLink::refuse);

// True when something, even a dangling link, has this name. Other failures than a missing item
// throw orvane::Error (errno and path).
bool itemExists(const std::filesystem::path& path);

// True when `path` names a real folder, not a link to one; false when nothing is there. Anything
// else at that name throws orvane::Error (ENOTDIR and path) with a sentence naming it.
bool realFolderExists(const std::filesystem::path& path);

}  // namespace orvane::FileSystem
