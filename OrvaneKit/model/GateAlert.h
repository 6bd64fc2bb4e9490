#pragma once

#include <charconv>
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

    // The line shown for the alert: title, the second ("3.46s") when present, the detail when not
    // empty, joined with " · ".
    std::string label() const {
        std::string line = title;
        if (second) {
            // Room for the widest double in fixed notation.
            char digits[400];
            const auto done = std::to_chars(digits, digits + sizeof digits, *second, std::chars_format::fixed, 2);
            line += " \u00B7 ";
            if (done.ec == std::errc()) line.append(digits, done.ptr);
            line += "s";
        }
        if (!detail.empty()) line += " \u00B7 " + detail;
        return line;
    }
};

}  // namespace orvane
