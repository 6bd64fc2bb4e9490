#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/core/Enum.h"

namespace orvane {

// The kind of a crew remark heard in a clip; the stored text is the case name.
enum class CrewReactionSentiment : std::uint8_t { positive, negative, direction };

template <>
struct EnumCases<CrewReactionSentiment> {
    static constexpr std::array all{CrewReactionSentiment::positive, CrewReactionSentiment::negative,
                                    CrewReactionSentiment::direction};
};

constexpr std::string_view rawValue(CrewReactionSentiment s) noexcept {
    switch (s) {
        case CrewReactionSentiment::positive: return "positive";
        case CrewReactionSentiment::negative: return "negative";
        case CrewReactionSentiment::direction: return "direction";
    }
    return {};
}

}  // namespace orvane
