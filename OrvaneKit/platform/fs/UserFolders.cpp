/*
 * Finds the per-user data folder, falling back from the environment to the password database and
 * then to the temporary folder.
 */
#include "platform/fs/UserFolders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace orvane::UserFolders {

std::filesystem::path dataHome() {
    namespace fs = std::filesystem;
    // Only an absolute value counts; a relative or empty one falls through to $HOME.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') return xdg;
    if (const char* home = std::getenv("HOME"); home && *home == '/') return fs::path(home) / ".local" / "share";
    struct passwd entry {};
    struct passwd* found = nullptr;
    char buffer[4096];
    if (::getpwuid_r(::getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_dir)
        return fs::path(found->pw_dir) / ".local" / "share";
    return fs::temp_directory_path();
}

}  // namespace orvane::UserFolders
