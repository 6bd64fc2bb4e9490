#pragma once

#include "platform/dbus/SleepInhibitor.h"

#include <optional>
#include <string>

namespace orvane {

// logind's Inhibit("idle:sleep", ..., "block") on the system bus; the hold is the file
// descriptor logind returns, and closing it ends the hold.
class LogindInhibitor final : public SleepInhibitor {
public:
    // `busAddress` replaces the system bus (a test's own address); none means the system bus.
    explicit LogindInhibitor(std::optional<std::string> busAddress = std::nullopt);

    Token begin(const std::string& reason) override;
    void end(Token token) noexcept override;

private:
    std::optional<std::string> busAddress_;
};

}  // namespace orvane
