#pragma once

#include <cstdint>
#include <string_view>
#include <tuple>

#include "platform/core/Record.h"

namespace orvane {

// What the analysis measured at one instant of a clip. Times in seconds from the clip's start,
// levels in dBFS, picture fractions 0 to 1; no range is enforced.
struct TimelineSample {
    double second = 0;
    // Picture sharpness, 0 to 100.
    double sharpness = 0;
    // Mean brightness, 0 (black) to 1 (white).
    double luma = 0;
    double highlightClip = 0;
    double shadowClip = 0;
    // Picture change against the previous sample, 0 to 1.5.
    double motion = 0;
    // Red against blue, -0.5 to 0.5.
    double warmth = 0;
    double audioRMSdB = 0;
    double audioPeakdB = 0;
    bool hasAudioClip = false;
    bool hasSpeech = false;
    std::int64_t faceCount = 0;
    double eyeLineScore = 0;
    double facialEnergy = 0;
    double eyesOpenRatio = 0;

    // The picture is usable at this instant: sharp enough, neither too dark nor too bright, not blown out,
    // not crushed, not moving too much. A NaN in any of these fields makes it not clean.
    bool isCleanFrame() const noexcept;

    static constexpr std::string_view recordName = "TimelineSample";
    static constexpr auto fields() {
        return std::tuple{
            field("second", &TimelineSample::second),
            field("sharpness", &TimelineSample::sharpness),
            field("luma", &TimelineSample::luma),
            field("highlightClip", &TimelineSample::highlightClip),
            field("shadowClip", &TimelineSample::shadowClip),
            field("motion", &TimelineSample::motion),
            field("warmth", &TimelineSample::warmth),
            field("audioRMSdB", &TimelineSample::audioRMSdB),
            field("audioPeakdB", &TimelineSample::audioPeakdB),
            field("hasAudioClip", &TimelineSample::hasAudioClip),
            field("hasSpeech", &TimelineSample::hasSpeech),
            field("faceCount", &TimelineSample::faceCount),
            field("eyeLineScore", &TimelineSample::eyeLineScore),
            field("facialEnergy", &TimelineSample::facialEnergy),
            field("eyesOpenRatio", &TimelineSample::eyesOpenRatio),
        };
    }
    friend bool operator==(const TimelineSample& a, const TimelineSample& b) { return sameFields(a, b); }
};

}  // namespace orvane
