#pragma once

#include <optional>
#include <string>
#include <vector>

// Handing files to other programs on the desktop: an application, the file manager, xdg-open.
namespace orvane::Desktop {

// Starts `executable` with `arguments` as they are (no shell), in a session of its own, with no
// descriptor of ours (standard streams on /dev/null), and reaps it when it exits. False when the
// program cannot be started.
bool launch(const std::string& executable, const std::vector<std::string>& arguments);

// Asks the file manager on the session bus (org.freedesktop.FileManager1.ShowItems) to show the
// file selected; `busAddress` replaces the session bus for tests. False when nobody answered.
bool showInFileManager(const std::string& path, const std::optional<std::string>& busAddress = std::nullopt);

// How a started program ended.
enum class Ending { notStarted, succeeded, failed };

// Starts `executable` as `launch` does and waits for it to end, however long that takes: call it
// off the UI thread.
Ending launchAndWait(const std::string& executable, const std::vector<std::string>& arguments);

struct RevealOptions {
    // The session bus when absent.
    std::optional<std::string> busAddress{};
    // Tried in order; the first that starts decides.
    std::vector<std::string> openers{"/usr/bin/xdg-open", "/bin/xdg-open"};
};

// Shows the file selected in the file manager, or, failing that, opens its folder with xdg-open.
// False when nobody showed it: no file manager answered on the bus and xdg-open could not be
// started or ended with a failure. xdg-open may take seconds to find that nothing opens folders,
// and runs some file managers in the foreground until they are closed: this waits for its end,
// so it belongs off the UI thread.
bool reveal(const std::string& path, const RevealOptions& options = {});

}  // namespace orvane::Desktop
