#pragma once

#include <cstdint>
#include <string>

namespace orvane {

// Keeps the machine from idle sleep while a hold is open.
class SleepInhibitor {
public:
    using Token = std::int64_t;

    virtual ~SleepInhibitor() = default;
    // Opens a hold with the reason the system shows; throws orvane::Error when none can be taken.
    virtual Token begin(const std::string& reason) = 0;
    // Closes a hold that `begin` returned.
    virtual void end(Token token) noexcept = 0;
};

}  // namespace orvane
