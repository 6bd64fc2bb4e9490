#include "ui/LinuxDesktop.h"

#include "platform/dbus/LogindInhibitor.h"
#include "platform/desktop/Desktop.h"

#include <cstdlib>
#include <exception>
#include <string_view>
#include <thread>

#include <unistd.h>

namespace orvane::ui {

LinuxDesktop::LinuxDesktop(std::shared_ptr<SleepInhibitor> inhibitor, orvane::Desktop::RevealOptions reveal)
    : inhibitor_(inhibitor ? std::move(inhibitor) : std::make_shared<LogindInhibitor>()), reveal_(std::move(reveal)) {}

LinuxDesktop::~LinuxDesktop() = default;

void LinuxDesktop::reveal(const std::filesystem::path& file, std::function<void(bool shown)> shown) {
    // Not joined: a file manager run in the foreground keeps its opener, and this thread, until it
    // is closed, which may be after the window. The thread holds nothing of this object.
    std::thread([path = file.string(), options = reveal_, shown = std::move(shown)] {
        bool done = false;
        try {
            done = orvane::Desktop::reveal(path, options);
        } catch (const std::exception&) {
            done = false;
        }
        if (shown) shown(done);
    }).detach();
}

namespace {
// A program named without a folder is looked up on PATH, as a shell would, but started without one.
std::string executableOnPath(const std::string& name) {
    if (name.find('/') != std::string::npos) return name;
    const char* path = std::getenv("PATH");
    std::string_view folders = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
    while (!folders.empty()) {
        const auto colon = folders.find(':');
        const std::string_view folder = folders.substr(0, colon);
        if (!folder.empty()) {
            const std::string candidate = std::string(folder) + "/" + name;
            if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        }
        if (colon == std::string_view::npos) break;
        folders.remove_prefix(colon + 1);
    }
    return {};
}
}  // namespace

bool LinuxDesktop::open(const std::filesystem::path& file) {
    const std::string opener = executableOnPath("xdg-open");
    return !opener.empty() && orvane::Desktop::launch(opener, {file.string()});
}

bool LinuxDesktop::openWith(const std::filesystem::path& file, const std::string& application) {
    const std::string program = executableOnPath(application);
    return !program.empty() && orvane::Desktop::launch(program, {file.string()});
}

std::optional<app::Desktop::SleepToken> LinuxDesktop::beginKeepAwake(const std::string& reason) {
    try {
        const SleepInhibitor::Token token = inhibitor_->begin(reason);
        if (token < 0) return std::nullopt;
        return static_cast<SleepToken>(token);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void LinuxDesktop::endKeepAwake(SleepToken token) { inhibitor_->end(static_cast<SleepInhibitor::Token>(token)); }

}  // namespace orvane::ui
