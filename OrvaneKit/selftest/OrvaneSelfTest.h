#pragma once

#include "platform/concurrency/UiDispatcher.h"

#include <filesystem>
#include <iosfwd>

// The headless acceptance run behind "--self-test": fixtures in one fresh temporary root, the real
// engines driven against them, one line per check, a closing count, the root removed.
namespace orvane::selftest {

// Creates "Orvane-SelfTest-" followed by an upper-case UUID in the temporary folder ($TMPDIR
// honoured), exclusively and with mode 0700. Throws orvane::Error.
std::filesystem::path createRoot();

// Points XDG_DATA_HOME, XDG_CONFIG_HOME, XDG_CACHE_HOME, XDG_STATE_HOME and XDG_RUNTIME_DIR at
// folders below root/".xdg", so that every default place the run and the programs it starts write
// to (support folder, thumbnails, settings, the shared catalog, the font cache, the sound server's
// folder) lies inside the root and leaves with it. Changes the process
// environment: call it only while the calling thread is the only one.
void confineUserFolders(const std::filesystem::path& root);

// Runs every check in its fixed order, prints the lines to `out`, removes `root` (never following
// a symbolic link; a failed removal is ignored) and returns true when no check failed. Work that
// lives on the main thread goes through `mainLoop`.
bool run(std::ostream& out, const std::filesystem::path& root, UiDispatcher* mainLoop);

// Removes the root and everything below it, without following links; errors are ignored.
void removeRoot(const std::filesystem::path& root) noexcept;

}  // namespace orvane::selftest
