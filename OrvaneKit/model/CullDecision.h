#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/core/Enum.h"

namespace orvane {

// The user's cull decision on a clip; the stored text is the case name.
enum class CullDecision : std::uint8_t { unmarked, keep, bestTake, reject };

template <>
struct EnumCases<CullDecision> {
    static constexpr std::array all{CullDecision::unmarked, CullDecision::keep, CullDecision::bestTake,
                                    CullDecision::reject};
};

constexpr std::string_view rawValue(CullDecision d) noexcept {
    switch (d) {
        case CullDecision::unmarked: return "unmarked";
        case CullDecision::keep: return "keep";
        case CullDecision::bestTake: return "bestTake";
        case CullDecision::reject: return "reject";
    }
    return {};
}

}  // namespace orvane
