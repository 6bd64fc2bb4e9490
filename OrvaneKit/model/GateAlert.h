#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "platform/core/Record.h"

namespace orvane {

// One finding of the sound or picture quality check.
struct GateAlert {
    std::string title{};
    // Where the fault begins; absent for findings about the whole file.
    std::optional<double> second{};
    std::string detail{};

    static constexpr std::string_view recordName = "GateAlert";
    static constexpr auto fields() {
        return std::tuple{
            field("title", &GateAlert::title),
            field("second", &GateAlert::second),
            field("detail", &GateAlert::detail),
        };
    }
    friend bool operator==(const GateAlert& a, const GateAlert& b) { return sameFields(a, b); }
};

}  // namespace orvane
