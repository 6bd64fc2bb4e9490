// Speech ranges, the three-lane assembly and the whole rough cut of a shoot.

#include <gtest/gtest.h>

#include <limits>

#include "platform/core/Error.h"
#include "platform/media/MovieWriter.h"
#include "production/RoughCut.h"
#include "support/TempFolder.h"

using namespace orvane;
using namespace orvane::testing;
using Ranges = std::vector<std::pair<double, double>>;

namespace {

// Every word gets a fresh random id and a default length of 0.4 s, so a word starting at 2 ends at
// 2.4; the last two fields are fixed at 0.9 and false for every word.
TranscriptWord word(const char* text, double start, double duration = 0.4) {
    return TranscriptWord{Uuid::random(), text, start, duration, 0.9, false};
}

// Builds a 25 fps interview clip whose clean window spans the whole duration, so the speech ranges
// come only from the words, takes and crew remarks each case adds. The source path lies under
// /nonexistent; tests that need real media point sourceURL at a written file instead.
VideoClip talking(const std::string& name, std::vector<TranscriptWord> words, double duration = 20) {
    VideoClip clip;
    clip.id = Uuid::random();
    clip.fileName = name;
    clip.cardName = "A";
    clip.cameraLabel = "A";
    clip.sourceURL = Url::fileURL("/nonexistent/" + name);
    clip.fps = 25;
    clip.duration = duration;
    clip.cleanIn = 0;
    clip.cleanOut = duration;
    clip.bin = ShotBin::interviews;
    clip.audio.words = std::move(words);
    return clip;
}

// ASSERT_EQ stops this helper before the loop when the counts differ, so indexing never runs past
// the shorter list; each bound must match within 1e-9.
void expectRanges(const Ranges& got, const Ranges& expected) {
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_NEAR(got[i].first, expected[i].first, 1e-9);
        EXPECT_NEAR(got[i].second, expected[i].second, 1e-9);
    }
}

TEST(RoughCutSpeech, Ranges) {
    // Builds a RollTake from its bounds and its preferred flag, which the take cases vary.
    auto take = [](double s, double e, bool preferred) {
        RollTake t;
        t.start = s;
        t.end = e;
        t.preferred = preferred;
        return t;
    };
    // The 0.75 s gap (1.5 to 2.25) splits speech where the 0.5 s gap does not, and each piece is
    // padded on its own. A remark at 8 s ends the window at 8, while the one at 1 s, before
    // cleanIn 2, leaves the start alone. One unpreferred take is used as is, but two unpreferred
    // takes fall back to the clean window. A NaN cleanIn reads as 0.
    const struct {
        const char* name;
        VideoClip clip;
        Ranges expected;
    } cases[] = {
        {"no word inside the clean window", [] { auto c = talking("a", {word("x", 15)}); c.cleanIn = 2; c.cleanOut = 10; return c; }(),
         {{2, 10}}},
        {"0.5 s silence stays together", talking("a", {word("a", 1, 0.5), word("b", 2)}), {{0.9, 2.52}}},
        {"0.75 s silence splits", talking("a", {word("a", 1, 0.5), word("b", 2.25)}), {{0.9, 1.62}, {2.15, 2.77}}},
        {"crew remark ends the clean window",
         [] { auto c = talking("a", {}); c.cleanIn = 2; c.cleanOut = 12;
              c.audio.crewComments = {CrewComment{Uuid{}, 1.0, "", CrewReactionSentiment::direction, 0},
                                      CrewComment{Uuid{}, 8.0, "", CrewReactionSentiment::direction, 0}}; return c; }(),
         {{2, 8}}},
        {"one roll take, not preferred", [&] { auto c = talking("a", {}); c.rollTakes = std::vector{take(3, 6, false)}; return c; }(),
         {{3, 6}}},
        {"two takes, none preferred: clean window",
         [&] { auto c = talking("a", {}); c.rollTakes = std::vector{take(3, 6, false), take(7, 9, false)}; return c; }(), {{0, 20}}},
        {"long lead-in inside a take", [&] { auto c = talking("a", {word("w", 6)}); c.rollTakes = std::vector{take(3, 7, true), take(10, 11, true)}; return c; }(),
         {{3, 6.52}, {10, 11}}},
        {"short lead-in inside a take", [&] { auto c = talking("a", {word("w", 5)}); c.rollTakes = std::vector{take(3, 6, false)}; return c; }(),
         {{4.9, 5.52}}},
        {"clean in not a number", [] { auto c = talking("a", {}); c.cleanIn = std::numeric_limits<double>::quiet_NaN(); c.cleanOut = 5; return c; }(),
         {{0, 5}}},
    };
    // SCOPED_TRACE labels any failure with the case name, because every case shares one assertion.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectRanges(RoughCut::speechRanges(c.clip), c.expected);
    }
}

// The cases mark the accepted bounds: sequence rates of 1 and 240 pass, as do minimums of 4 and
// 10. Just outside them (0.5, 240.5, 3.9, 10.1) and a NaN rate, assemble throws Error.
TEST(RoughCutAssembly, ValidationAndLaneOne) {
    const VideoClip a = talking("a", {word("Hello.", 1), word("again", 2)}, 12);
    NLEExportOptions options;
    RoughSettings settings;
    const struct {
        double fps, minimum;
        bool ok;
    } cases[] = {{240, 10, true}, {1, 4, true}, {240.5, 5, false}, {0.5, 5, false}, {25, 3.9, false}, {25, 10.1, false},
                 {std::numeric_limits<double>::quiet_NaN(), 5, false}};
    for (const auto& c : cases) {
        options.sequenceFPS = c.fps;
        settings.minimum = c.minimum;
        if (c.ok) {
            EXPECT_NO_THROW(RoughCut::assemble({a}, {}, {}, settings, options));
        } else {
            EXPECT_THROW(RoughCut::assemble({a}, {}, {}, settings, options), Error);
        }
    }
    // The options and settings are reset to valid values, so the only thing wrong in the next call
    // is the empty dialogue list.
    options.sequenceFPS = 25;
    settings.minimum = 5;
    EXPECT_THROW(RoughCut::assemble({}, {}, {}, settings, options), Error);

    // Clip b has no words, so its range is the full 6 s clean window: 6 × 25 = 150 frames.
    const VideoClip b = talking("b", {}, 6);
    const auto plan = RoughCut::assemble({a, b}, {}, {}, settings, options);
    ASSERT_GE(plan.edits.size(), 2u);
    EXPECT_EQ(plan.edits[0].start, 0);
    // The speech of a runs from 0.92 to 2.52, so the length is 25 × 1.6 = 40 frames. The 0.00001
    // keeps a product that lands just under 40, such as 39.99999, from flooring to 39.
    EXPECT_EQ(plan.edits[0].length, std::int64_t(std::floor(25 * (2.52 - 0.92) + 0.00001)));
    EXPECT_DOUBLE_EQ(plan.edits[0].source, 0.92);  // 0.9 moved up to the clip's frame grid
    // Dialogue edits follow one another with no gap, so b starts where a's frames end.
    EXPECT_EQ(plan.edits[1].start, plan.edits[0].length);
    EXPECT_EQ(plan.duration(), plan.edits[0].length + 150);
    // No angles map was passed, so the plan carries the note about a missing second angle.
    EXPECT_EQ(plan.notes, std::vector<std::string>{"No synchronized second angle found."});
}

// Keeps the edits on lane n in the plan's own order, so index 0 is that lane's earliest edit.
std::vector<RoughEdit> lane(const RoughPlan& plan, int n) {
    std::vector<RoughEdit> out;
    for (const auto& e : plan.edits)
        if (e.lane == n) out.push_back(e);
    return out;
}

TEST(RoughCutAssembly, InsertsBRollAngleOrPunch) {
    // 40 s of speech with one sentence end at 12.5 s: one window [313, 438) at 25 fps, minimum 5.
    VideoClip a = talking("a", {word("river", 0, 12), word("cold.", 12.05, 0.4), word("lake", 12.5, 27)}, 40);
    VideoClip broll = talking("b", {}, 30);
    broll.bin = ShotBin::bRoll;
    broll.shotMoments = std::vector{ShotMoment{3, {"frozen lake"}}};
    VideoClip angle = talking("c", {}, 60);
    NLEExportOptions options;
    options.sequenceFPS = 25;
    RoughSettings settings;

    // Clip a also sits in the cutaway list, but the only edit expected from it in lane 3 is none.
    // The B-roll starts at 3 s, the time of its one ShotMoment, lasts at least 125 frames (5 s at
    // 25 fps) and appears once.
    auto plan = RoughCut::assemble({a}, {a, broll}, {}, settings, options);
    auto three = lane(plan, 3);
    ASSERT_FALSE(three.empty());
    EXPECT_EQ(three[0].clip.id, broll.id);
    EXPECT_DOUBLE_EQ(three[0].source, 3);
    EXPECT_GE(three[0].length, 125);
    EXPECT_EQ(std::count_if(three.begin(), three.end(), [&](auto& e) { return e.clip.id == broll.id; }), 1);

    // With cutaways off and one angle at offset −5, lane 2 holds only that angle. The notes stay
    // empty because an angle was supplied.
    settings.cutaways = false;
    const std::map<Uuid, std::vector<RoughCut::Angle>> one = {{a.id, {RoughCut::Angle{angle, -5}}}};
    plan = RoughCut::assemble({a}, {a, broll}, one, settings, options);
    auto two = lane(plan, 2);
    ASSERT_FALSE(two.empty());
    EXPECT_TRUE(plan.notes.empty());
    for (const auto& e : two) EXPECT_EQ(e.clip.id, angle.id);

    // Two angles of the same clip make every lane-2 edit a punch. Turning punches off then leaves
    // lane 2 empty, since there are no cutaways either.
    const std::map<Uuid, std::vector<RoughCut::Angle>> both = {{a.id, {RoughCut::Angle{angle, -5}, RoughCut::Angle{angle, 0}}}};
    plan = RoughCut::assemble({a}, {}, both, settings, options);
    two = lane(plan, 2);
    ASSERT_FALSE(two.empty());
    for (const auto& e : two) EXPECT_TRUE(e.punch);
    settings.punches = false;
    EXPECT_TRUE(lane(RoughCut::assemble({a}, {}, both, settings, options), 2).empty());
}

TEST(RoughCutAssembly, MinimumFramesRoundUp) {
    // Ten seconds then twenty of speech: the one cut point, where the second clip starts, opens a
    // window with no hard point within [c + M, c + 2M], so the punch-in lasts exactly M frames.
    const VideoClip a = talking("a", {word("river", 0, 9.88)}, 10);
    const VideoClip b = talking("b", {word("cold", 0, 19.88)}, 20);
    const VideoClip angle = talking("c", {}, 60);
    const std::map<Uuid, std::vector<RoughCut::Angle>> both = {{b.id, {RoughCut::Angle{angle, -5}, RoughCut::Angle{angle, 0}}}};
    const struct {
        double fps, minimum;
        std::int64_t cut, frames;
    } cases[] = {{25, 4, 250, 100}, {23.976, 5, 239, 120}, {24, 4.5, 240, 108}, {30, 10, 300, 300}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fps);
        NLEExportOptions options;
        options.sequenceFPS = c.fps;
        RoughSettings settings;
        settings.minimum = c.minimum;
        const auto punches = lane(RoughCut::assemble({a, b}, {}, both, settings, options), 2);
        ASSERT_EQ(punches.size(), 1u);
        EXPECT_EQ(punches[0].start, c.cut);
        EXPECT_EQ(punches[0].length, c.frames);
        EXPECT_TRUE(punches[0].punch);
    }
}

// Clip a gives 250 frames and clip b gives 50. The B-roll piece that starts with clip c begins at
// source 3 + 50 / 25 = 5 s, carrying on from the first piece.
TEST(RoughCutAssembly, BRollSpansTwoDialogueEdits) {
    // Cut points at 250 and 300 (edit starts); the window [250, 350) covers the 2 s clip and the
    // start of the next one, so the B-roll runs on across both with continuous source time.
    const VideoClip a = talking("a", {word("river", 0, 9.88)}, 10);
    const VideoClip b = talking("b", {word("lake", 0, 1.88)}, 2);
    const VideoClip c = talking("c", {word("frozen", 0, 19.88)}, 20);
    VideoClip broll = talking("d", {}, 30);
    broll.bin = ShotBin::bRoll;
    broll.shotMoments = std::vector{ShotMoment{3, {"frozen lake"}}};
    NLEExportOptions options;
    options.sequenceFPS = 25;
    RoughSettings settings;
    settings.minimum = 4;
    const auto three = lane(RoughCut::assemble({a, b, c}, {a, b, c, broll}, {}, settings, options), 3);
    ASSERT_EQ(three.size(), 2u);
    for (const auto& e : three) EXPECT_EQ(e.clip.id, broll.id);
    EXPECT_EQ(three[0].start, 250);
    EXPECT_EQ(three[0].length, 50);
    EXPECT_DOUBLE_EQ(three[0].source, 3.0);
    EXPECT_EQ(three[1].start, 300);
    EXPECT_EQ(three[1].length, 50);
    EXPECT_DOUBLE_EQ(three[1].source, 5.0);
}

TEST(RoughCutPlan, DialogueOrder) {
    // Makes a 12 s clip in the given bin with a given capture date; with speaks false it has no
    // words, so it is never a dialogue candidate.
    auto clip = [](const char* name, ShotBin bin, double date, bool speaks = true) {
        VideoClip c = talking(name, speaks ? std::vector{word("hello", 1)} : std::vector<TranscriptWord>{}, 12);
        c.bin = bin;
        c.captureDate = Date{date};
        return c;
    };
    // Builds a take group with a hero and an ordered member list, whose first entry some cases
    // rely on.
    auto group = [](const VideoClip& hero, std::vector<Uuid> members) {
        TakeGroup g;
        g.id = Uuid::random();
        g.heroClipID = hero.id;
        g.clipIDs = std::move(members);
        return g;
    };
    const VideoClip b = clip("b.mov", ShotBin::wide, 5), a = clip("a.mov", ShotBin::wide, 5), c = clip("c.mov", ShotBin::wide, 1);
    const VideoClip quiet = clip("quiet.mov", ShotBin::wide, 0, false);
    const VideoClip garbage = clip("garbage.mov", ShotBin::garbage, 0);
    const VideoClip interview = clip("i.mov", ShotBin::interviews, 9);
    const VideoClip closeUp = clip("cu.mov", ShotBin::closeUp, 9);
    const struct {
        const char* name;
        std::vector<VideoClip> clips;
        std::vector<TakeGroup> groups;
        std::vector<std::string> order;
    } cases[] = {
        {"every speech clip by date, then name; never garbage", {b, a, c, quiet, garbage}, {}, {"c.mov", "a.mov", "b.mov"}},
        {"interviews narrow the candidates", {b, interview, c}, {}, {"i.mov"}},
        {"close-ups with words narrow them", {b, closeUp, c}, {}, {"cu.mov"}},
        {"grouped clips narrow them, one per group", {b, a, c}, {group(b, {a.id, b.id})}, {"b.mov"}},
        {"a hero that is no candidate: the first listed one", {b, a, c, garbage}, {group(garbage, {garbage.id, a.id, b.id})}, {"a.mov"}},
        {"a group whose first member is used adds nothing", {b, a, c},
         {group(b, {b.id, a.id}), group(b, {b.id, c.id})}, {"b.mov", "c.mov"}},
    };
    NLEExportOptions options;
    options.sequenceFPS = 25;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        ShootSession shoot;
        shoot.clips = k.clips;
        shoot.takeGroups = k.groups;
        std::vector<std::string> order;
        // Lane 1 of the full plan gives the dialogue order that is compared as file names.
        for (const auto& e : lane(RoughCut::make(shoot, RoughSettings{}, options), 1)) order.push_back(e.clip.fileName);
        EXPECT_EQ(order, k.order);
    }

    // A second camera equal to the primary gives no angles.
    VideoClip other = clip("b2.mov", ShotBin::wide, 3);
    // The chained assignment sets both fields to "B", so this clip's camera name is "B".
    other.cardName = other.cameraLabel = "B";
    ShootSession shoot;
    shoot.clips = {a, other};
    RoughSettings same;
    same.secondary = "A";
    // The primary clip a has card and label "A", so its camera name is "A"; choosing "A" as
    // secondary gives no distinct camera and yields the note.
    EXPECT_EQ(RoughCut::make(shoot, same, options).notes, std::vector<std::string>{"No synchronized second angle found."});
}

// The edits carry the media layer's label of the file's timecode track, drop frame included.
TEST(RoughCutPlan, StampsDropFrameLabels) {
    const struct {
        int numerator, denominator;
        const char* timecode;
    } cases[] = {{30000, 1001, "01:00:00;02"}, {60000, 1001, "01:00:00;04"}, {30, 1, "01:00:00:00"}, {60, 1, "00:10:00:00"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.timecode);
        // Each case writes its movie into its own TempFolder, so every file is discarded when its
        // case ends.
        TempFolder folder;
        media::VideoTrackRecipe video;
        video.frameCount = 10;
        video.rateNumerator = c.numerator;
        video.rateDenominator = c.denominator;
        video.timecode = c.timecode;
        media::MovieRecipe recipe;
        recipe.video = video;
        media::writeMovie(folder / "tc.mov", recipe);
        VideoClip clip = talking("tc.mov", {word("hello", 1)}, 12);
        clip.sourceURL = Url::fileURL((folder / "tc.mov").string());
        // The clip's own stored timecode differs from the file's track, so a passing case shows
        // the label was read from the file.
        clip.startTimecode = "02:00:00:00";
        ShootSession shoot;
        shoot.clips = {clip};
        NLEExportOptions options;
        options.sequenceFPS = 25;
        const auto plan = RoughCut::make(shoot, RoughSettings{}, options);
        ASSERT_FALSE(plan.edits.empty());
        EXPECT_EQ(plan.edits[0].clip.startTimecode, c.timecode);
    }
}

TEST(RoughCutPlan, MakeChoosesStampsAndCancels) {
    TempFolder folder;
    media::VideoTrackRecipe video;
    video.frameCount = 25;
    video.rateNumerator = 25;
    media::MovieRecipe recipe;
    recipe.video = video;
    // This movie is written without a timecode, which the next asserts expect to see as
    // 00:00:00:00.
    media::writeMovie(folder / "plain.mov", recipe);

    VideoClip readable = talking("plain.mov", {word("hello", 1)}, 12);
    readable.sourceURL = Url::fileURL((folder / "plain.mov").string());
    readable.startTimecode = "01:00:00:00";
    VideoClip offline = talking("gone.mov", {word("world", 1)}, 12);
    offline.startTimecode = "02:00:00:00";
    offline.captureDate = Date{5};
    ShootSession shoot;
    shoot.clips = {readable, offline};
    NLEExportOptions options;
    options.sequenceFPS = 25;

    const auto plan = RoughCut::make(shoot, RoughSettings{}, options);
    ASSERT_GE(plan.edits.size(), 2u);
    EXPECT_EQ(plan.edits[0].clip.id, readable.id);
    // The readable file's label replaces the stored 01:00:00:00, while the offline clip, whose
    // file cannot be read, keeps its stored timecode.
    EXPECT_EQ(plan.edits[0].clip.startTimecode, "00:00:00:00");
    EXPECT_EQ(plan.edits[1].clip.startTimecode, "02:00:00:00");

    RoughSettings other;
    // A primary camera that matches no clip makes make throw Error with this exact message;
    // ADD_FAILURE marks the case as failed if nothing is thrown.
    other.primary = "Z";
    try {
        RoughCut::make(shoot, other, options);
        ADD_FAILURE();
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "Choose a primary camera with analyzed dialogue or interview footage.");
    }
    VideoClip second = talking("b.mov", {}, 12);
    second.cardName = "B";
    second.cameraLabel = "B";
    shoot.clips.push_back(second);
    // A cancel callback that always returns true makes make throw Cancelled instead of returning a
    // plan.
    EXPECT_THROW(RoughCut::make(shoot, RoughSettings{}, options, [] { return true; }), Cancelled);
}

}  // namespace
