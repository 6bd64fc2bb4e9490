#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "platform/core/Record.h"

namespace orvane {

// The film slate read from a clip's picture. Texts are upper-case, "" when not read.
struct CameraSlate {
    std::string scene{};
    std::string take{};
    std::string roll{};
    // Time of the frame on which the slate was read.
    double observed = 0;
    // Time of the clap; absent for MOS slates and when none was confirmed.
    std::optional<double> clap{};
    bool mos = false;
    // Read in the clip's tail.
    bool tail = false;

    static constexpr std::string_view recordName = "CameraSlate";
    static constexpr auto fields() {
        return std::tuple{
            field("scene", &CameraSlate::scene),
            field("take", &CameraSlate::take),
            field("roll", &CameraSlate::roll),
            field("observed", &CameraSlate::observed),
            field("clap", &CameraSlate::clap),
            field("mos", &CameraSlate::mos),
            field("tail", &CameraSlate::tail),
        };
    }
    friend bool operator==(const CameraSlate& a, const CameraSlate& b) { return sameFields(a, b); }
};

}  // namespace orvane
