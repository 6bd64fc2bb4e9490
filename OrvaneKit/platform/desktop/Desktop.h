#pragma once

#include <chrono>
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

// How a started program had ended when we stopped waiting for it.
enum class Ending { notStarted, succeeded, failed, stillRunning };

// Starts `executable` as `launch` does and waits at most `patience` for it to end: a program that
// is still running then goes on by itself and is reaped when it exits.
Ending launchAndWait(const std::string& executable, const std::vector<std::string>& arguments,
                     std::chrono::milliseconds patience);

struct RevealOptions {
    // The session bus when absent.
    std::optional<std::string> busAddress{};
    // Tried in order; the first that starts decides.
    std::vector<std::string> openers{"/usr/bin/xdg-open", "/bin/xdg-open"};
    // xdg-open answers "no method available" at once; a file manager it runs in the foreground
    // is still running after this and counts as opened.
    std::chrono::milliseconds patience{2000};
};

// Shows the file selected in the file manager, or, failing that, opens its folder with xdg-open.
// False when nobody showed it: no file manager answered on the bus and xdg-open could not be
// started or ended with a failure.
bool reveal(const std::string& path, const RevealOptions& options = {});

}  // namespace orvane::Desktop
