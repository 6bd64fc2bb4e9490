#pragma once

#include "app/Ports.h"
#include "platform/desktop/Desktop.h"

#include <memory>

namespace orvane {
class SleepInhibitor;
}

namespace orvane::ui {

// The desktop as the controller reaches it on Linux: the file manager over D-Bus, xdg-open, and
// logind's sleep inhibitor. Programs are started with an argument list, never through a shell.
class LinuxDesktop final : public app::Desktop {
public:
    // `inhibitor` defaults to logind on the system bus; `reveal` to the session bus and xdg-open.
    explicit LinuxDesktop(std::shared_ptr<SleepInhibitor> inhibitor = nullptr,
                          orvane::Desktop::RevealOptions reveal = {});
    ~LinuxDesktop() override;

    // Asks on a thread of its own, which waits for the opener's end.
    void reveal(const std::filesystem::path& file, std::function<void(bool shown)> shown) override;
    bool open(const std::filesystem::path& file) override;
    bool openWith(const std::filesystem::path& file, const std::string& application) override;
    std::optional<SleepToken> beginKeepAwake(const std::string& reason) override;
    void endKeepAwake(SleepToken token) override;

private:
    std::shared_ptr<SleepInhibitor> inhibitor_;
    orvane::Desktop::RevealOptions reveal_;
};

}  // namespace orvane::ui
