#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/core/Enum.h"

namespace orvane {

// The bin a clip is sorted into. The stored text is also the name shown, the identity and the catalog's value.
enum class ShotBin : std::uint8_t { interviews, closeUp, wide, drone, goldenHour, bRoll, garbage };

template <>
struct EnumCases<ShotBin> {
    static constexpr std::array all{ShotBin::interviews, ShotBin::closeUp,    ShotBin::wide,   ShotBin::drone,
                                    ShotBin::goldenHour, ShotBin::bRoll, ShotBin::garbage};
};

constexpr std::string_view rawValue(ShotBin b) noexcept {
    switch (b) {
        case ShotBin::interviews: return "Interviews";
        case ShotBin::closeUp: return "Close-Up";
        case ShotBin::wide: return "Wide";
        case ShotBin::drone: return "Drone";
        case ShotBin::goldenHour: return "Golden Hour";
        case ShotBin::bRoll: return "B-Roll";
        case ShotBin::garbage: return "Garbage";
    }
    return {};
}

constexpr std::string_view id(ShotBin b) noexcept { return rawValue(b); }

// The case's position in the fixed order.
constexpr int sortOrder(ShotBin b) noexcept { return static_cast<int>(b); }

// Name of the symbol image drawn beside the bin.
constexpr std::string_view symbol(ShotBin b) noexcept {
    switch (b) {
        case ShotBin::interviews: return "person.wave.2.fill";
        case ShotBin::closeUp: return "person.crop.rectangle.fill";
        case ShotBin::wide: return "mountain.2.fill";
        case ShotBin::drone: return "airplane";
        case ShotBin::goldenHour: return "sun.horizon.fill";
        case ShotBin::bRoll: return "film.stack";
        case ShotBin::garbage: return "trash.slash.fill";
    }
    return {};
}

// Label colour of the bin's clips in xmeml projects.
constexpr std::string_view nleColorLabel(ShotBin b) noexcept {
    switch (b) {
        case ShotBin::interviews: return "Caribbean";
        case ShotBin::closeUp: return "Violet";
        case ShotBin::wide: return "Iris";
        case ShotBin::drone: return "Cerulean";
        case ShotBin::goldenHour: return "Mango";
        case ShotBin::bRoll: return "Tan";
        case ShotBin::garbage: return "Rose";
    }
    return {};
}

// Colour name shown beside the bin in the export preview.
constexpr std::string_view resolveColorName(ShotBin b) noexcept {
    switch (b) {
        case ShotBin::interviews: return "Teal";
        case ShotBin::closeUp: return "Purple";
        case ShotBin::wide: return "Blue";
        case ShotBin::drone: return "Cyan";
        case ShotBin::goldenHour: return "Orange";
        case ShotBin::bRoll: return "Beige";
        case ShotBin::garbage: return "Pink";
    }
    return {};
}

}  // namespace orvane
