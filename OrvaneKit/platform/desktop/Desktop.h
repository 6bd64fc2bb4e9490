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

// Shows the file selected in the file manager, or, failing that, opens its folder with xdg-open.
// False when neither could be started.
bool reveal(const std::string& path);

}  // namespace orvane::Desktop
