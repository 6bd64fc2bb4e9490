#pragma once

#include "platform/core/Error.h"
#include "platform/dbus/SleepInhibitor.h"

#include <memory>
#include <optional>
#include <string>

namespace orvane {

// Keeps the machine from idle sleep while media is copied or verified, and lets go exactly once.
class OffloadActivity {
public:
    static constexpr const char* kReason = "Orvane is copying or verifying media";

    // The caller chooses the inhibitor (logind on the system bus, a desktop port, a test's); none
    // is std::invalid_argument.
    explicit OffloadActivity(std::shared_ptr<SleepInhibitor> inhibitor);
    ~OffloadActivity();
    OffloadActivity(const OffloadActivity&) = delete;
    OffloadActivity& operator=(const OffloadActivity&) = delete;

    // Takes the hold. Gives the reason when none could be taken (no system bus, logind refused);
    // the activity then holds nothing and the work goes on without it.
    [[nodiscard]] std::optional<Error> begin();
    // Ends the hold if one is held; harmless otherwise.
    void finish() noexcept;

    const std::optional<SleepInhibitor::Token>& token() const noexcept { return token_; }

private:
    std::shared_ptr<SleepInhibitor> inhibitor_;
    std::optional<SleepInhibitor::Token> token_;
};

}  // namespace orvane
