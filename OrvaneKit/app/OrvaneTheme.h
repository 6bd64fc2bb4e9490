#pragma once

#include "model/QualityFlag.h"
#include "model/ShotBin.h"

namespace orvane::app {

// An sRGB colour, each part from 0 to 1.
struct Colour {
    double red = 0, green = 0, blue = 0, opacity = 1;
    constexpr bool operator==(const Colour&) const = default;
};

// The one palette: dark surfaces, white lines and secondary text, five accents.
namespace OrvaneTheme {
inline constexpr Colour surfaceBg{0.085, 0.09, 0.105, 1};
inline constexpr Colour panelBg{0.115, 0.122, 0.142, 1};
inline constexpr Colour elevatedBg{0.15, 0.16, 0.185, 1};
inline constexpr Colour border{1, 1, 1, 0.09};
inline constexpr Colour subtleText{1, 1, 1, 0.58};
inline constexpr Colour accentEmerald{0.16, 0.84, 0.56, 1};
inline constexpr Colour accentAmber{0.98, 0.68, 0.22, 1};
inline constexpr Colour accentCyan{0.22, 0.78, 0.96, 1};
inline constexpr Colour accentRose{0.96, 0.34, 0.42, 1};
inline constexpr Colour accentViolet{0.66, 0.48, 0.98, 1};

constexpr Colour color(ShotBin bin) noexcept {
    switch (bin) {
        case ShotBin::interviews: return accentEmerald;
        case ShotBin::closeUp: return accentViolet;
        case ShotBin::wide: return {0.34, 0.58, 0.98, 1};
        case ShotBin::drone: return accentCyan;
        case ShotBin::goldenHour: return accentAmber;
        case ShotBin::bRoll: return {0.78, 0.72, 0.58, 1};
        case ShotBin::garbage: return accentRose;
    }
    return accentRose;
}

// Rose for the flags that make an unmarked clip garbage, amber for the rest.
constexpr Colour color(QualityFlag flag) noexcept {
    switch (flag) {
        case QualityFlag::outOfFocus:
        case QualityFlag::tripodSetup:
        case QualityFlag::pocketShot:
        case QualityFlag::accidentalShort: return accentRose;
        default: return accentAmber;
    }
}
}  // namespace OrvaneTheme

}  // namespace orvane::app
