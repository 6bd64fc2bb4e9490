#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "platform/core/Record.h"
#include "platform/core/Url.h"

namespace orvane {

// The format-safety verdict of one offloaded card. Its identity is the primary roll folder.
struct CardVerification {
    // The card's root folder.
    Url source{};
    // The roll folder on the primary destination.
    Url primary{};
    std::optional<Url> backup{};
    std::int64_t files = 0;
    bool safe = false;
    std::string reason{};
    std::optional<std::vector<std::string>> recorderWarnings{};

    const Url& id() const noexcept { return primary; }

    static constexpr std::string_view recordName = "CardVerification";
    static constexpr auto fields() {
        return std::tuple{
            field("source", &CardVerification::source),
            field("primary", &CardVerification::primary),
            field("backup", &CardVerification::backup),
            field("files", &CardVerification::files),
            field("safe", &CardVerification::safe),
            field("reason", &CardVerification::reason),
            field("recorderWarnings", &CardVerification::recorderWarnings),
        };
    }
    friend bool operator==(const CardVerification& a, const CardVerification& b) { return sameFields(a, b); }
};

}  // namespace orvane
