#pragma once

#include <optional>
#include <string_view>
#include <tuple>
#include <vector>

#include "platform/core/Base64.h"
#include "platform/core/Record.h"
#include "platform/core/Uuid.h"

namespace orvane {

// One face followed through a clip.
struct FaceTrack {
    Uuid id{};
    // The ShootPerson this face belongs to, once people are grouped.
    std::optional<Uuid> person{};
    // L2-normalised feature vector, little-endian 32-bit floats.
    Bytes printData{};
    // JPEG of the face crop.
    std::optional<Bytes> portrait{};
    // Media times at which the face was seen, in order of observation.
    std::vector<double> times{};

    static constexpr std::string_view recordName = "FaceTrack";
    static constexpr auto fields() {
        return std::tuple{
            field("id", &FaceTrack::id),
            field("person", &FaceTrack::person),
            field("printData", &FaceTrack::printData),
            field("portrait", &FaceTrack::portrait),
            field("times", &FaceTrack::times),
        };
    }
    friend bool operator==(const FaceTrack& a, const FaceTrack& b) { return sameFields(a, b); }
};

}  // namespace orvane
