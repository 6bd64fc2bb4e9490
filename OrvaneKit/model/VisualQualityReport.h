/*
 * A per-clip picture summary built from the clip's samples. fields() lists every member for
 * Record's helpers, and equality is delegated to sameFields. Most defaults are 0 or false;
 * meanLuma and eyesOpenScore are the exceptions.
 */
#pragma once

#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "platform/core/Record.h"

namespace orvane {

// A clip's picture findings: means and peaks of its samples, scores 0 to 100.
// A new report holds the defaults that stand until the analysis measures a value.
struct VisualQualityReport {
    double meanSharpness = 0;
    double peakSharpness = 0;
    // Mid grey on TimelineSample's 0 to 1 luma scale, which lies inside the 0.08 to 0.94 band that
    // isCleanFrame accepts.
    double meanLuma = 0.5;
    // Like the sample fields they summarise, these two are 0 to 1 fractions, not 0 to 100 scores.
    double maxHighlightClip = 0;
    double maxShadowClip = 0;
    // Uses TimelineSample's 0 to 1.5 motion scale, as peakMotion does.
    double meanMotion = 0;
    double peakMotion = 0;
    // Red against blue, -0.5 to 0.5, as in TimelineSample::warmth.
    double meanWarmth = 0;
    double faceFrameRatio = 0;
    double meanFaceHeightRatio = 0;
    double eyeLineStabilityScore = 0;
    double facialEnergyScore = 0;
    // Starts at the top of the 0 to 100 scale, while the other scores start at 0.
    double eyesOpenScore = 100;
    std::vector<std::string> sceneLabels{};
    bool isPocketOrFloorShot = false;
    bool isTripodSetup = false;
    double technicalScore = 0;

    static constexpr std::string_view recordName = "VisualQualityReport";
    static constexpr auto fields() {
        return std::tuple{
            field("meanSharpness", &VisualQualityReport::meanSharpness),
            field("peakSharpness", &VisualQualityReport::peakSharpness),
            field("meanLuma", &VisualQualityReport::meanLuma),
            field("maxHighlightClip", &VisualQualityReport::maxHighlightClip),
            field("maxShadowClip", &VisualQualityReport::maxShadowClip),
            field("meanMotion", &VisualQualityReport::meanMotion),
            field("peakMotion", &VisualQualityReport::peakMotion),
            field("meanWarmth", &VisualQualityReport::meanWarmth),
            field("faceFrameRatio", &VisualQualityReport::faceFrameRatio),
            field("meanFaceHeightRatio", &VisualQualityReport::meanFaceHeightRatio),
            field("eyeLineStabilityScore", &VisualQualityReport::eyeLineStabilityScore),
            field("facialEnergyScore", &VisualQualityReport::facialEnergyScore),
            field("eyesOpenScore", &VisualQualityReport::eyesOpenScore),
            field("sceneLabels", &VisualQualityReport::sceneLabels),
            field("isPocketOrFloorShot", &VisualQualityReport::isPocketOrFloorShot),
            field("isTripodSetup", &VisualQualityReport::isTripodSetup),
            field("technicalScore", &VisualQualityReport::technicalScore),
        };
    }
    friend bool operator==(const VisualQualityReport& a, const VisualQualityReport& b) { return sameFields(a, b); }
};

}  // namespace orvane
