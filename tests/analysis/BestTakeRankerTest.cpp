#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis/BestTakeRanker.h"

using namespace orvane;
using namespace orvane::BestTakeRanker;

namespace {

constexpr double base = 800000000;

struct ClipRecipe {
    std::string fileName;
    std::string line;
    double at = 0;  // seconds after the shoot's first clip
    std::string camera = "Camera A";
    bool reset = false;  // the crew asked to go again
};

VideoClip clip(const ClipRecipe& s) {
    VideoClip c = VideoClip::make({.id = Uuid::random(),
                                   .fileName = s.fileName,
                                   .sourceURL = Url::fileURL("/card/" + s.fileName),
                                   .cameraLabel = s.camera,
                                   .duration = 10,
                                   .captureDate = Date{base + s.at},
                                   .assignedTrack = 1});
    c.audio.transcript = s.line;
    c.audio.talentLineTranscript = s.line;
    c.audio.vocalConfidenceScore = 80;
    if (s.reset)
        c.audio.crewComments.push_back({.id = Uuid::random(), .timestamp = 9, .text = "Go Again",
                                        .sentiment = CrewReactionSentiment::negative, .scoreDelta = -12});
    return c;
}

std::vector<std::string> tokens(const std::string& text) { return contentTokens(text); }

// Which clips (by file name) ended up in which group, in group and rank order.
std::vector<std::vector<std::string>> grouped(std::vector<VideoClip> clips) {
    const auto groups = rankAndGroup(clips);
    std::vector<std::vector<std::string>> out;
    for (const auto& g : groups) {
        std::vector<std::string> names;
        for (const auto& id : g.clipIDs)
            for (const auto& c : clips)
                if (c.id == id) names.push_back(c.fileName);
        out.push_back(names);
    }
    return out;
}

const std::string twelve = "alpha bravo charlie delta echo foxtrot golf hotel india juliet kilo lima";

}  // namespace

TEST(BestTakeRanker, ContentTokensAndSimilarity) {
    EXPECT_EQ(tokens("Um, the BEST take's here \u2014 2nd try!"),
              (std::vector<std::string>{"best", "take", "here", "2nd", "try"}));
    // Composed and decomposed accents give the same token.
    EXPECT_EQ(tokens("Caf\u00E9 noir"), tokens("Cafe\u0301 noir"));
    EXPECT_TRUE(tokens("a I it is").empty());

    EXPECT_EQ(tokenSimilarity(tokens("alpha bravo"), {}), 0);
    EXPECT_DOUBLE_EQ(tokenSimilarity(tokens(twelve), tokens(twelve)), 1);
    // Same set, reversed order: Jaccard 1, subsequence 1/3.
    EXPECT_DOUBLE_EQ(tokenSimilarity(tokens("alpha bravo charlie"), tokens("charlie bravo alpha")), 0.55 + 0.45 / 3);
    // Only the first 80 tokens take part in the subsequence: a long line never reaches 1 against itself.
    std::string longLine;
    for (int i = 0; i < 100; ++i) longLine += "word" + std::to_string(i) + " ";
    EXPECT_DOUBLE_EQ(tokenSimilarity(tokens(longLine), tokens(longLine)), 0.55 + 0.45 * 0.8);
}

TEST(BestTakeRanker, SimilarityAndTimeWindow) {
    // 0.408: same line within 15 minutes only. 0.575: at any distance.
    const std::string line = "alpha bravo charlie delta echo foxtrot";
    const std::string loose = "alpha bravo charlie xray yankee zulu";
    const std::string close = "alpha bravo charlie delta yankee zulu";
    EXPECT_NEAR(tokenSimilarity(tokens(line), tokens(loose)), 0.408, 1e-3);
    EXPECT_NEAR(tokenSimilarity(tokens(line), tokens(close)), 0.575, 1e-3);

    struct Case {
        const char* name;
        std::string other;
        double apart;
        std::size_t groups;
    };
    const std::vector<Case> cases = {
        {"0.41 at 10 minutes", loose, 600, 1}, {"0.41 at exactly 15 minutes", loose, 900, 1},
        {"0.41 at 20 minutes", loose, 1200, 0}, {"0.58 at 20 minutes", close, 1200, 1},
        {"0.58 hours apart", close, 36000, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(grouped({clip({"A.mov", line}), clip({"B.mov", c.other, c.apart})}).size(), c.groups);
    }
}

TEST(BestTakeRanker, FalseStartRule) {
    const std::string four = "alpha bravo charlie delta";
    const std::string three = "alpha bravo charlie";
    struct Case {
        const char* name;
        ClipRecipe falseStart;
        bool joins;
    };
    const std::vector<Case> cases = {
        {"reset false start", {"B.mov", four, 300, "Camera A", true}, true},
        {"no reset", {"B.mov", four, 300, "Camera A", false}, false},
        {"other camera", {"B.mov", four, 300, "Camera B", true}, false},
        {"more than 900 s apart", {"B.mov", four, 901, "Camera A", true}, false},
        {"three tokens", {"B.mov", three, 300, "Camera A", true}, false},
        {"not the beginning", {"B.mov", "bravo charlie delta echo", 300, "Camera A", true}, false},
    };
    EXPECT_NEAR(tokenSimilarity(tokens(twelve), tokens(four)), 1.0 / 3, 1e-12);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The false start may come first or second: the rule does not depend on the order.
        EXPECT_EQ(grouped({clip({"A.mov", twelve}), clip(c.falseStart)}).size(), c.joins ? 1u : 0u);
        EXPECT_EQ(grouped({clip(c.falseStart), clip({"A.mov", twelve})}).size(), c.joins ? 1u : 0u);
    }
    // Equal token counts never match by the false-start rule.
    EXPECT_TRUE(grouped({clip({"A.mov", "alpha bravo charlie delta", 0, "Camera A", true}),
                         clip({"B.mov", "alpha bravo charlie delta", 0, "Camera A", true})})
                    .size() == 1);  // they match by similarity instead
    EXPECT_TRUE(grouped({clip({"A.mov", "alpha bravo charlie delta", 0, "Camera A", true}),
                         clip({"B.mov", "alpha whiskey xray yankee", 0, "Camera A", true})})
                    .empty());
}

TEST(BestTakeRanker, GroupsMembersAndLabels) {
    const std::string a = "alpha bravo charlie delta echo foxtrot";
    const std::string b = "alpha bravo charlie delta yankee zulu";   // matches a (0.575)
    const std::string c = "kilo lima charlie delta yankee zulu";     // matches b, not a
    EXPECT_LT(tokenSimilarity(tokens(a), tokens(c)), 0.40);
    EXPECT_GE(tokenSimilarity(tokens(b), tokens(c)), 0.40);

    std::vector<VideoClip> clips = {
        // A second line, shot later but listed first.
        clip({"Z2.mov", "mike november oscar papa", 3000}), clip({"Z1.mov", "mike november oscar papa", 2900}),
        clip({"C.mov", c, 20}), clip({"take10.mov", a, 10}), clip({"take2.mov", b, 10}),
        // Two content words never take part; an empty talent line falls back to the transcript.
        clip({"thanks.mov", "thank you", 30}), clip({"spare.mov", "", 40})};
    clips.back().audio.transcript = a;
    clips[2].audio.stumbleCount = 1;
    const auto before = clips;
    auto groups = rankAndGroup(clips);
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].label, "Line 01");
    EXPECT_EQ(groups[1].label, "Line 02");
    EXPECT_EQ(groups[0].clipIDs.size(), 4u);
    for (const auto& g : groups) EXPECT_EQ(g.heroClipID, g.clipIDs.front());

    auto byName = [&](const std::string& name) -> const VideoClip& {
        for (const auto& c : clips)
            if (c.fileName == name) return c;
        throw std::runtime_error(name);
    };
    // Capture order, then names by number: take2 before take10.
    EXPECT_EQ(byName("take2.mov").takeNumber, 1);
    EXPECT_EQ(byName("take10.mov").takeNumber, 2);
    EXPECT_EQ(byName("C.mov").takeNumber, 3);
    EXPECT_EQ(byName("spare.mov").takeNumber, 4);
    EXPECT_EQ(byName("Z1.mov").takeNumber, 1);
    EXPECT_EQ(byName("Z1.mov").takeGroupID, groups[1].id);
    // The line source has the most tokens less stumbles; the earliest wins a tie.
    EXPECT_EQ(groups[0].canonicalLine, b);
    // A clip alone with its line keeps cleared take fields.
    const auto& alone = byName("thanks.mov");
    EXPECT_FALSE(alone.takeGroupID);
    EXPECT_FALSE(alone.takeNumber);
    EXPECT_FALSE(alone.takeRank);
    EXPECT_FALSE(alone.takeScore);
    EXPECT_EQ(alone.assignedTrack, 1);
    EXPECT_EQ(alone.decision, before[5].decision);
    EXPECT_DOUBLE_EQ(groups[0].averageDuration, 10);
    EXPECT_FALSE(groups[0].hasCrewPraise);

    // A fresh call derives new groups and clears earlier take fields.
    clips[0].audio.transcript = clips[0].audio.talentLineTranscript = "quebec romeo sierra tango";
    const auto again = rankAndGroup(clips);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_NE(again[0].id, groups[0].id);
    EXPECT_FALSE(byName("Z1.mov").takeGroupID);
    EXPECT_EQ(byName("Z1.mov").assignedTrack, 1);
    EXPECT_TRUE(rankAndGroup(clips = {}).empty());
}

TEST(BestTakeRanker, ScoreParts) {
    VideoClip take = clip({"A.mov", twelve});
    take.visual.technicalScore = 60;
    take.flags = {QualityFlag::clippedAudio, QualityFlag::outOfFocus};
    EXPECT_EQ(scoreTake(take, tokens(twelve)).technicalQuality, 0);
    take.flags = {QualityFlag::overexposed, QualityFlag::shaky};
    EXPECT_EQ(scoreTake(take, tokens(twelve)).technicalQuality, 20);

    // A weighted total of 70 with a fatal flag is capped at 34; 20 stays 20.
    VideoClip strong = clip({"B.mov", twelve});
    strong.audio.vocalConfidenceScore = 100;
    strong.visual.eyeLineStabilityScore = 100;
    strong.visual.technicalScore = 50;  // 25 + 20 + 15 + 15 + 0 + 5 = 80 without the flag
    strong.audio.crewComments.push_back({.sentiment = CrewReactionSentiment::direction, .scoreDelta = -10});
    EXPECT_NEAR(scoreTake(strong, tokens(twelve)).totalScore, 70, 1e-9);
    strong.flags = {QualityFlag::tripodSetup};
    EXPECT_EQ(scoreTake(strong, tokens(twelve)).totalScore, 34);
    VideoClip weak = clip({"C.mov", twelve});
    weak.audio.vocalConfidenceScore = 0;
    weak.audio.stumbleCount = 7;  // fluency 0
    weak.audio.crewComments.push_back({.sentiment = CrewReactionSentiment::direction, .scoreDelta = 5});
    weak.flags = {QualityFlag::pocketShot};
    EXPECT_NEAR(scoreTake(weak, tokens(twelve)).totalScore, 20, 1e-9);

    // Half the line in order: completeness 50; no canonical tokens: 80.
    VideoClip half = clip({"D.mov", "alpha bravo charlie delta echo foxtrot"});
    EXPECT_EQ(scoreTake(half, tokens(twelve)).lineCompleteness, 50);
    EXPECT_EQ(scoreTake(half, {}).lineCompleteness, 80);
    EXPECT_EQ(scoreTake(half, tokens(twelve + " extra")).lineCompleteness, 600.0 / 13);

    // Values that are not numbers clamp to the top.
    half.audio.vocalConfidenceScore = NAN;
    EXPECT_EQ(scoreTake(half, {}).vocalConfidence, 100);

    VideoClip praised = clip({"E.mov", twelve});
    praised.audio.crewComments = {
        {.text = "direction", .sentiment = CrewReactionSentiment::direction, .scoreDelta = 0},
        {.text = "Nailed It!", .sentiment = CrewReactionSentiment::positive, .scoreDelta = 18},
        {.text = "Print It", .sentiment = CrewReactionSentiment::positive, .scoreDelta = 16},
        {.text = "Sorry", .sentiment = CrewReactionSentiment::negative, .scoreDelta = -10}};
    praised.visual.eyeLineStabilityScore = 80;
    praised.visual.facialEnergyScore = 78;
    praised.flags = {QualityFlag::clippedAudio, QualityFlag::outOfFocus};
    const auto score = scoreTake(praised, tokens(twelve));
    EXPECT_EQ(score.crewReactionBonus, 18);
    EXPECT_EQ(score.rationale,
              "Crew praise: \"Nailed It!\" \u00B7 Crew reset: \"Sorry\" \u00B7 Clean, stumble-free delivery \u00B7 "
              "Locked eye-line \u00B7 High facial energy \u00B7 Audio clipped \u00B7 Soft focus");

    struct Counts {
        std::int64_t stumbles, pauses;
        const char* text;
    };
    for (const auto& c : {Counts{1, 0, "1 stumble"}, Counts{0, 3, "3 pauses"}, Counts{2, 1, "2 stumbles, 1 pause"}}) {
        VideoClip t = clip({"F.mov", twelve});
        t.audio.stumbleCount = c.stumbles;
        t.audio.longPauseCount = c.pauses;
        EXPECT_EQ(scoreTake(t, {}).rationale, c.text);
    }
}

namespace {

// A take of the same line whose total is `total`: eye-line and facial energy 100, no flags,
// vocal confidence as given, a director's remark making up the difference.
VideoClip scored(const std::string& name, double total, double vocal, double at) {
    VideoClip c = clip({name, twelve, at});
    c.visual.eyeLineStabilityScore = 100;
    c.visual.facialEnergyScore = 100;
    c.audio.vocalConfidenceScore = vocal;
    const double without = 0.25 * vocal + 20 + 15 + 15 + 15;
    c.audio.crewComments = {{.text = "tighter", .sentiment = CrewReactionSentiment::direction, .scoreDelta = total - without}};
    return c;
}

std::vector<std::string> rankOrder(std::vector<VideoClip> clips) {
    const auto groups = rankAndGroup(clips);
    if (groups.size() != 1) return {};
    std::vector<std::string> names;
    for (const auto& id : groups[0].clipIDs)
        for (const auto& c : clips)
            if (c.id == id) names.push_back(c.fileName);
    return names;
}

}  // namespace

TEST(BestTakeRanker, RankOrderInsideTheScoreBand) {
    using Names = std::vector<std::string>;
    // Within 0.25 the better voice wins; beyond it the total does.
    EXPECT_EQ(rankOrder({scored("A", 80.2, 70, 0), scored("B", 80.0, 90, 1)}), (Names{"B", "A"}));
    EXPECT_EQ(rankOrder({scored("A", 80.0, 90, 0), scored("B", 80.4, 70, 1)}), (Names{"B", "A"}));
    // Each within 0.25 of its neighbour, equal voices: capture order stays, though the last is 0.4 above the first.
    EXPECT_EQ(rankOrder({scored("A", 80.0, 80, 0), scored("B", 80.2, 80, 1), scored("C", 80.4, 80, 2)}),
              (Names{"A", "B", "C"}));
    // Insertion order decides where the relation is not transitive. B moves ahead of A (within the
    // band, better voice); C, with the best voice, stops behind A, 0.4 above it.
    EXPECT_EQ(rankOrder({scored("A", 80.4, 60, 0), scored("B", 80.2, 70, 1), scored("C", 80.0, 90, 2)}),
              (Names{"B", "A", "C"}));
    // B stays behind A (0.4 below it); C then passes B and A, each within the band of C.
    EXPECT_EQ(rankOrder({scored("A", 80.4, 70, 0), scored("B", 80.0, 60, 1), scored("C", 80.2, 90, 2)}),
              (Names{"C", "A", "B"}));

    // Within the band a garbage take ranks after a sound one, whatever its voice.
    auto rejected = scored("G", 80.1, 100, 0);
    rejected.decision = CullDecision::reject;
    EXPECT_EQ(rankOrder({rejected, scored("N", 80.0, 50, 1)}), (Names{"N", "G"}));
}

TEST(BestTakeRanker, LargeGroupsSortStably) {
    std::vector<VideoClip> clips;
    for (int i = 0; i < 70; ++i) clips.push_back(scored("T" + std::to_string(i), 70 + (i % 7), 80, i));
    auto ranked = clips;
    const auto groups = rankAndGroup(ranked);
    ASSERT_EQ(groups.size(), 1u);
    ASSERT_EQ(groups[0].clipIDs.size(), 70u);
    // Totals descend; equal totals keep capture order.
    int previousTotal = 1000, previousIndex = -1;
    for (const auto& id : groups[0].clipIDs) {
        int index = 0;
        while (clips[static_cast<std::size_t>(index)].id != id) ++index;
        const int total = 70 + index % 7;
        EXPECT_LE(total, previousTotal);
        if (total == previousTotal) {
            EXPECT_GT(index, previousIndex);
        }
        previousTotal = total, previousIndex = index;
    }
}

TEST(BestTakeRanker, TakeFieldsAndPromotion) {
    std::vector<VideoClip> clips = {scored("A", 90, 80, 0), scored("B", 80, 80, 1), scored("C", 70, 80, 2),
                                    scored("D", 60, 80, 3), scored("E", 50, 80, 4)};
    clips[0].decision = CullDecision::reject;  // rejected earlier, still takes part
    clips[0].bin = ShotBin::bRoll;
    clips[1].bin = ShotBin::wide;
    clips[2].audio.crewComments.push_back({.text = "Perfect", .sentiment = CrewReactionSentiment::positive});
    clips[4].decision = CullDecision::reject;  // garbage, ranked 5th
    clips[4].starRating = 1;
    auto groups = rankAndGroup(clips);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_TRUE(groups[0].hasCrewPraise);

    struct Expected {
        CullDecision decision;
        std::int64_t stars;
    };
    const Expected expected[] = {{CullDecision::bestTake, 5}, {CullDecision::keep, 4}, {CullDecision::keep, 3},
                                 {CullDecision::keep, 2}, {CullDecision::reject, 1}};
    for (std::size_t i = 0; i < clips.size(); ++i) {
        SCOPED_TRACE(clips[i].fileName);
        EXPECT_EQ(clips[i].takeRank, static_cast<std::int64_t>(i + 1));
        EXPECT_EQ(clips[i].assignedTrack, static_cast<std::int64_t>(i + 1));
        EXPECT_EQ(clips[i].takeNumber, static_cast<std::int64_t>(i + 1));
        EXPECT_EQ(clips[i].takeGroupID, groups[0].id);
        EXPECT_EQ(clips[i].decision, expected[i].decision);
        EXPECT_EQ(clips[i].starRating, expected[i].stars);
        EXPECT_TRUE(clips[i].takeScore);
    }
    EXPECT_EQ(clips[0].bin, ShotBin::interviews);
    EXPECT_EQ(clips[1].bin, ShotBin::wide);

    // Promote the third of the first four.
    const auto ranked = clips;
    const auto groupsBefore = groups;
    promoteTake(clips[2].id, clips, groups);
    EXPECT_EQ(groups[0].clipIDs, (std::vector{clips[2].id, clips[0].id, clips[1].id, clips[3].id, clips[4].id}));
    EXPECT_EQ(groups[0].heroClipID, clips[2].id);
    const Expected promoted[] = {{CullDecision::keep, 4}, {CullDecision::keep, 4}, {CullDecision::bestTake, 5},
                                 {CullDecision::keep, 2}, {CullDecision::reject, 1}};
    const std::int64_t ranks[] = {2, 3, 1, 4, 5};
    for (std::size_t i = 0; i < clips.size(); ++i) {
        SCOPED_TRACE(clips[i].fileName);
        EXPECT_EQ(clips[i].takeRank, ranks[i]);
        EXPECT_EQ(clips[i].assignedTrack, ranks[i]);
        EXPECT_EQ(clips[i].decision, promoted[i].decision);
        EXPECT_EQ(clips[i].starRating, promoted[i].stars);
        EXPECT_EQ(clips[i].takeScore, ranked[i].takeScore);
        EXPECT_EQ(clips[i].takeNumber, ranked[i].takeNumber);
        EXPECT_EQ(clips[i].bin, ranked[i].bin);
    }
    EXPECT_EQ(groups[0].label, groupsBefore[0].label);
    EXPECT_EQ(groups[0].canonicalLine, groupsBefore[0].canonicalLine);

    // Promoting the first again changes no order; an id in no group changes nothing.
    auto same = clips;
    auto sameGroups = groups;
    promoteTake(clips[2].id, same, sameGroups);
    EXPECT_EQ(same, clips);
    EXPECT_EQ(sameGroups, groups);
    promoteTake(Uuid::random(), same, sameGroups);
    EXPECT_EQ(same, clips);
    EXPECT_EQ(sameGroups, groups);
}
