#pragma once

#include <filesystem>

namespace orvane::UserFolders {

// The user's data folder as the XDG base-directory rules define it: $XDG_DATA_HOME when absolute,
// else ~/.local/share (from $HOME, else the password database), else the temporary folder.
std::filesystem::path dataHome();

}  // namespace orvane::UserFolders
