/*
 * Defines the quality problems a clip can carry, each with a display text that is also its
 * identity and a symbol image name. A bit test on the case's position picks the flags that alone
 * make an unmarked clip garbage. EnumCases lists every case for generic enum code.
 */
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/core/Enum.h"

namespace orvane {

// One quality problem found in a clip. The stored text is also the label shown and the identity.
enum class QualityFlag : std::uint8_t {
    // Positions matter. isFatalGarbage shifts its mask by the underlying value, so outOfFocus at 0
    // reads bit 0 (set, fatal) and shaky at 1 reads bit 1 (clear, not fatal). Inserting or
    // reordering cases changes which flags are fatal.
    outOfFocus,
    shaky,
    tripodSetup,
    overexposed,
    underexposed,
    pocketShot,
    clippedAudio,
    accidentalShort,
    silentRoll,
    visualAnalysisUnavailable,
};

template <>
struct EnumCases<QualityFlag> {
    // Keep this list in step with the declaration; a new case also needs a text and a symbol in
    // both switches.
    static constexpr std::array all{QualityFlag::outOfFocus,      QualityFlag::shaky,       QualityFlag::tripodSetup,
                                    QualityFlag::overexposed,     QualityFlag::underexposed, QualityFlag::pocketShot,
                                    QualityFlag::clippedAudio,    QualityFlag::accidentalShort,
                                    QualityFlag::silentRoll,      QualityFlag::visualAnalysisUnavailable};
};

constexpr std::string_view rawValue(QualityFlag f) noexcept {
    switch (f) {
        // These texts are stored as the identity, so editing one makes earlier stored values stop
        // matching their case.
        case QualityFlag::outOfFocus: return "Out of Focus";
        case QualityFlag::shaky: return "Shaky / Unstable";
        case QualityFlag::tripodSetup: return "Tripod Setup";
        case QualityFlag::overexposed: return "Blown Exposure";
        case QualityFlag::underexposed: return "Underexposed";
        case QualityFlag::pocketShot: return "Pocket / Floor Shot";
        case QualityFlag::clippedAudio: return "Clipped Audio";
        case QualityFlag::accidentalShort: return "Accidental Trigger";
        case QualityFlag::silentRoll: return "No Audio Signal";
        case QualityFlag::visualAnalysisUnavailable: return "Visual Analysis Unavailable";
    }
    // Reached only for a value outside the declared cases, such as a cast from an unlisted byte;
    // the result is an empty view.
    return {};
}

// Because the identity is the display text, no two cases may share a text.
constexpr std::string_view id(QualityFlag f) noexcept { return rawValue(f); }

constexpr std::string_view symbol(QualityFlag f) noexcept {
    switch (f) {
        case QualityFlag::outOfFocus: return "camera.metering.unknown";
        case QualityFlag::shaky: return "waveform.path.ecg";
        case QualityFlag::tripodSetup: return "video.slash";
        case QualityFlag::overexposed: return "sun.max.trianglebadge.exclamationmark";
        case QualityFlag::underexposed: return "moon.fill";
        case QualityFlag::pocketShot: return "hand.raised.slash.fill";
        case QualityFlag::clippedAudio: return "speaker.wave.3.fill";
        case QualityFlag::accidentalShort: return "timer";
        case QualityFlag::silentRoll: return "speaker.slash";
        case QualityFlag::visualAnalysisUnavailable: return "eye.slash";
    }
    return {};
}

// A fatal flag makes an unmarked clip garbage on its own (positions 0, 2, 5 and 7: mask 0xA5).
constexpr bool isFatalGarbage(QualityFlag f) noexcept { return ((0xA5u >> static_cast<unsigned>(f)) & 1u) != 0; }

}  // namespace orvane
