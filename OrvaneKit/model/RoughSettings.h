#pragma once

#include <string>

namespace orvane {

// What the user chose for an automatic rough cut.
struct RoughSettings {
    // Camera names; empty means choose automatically.
    std::string primary{};
    std::string secondary{};
    // Shortest inserted shot in seconds, 4 to 10.
    double minimum = 5;
    // Keyword-matched B-roll on lane 3.
    bool cutaways = true;
    // Punch-ins on lane 2.
    bool punches = true;

    friend bool operator==(const RoughSettings&, const RoughSettings&) = default;
};

}  // namespace orvane
