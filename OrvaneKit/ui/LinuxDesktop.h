#pragma once

#include "app/Ports.h"

#include <memory>

namespace orvane {
class SleepInhibitor;
}

namespace orvane::ui {

// The desktop as the controller reaches it on Linux: the file manager over D-Bus, xdg-open, and
// logind's sleep inhibitor. Programs are started with an argument list, never through a shell.
class LinuxDesktop final : public app::Desktop {
public:
    // `inhibitor` defaults to logind on the system bus.
    explicit LinuxDesktop(std::shared_ptr<SleepInhibitor> inhibitor = nullptr);
    ~LinuxDesktop() override;

    bool reveal(const std::filesystem::path& file) override;
    bool open(const std::filesystem::path& file) override;
    bool openWith(const std::filesystem::path& file, const std::string& application) override;
    std::optional<SleepToken> beginKeepAwake(const std::string& reason) override;
    void endKeepAwake(SleepToken token) override;

private:
    std::shared_ptr<SleepInhibitor> inhibitor_;
};

}  // namespace orvane::ui
