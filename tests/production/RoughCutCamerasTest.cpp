// Which clips and cameras an automatic rough cut works with.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "production/RoughCut.h"

using namespace orvane;

namespace {

// A 10 s, 25 fps B-roll clip with no flags or decision, which counts as usable, as the "plain"
// case confirms.
VideoClip clipOf(const std::string& card, const std::string& label) {
    VideoClip clip;
    clip.id = Uuid::random();
    clip.cardName = card;
    clip.cameraLabel = label;
    clip.fps = 25;
    clip.duration = 10;
    clip.bin = ShotBin::bRoll;
    return clip;
}

TEST(RoughCutRecords, UsableClips) {
    const struct {
        const char* name;
        void (*change)(VideoClip&);
        bool usable;
    } cases[] = {
        {"plain", [](VideoClip&) {}, true},
        {"pending", [](VideoClip& c) { c.analysisPending = true; }, false},
        {"pending false", [](VideoClip& c) { c.analysisPending = false; }, true},
        {"rejected", [](VideoClip& c) { c.decision = CullDecision::reject; }, false},
        {"garbage bin", [](VideoClip& c) { c.bin = ShotBin::garbage; }, false},
        {"unmarked accidental trigger", [](VideoClip& c) { c.flags = {QualityFlag::accidentalShort}; }, false},
        {"kept accidental trigger", [](VideoClip& c) { c.flags = {QualityFlag::accidentalShort}; c.decision = CullDecision::keep; }, true},
        {"only shaky", [](VideoClip& c) { c.flags = {QualityFlag::shaky}; }, true},
        {"fps 0", [](VideoClip& c) { c.fps = 0; }, false},
        {"fps not a number", [](VideoClip& c) { c.fps = std::numeric_limits<double>::quiet_NaN(); }, false},
        {"infinite duration", [](VideoClip& c) { c.duration = std::numeric_limits<double>::infinity(); }, false},
        {"no duration", [](VideoClip& c) { c.duration = 0; }, false},
    };
    // Each case changes one field of a fresh clip. A keep decision overrides the accidentalShort
    // flag, shaky alone leaves a clip usable, and a zero or non-finite rate or duration makes it
    // unusable.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VideoClip clip = clipOf("A001", "FX6");
        c.change(clip);
        EXPECT_EQ(RoughCut::isUsable(clip), c.usable);
    }
    RoughSettings a;
    RoughSettings b = a;
    b.punches = false;
    // Settings that differ only in punches compare unequal, and an empty plan lasts 0 frames.
    EXPECT_NE(a, b);
    EXPECT_EQ(RoughPlan{}.duration(), 0);
}

TEST(RoughCutCameras, NamesAndOrder) {
    // When the label equals the card the name is the card alone; otherwise the name is "card /
    // label", even with an empty label, as in "B002 / ".
    EXPECT_EQ(RoughCut::cameraName(clipOf("A001", "A001")), "A001");
    EXPECT_EQ(RoughCut::cameraName(clipOf("A001", "Sony FX6")), "A001 / Sony FX6");
    EXPECT_EQ(RoughCut::cameraName(clipOf("B002", "")), "B002 / ");

    auto interview = [](const char* card, const char* label) {
        VideoClip c = clipOf(card, label);
        c.bin = ShotBin::interviews;
        return c;
    };
    auto speaking = [](const char* card, const char* label) {
        VideoClip c = clipOf(card, label);
        c.audio.speechRatio = 0.5;
        return c;
    };
    // Gives a clip whose card and label are the same, so its camera name is that one string.
    auto same = [](const char* name) { return clipOf(name, name); };

    using Names = std::vector<std::string>;
    // Two speaking C clips outweigh one interview B clip. An A camera leads however little weight
    // it has. Equal weights sort by byte order, so uppercase "Zed" comes before "alpha".
    const struct {
        const char* name;
        std::vector<VideoClip> clips;
        Names expected;
    } cases[] = {
        {"nothing usable", {}, {}},
        {"weight decides", {interview("B", "FX3"), speaking("C", "FX3"), speaking("C", "FX3")}, {"C / FX3", "B / FX3"}},
        {"an A camera comes first",
         {interview("B", "FX3"), speaking("C", "FX3"), speaking("C", "FX3"), clipOf("A", "FX6")},
         {"A / FX6", "C / FX3", "B / FX3"}},
        {"equal weight by text", {same("C001"), same("B002"), same("alpha"), same("Zed")}, {"B002", "C001", "Zed", "alpha"}},
        {"A camera spellings", {same("Camera A"), same("ACAM"), same("A-Cam"), same("CAM A"), same("A001 / Sony FX6")},
         {"A-Cam", "ACAM", "CAM A", "A001 / Sony FX6", "Camera A"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ShootSession shoot;
        shoot.clips = c.clips;
        EXPECT_EQ(RoughCut::cameras(shoot), c.expected);
    }
    ShootSession garbage;
    VideoClip rejected = interview("A", "A");
    rejected.decision = CullDecision::reject;
    VideoClip pending = interview("B", "B");
    pending.analysisPending = true;
    garbage.clips = {rejected, pending};
    // Interview clips that are rejected or still pending are not usable, so they contribute no
    // camera.
    EXPECT_TRUE(RoughCut::cameras(garbage).empty());
}

}  // namespace
