/*
 * Tests the pure rule functions behind the cull and take-ranker screens. On the cull side it
 * covers filter chip titles and click transitions, strip bar heights, tones and spans, slider
 * ranges, metric boxes and card marks. On the ranker side it covers lane fractions, badges, score
 * texts and transcript runs. Each test builds plain VideoClip or sample values, calls one rule and
 * compares its text, number or colour with a fixed expectation, mostly through case tables whose
 * SCOPED_TRACE names the failing row. Tests that format numbers run inside inBothLocales, so a
 * decimal comma in LC_NUMERIC must not change any text; the process locale is the only state the
 * tests share, and that helper puts it back.
 */
#include "ui/workspaces/CullRules.h"
#include "ui/workspaces/RankerRules.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <string>

using namespace orvane;
using namespace orvane::ui;
using namespace app::OrvaneTheme;

namespace {

// NaN and infinity drive the guard paths: the expected results are a dash or a floor value rather
// than a formatted number.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// Runs the body once in the C locale and once with a decimal comma: nothing may change.
template <typename Body>
void inBothLocales(Body body) {
    // The locale name is copied into a std::string because the pointer setlocale returns can be
    // overwritten by the next setlocale call; it is restored after both runs so later tests start
    // in the same locale.
    const std::string before = std::setlocale(LC_NUMERIC, nullptr);
    for (const char* locale : {"C", "de_DE.UTF-8"}) {
        SCOPED_TRACE(locale);
        // A missing locale is reported as a failure but the body still runs, in whatever locale is
        // current, so its checks are not skipped.
        if (!std::setlocale(LC_NUMERIC, locale)) ADD_FAILURE() << "locale " << locale << " is not installed";
        body();
    }
    std::setlocale(LC_NUMERIC, before.c_str());
}

// Only the id and bin are set; a fresh random id keeps clips built this way from sharing an id.
VideoClip clipIn(ShotBin bin) {
    VideoClip c;
    c.id = Uuid::random();
    c.bin = bin;
    return c;
}

// The expected titles give All the whole count, give Best Takes no count, give one chip to each
// bin that holds clips, and end with Garbage even at zero.
TEST(CullRules, ChipsCountTheWholeShootAndFollowTheClickRules) {
    const std::vector<VideoClip> clips{clipIn(ShotBin::wide), clipIn(ShotBin::wide), clipIn(ShotBin::drone)};
    const auto chips = cull::filterChips(clips, {});
    std::vector<std::string> titles;
    for (const auto& chip : chips) titles.push_back(chip.title);
    EXPECT_EQ(titles, (std::vector<std::string>{"All (3)", "★ Best Takes", "Wide (2)", "Drone (1)", "Garbage (0)"}));
    // With an empty filter state the All chip is the active one.
    EXPECT_TRUE(chips[0].active);

    // An empty shoot still gets exactly three chips, All, Best Takes and Garbage, with Garbage at
    // index 2.
    const auto empty = cull::filterChips({}, {});
    ASSERT_EQ(empty.size(), 3u);
    EXPECT_EQ(empty[0].title, "All (0)");
    EXPECT_EQ(empty[2].title, "Garbage (0)");

    using S = cull::FilterState;
    const cull::Chip& all = chips[0];
    const cull::Chip& best = chips[1];
    const cull::Chip& wide = chips[2];
    // chip is a reference into chips, so the table is only valid while that vector lives.
    struct Case {
        const char* name;
        const cull::Chip& chip;
        S before, after;
    };
    // FilterState is {bin, best takes}; each row gives the state before a click and the one the
    // click must yield, e.g. Wide clicked on {drone, false} gives {wide, false}, and Wide clicked
    // on {wide, false} clears back to {}.
    const Case cases[] = {
        {"all clears both", all, {ShotBin::wide, true}, {}},
        {"best on clears the bin", best, {ShotBin::wide, false}, {std::nullopt, true}},
        {"best off keeps no bin", best, {std::nullopt, true}, {std::nullopt, false}},
        {"bin turns best off", wide, {std::nullopt, true}, {ShotBin::wide, false}},
        {"active bin clears itself", wide, {ShotBin::wide, false}, {}},
        {"other bin replaces", wide, {ShotBin::drone, false}, {ShotBin::wide, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cull::clicked(c.chip, c.before), c.after);
    }
    // Activity follows the state: with Wide chosen, the Wide chip at index 2 is active and All is
    // not.
    const auto active = cull::filterChips(clips, {ShotBin::wide, false});
    EXPECT_FALSE(active[0].active);
    EXPECT_TRUE(active[2].active);
}

TEST(CullRules, StripBarsAndMark) {
    struct Case {
        double sharpness, height;
    };
    // The expected heights fit sharpness × 0.32 clamped to 6..32 px: 50 gives 16, 150 stops at 32,
    // and 10 (3.2 px) rises to the 6 px floor, as do 0, negatives and NaN.
    for (const Case& c : {Case{150, 32}, Case{100, 32}, Case{50, 16}, Case{10, 6}, Case{0, 6}, Case{-5, 6}, Case{nan, 6}}) {
        SCOPED_TRACE(c.sharpness);
        EXPECT_DOUBLE_EQ(cull::barHeight(c.sharpness), c.height);
    }
    // A sample with sharpness 40 and mid luma is clean; an audio clip overrides that tone, and
    // dropping sharpness to 10 turns it to other.
    TimelineSample clean;
    clean.sharpness = 40;
    clean.luma = 0.5;
    EXPECT_EQ(cull::barTone(clean), cull::BarTone::clean);
    TimelineSample loud = clean;
    loud.hasAudioClip = true;
    EXPECT_EQ(cull::barTone(loud), cull::BarTone::audioClip);
    TimelineSample soft = clean;
    soft.sharpness = 10;
    EXPECT_EQ(cull::barTone(soft), cull::BarTone::other);

    // Four bars in 103 px: 25 px each, 1 px apart.
    EXPECT_DOUBLE_EQ(cull::barSpan(3, 4, 103).x, 78);
    // Both fields come from one split: each width is (103 − 3 gaps of 1 px) / 4 = 25, and bar 3
    // starts at 3 × (25 + 1) = 78.
    EXPECT_DOUBLE_EQ(cull::barSpan(3, 4, 103).width, 25);

    // Arguments are strip width, clip duration, clean in and clean out: x = 2 / 10 × 200 = 40 and
    // width = (6 − 2) / 10 × 200 = 80.
    const auto mark = cull::cleanMark(200, 10, 2, 6);
    EXPECT_DOUBLE_EQ(mark.x, 40);
    EXPECT_DOUBLE_EQ(mark.width, 80);
    // An empty range at 5 s still sits at 5 / 10 × 200 = 100 but is drawn 8 px wide rather than
    // zero.
    const auto point = cull::cleanMark(200, 10, 5, 5);
    EXPECT_DOUBLE_EQ(point.x, 100);
    EXPECT_DOUBLE_EQ(point.width, 8);
    // A clip without length is drawn over 0.1 s.
    EXPECT_DOUBLE_EQ(cull::cleanMark(100, 0, 0, 0.05).width, 50);
}

// The rows fit In = [0, max(d − 0.2, 0.2)] and Out = [0.2, max(d, 0.3)], so a short, zero or
// negative duration still leaves each slider a non-empty range; EXPECT_NEAR absorbs the rounding
// in 10 − 0.2.
TEST(CullRules, SliderRanges) {
    struct Case {
        double duration, inHigh, outHigh;
    };
    for (const Case& c : {Case{10, 9.8, 10}, Case{0.25, 0.2, 0.3}, Case{0, 0.2, 0.3}, Case{-1, 0.2, 0.3}}) {
        SCOPED_TRACE(c.duration);
        EXPECT_DOUBLE_EQ(cull::inSliderRange(c.duration).low, 0);
        EXPECT_NEAR(cull::inSliderRange(c.duration).high, c.inHigh, 1e-12);
        EXPECT_DOUBLE_EQ(cull::outSliderRange(c.duration).low, 0.2);
        EXPECT_NEAR(cull::outSliderRange(c.duration).high, c.outHigh, 1e-12);
    }
}

TEST(CullRules, MetricsTextAndColour) {
    inBothLocales([] {
        struct Case {
            const char* name;
            std::size_t box;
            double value;
            std::string text;
            app::Colour colour;
        };
        // Each row sets one metric field of an otherwise default clip and reads the box at the
        // same index: 0 sharpness, 1 motion, 2 true peak, 3 eye-line, 4 facial energy. Values are
        // truncated, not rounded (87.6 shows 87, 99.9 shows 99%). Sharpness turns emerald at 25.
        // Motion shows as stillness, (1 − motion) × 100: 0.355 gives 64% in emerald and 0.4 gives
        // 60% in amber, while 1.3 and NaN both show 0%. Peak keeps one decimal, so −0.04 reads
        // "-0.0 dB".
        const Case cases[] = {
            {"sharpness under", 0, 24.99, "24", accentRose},
            {"sharpness at", 0, 25, "25", accentEmerald},
            {"sharpness truncated", 0, 87.6, "87", accentEmerald},
            {"sharpness nan", 0, nan, "—", accentRose},
            {"sharpness huge", 0, 1e19, "—", accentEmerald},
            {"still", 1, 0.0, "100%", accentEmerald},
            {"motion 0.4", 1, 0.4, "60%", accentAmber},
            {"motion 0.355", 1, 0.355, "64%", accentEmerald},
            {"motion 1.3", 1, 1.3, "0%", accentAmber},
            {"motion nan", 1, nan, "0%", accentAmber},
            {"peak", 2, -6.02, "-6.0 dB", accentCyan},
            {"peak near zero", 2, -0.04, "-0.0 dB", accentCyan},
            {"peak inf", 2, -inf, "—", accentCyan},
            {"eye-line", 3, 99.9, "99%", accentViolet},
            {"eye-line inf", 3, inf, "—", accentViolet},
            {"energy", 4, 0, "0%", accentAmber},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            VideoClip clip;
            switch (c.box) {
                case 0: clip.visual.meanSharpness = c.value; break;
                case 1: clip.visual.meanMotion = c.value; break;
                case 2: clip.audio.truePeakdB = c.value; break;
                case 3: clip.visual.eyeLineStabilityScore = c.value; break;
                case 4: clip.visual.facialEnergyScore = c.value; break;
            }
            // Only the box under test is checked; the other boxes hold whatever the default clip
            // fields give.
            const auto metric = cull::metrics(clip)[c.box];
            EXPECT_EQ(metric.value, c.text);
            EXPECT_EQ(metric.colour, c.colour);
        }
        // A clipped-audio flag turns the peak box rose even though the peak value is the default
        // one.
        VideoClip clipped;
        clipped.flags = {QualityFlag::outOfFocus, QualityFlag::clippedAudio};
        EXPECT_EQ(cull::metrics(clipped)[2].colour, accentRose);
        // signedPoints puts a plus on zero, and tenths keeps one decimal followed by an s.
        EXPECT_EQ(cull::signedPoints(0), "+0 pts");
        EXPECT_EQ(cull::signedPoints(-5), "-5 pts");
        EXPECT_EQ(cull::tenths(12.34), "12.3s");
    });
}

// A best-take decision or a take rank of 1 both give the best-take mark, the rank winning even
// over a reject decision in the garbage bin; otherwise the garbage bin gives its own mark.
TEST(CullRules, CardMarkAndDetailPrecedence) {
    VideoClip best = clipIn(ShotBin::garbage);
    best.decision = CullDecision::bestTake;
    VideoClip rankedReject = clipIn(ShotBin::garbage);
    rankedReject.decision = CullDecision::reject;
    rankedReject.takeRank = 1;
    VideoClip garbage = clipIn(ShotBin::garbage);
    VideoClip plain = clipIn(ShotBin::wide);
    EXPECT_EQ(cull::cardMark(best), cull::CardMark::bestTake);
    EXPECT_EQ(cull::cardMark(rankedReject), cull::CardMark::bestTake);
    EXPECT_EQ(cull::cardMark(garbage), cull::CardMark::garbage);
    EXPECT_EQ(cull::cardMark(plain), cull::CardMark::none);

    // 3840 × 2160 reads as 4K and 23.976 fps as 23.98p; quality flags replace the technical line,
    // and a crew comment replaces the flags.
    VideoClip technical;
    technical.width = 3840;
    technical.height = 2160;
    technical.fps = 23.976;
    technical.codec = "HEVC";
    EXPECT_EQ(cull::cardDetail(technical).text, "4K · 23.98p · HEVC");
    EXPECT_EQ(cull::cardDetail(technical).tone, cull::DetailTone::technical);
    VideoClip flagged = technical;
    flagged.flags = {QualityFlag::outOfFocus, QualityFlag::clippedAudio};
    EXPECT_EQ(cull::cardDetail(flagged).text, "Out of Focus · Clipped Audio");
    EXPECT_EQ(cull::cardDetail(flagged).tone, cull::DetailTone::flags);
    VideoClip remarked = flagged;
    remarked.audio.crewComments = {CrewComment{}};
    // Even an empty comment wins, shown as the glyph with empty quotes.
    EXPECT_EQ(cull::cardDetail(remarked).text, "\U0001F399 \"\"");
    EXPECT_EQ(cull::cardDetail(remarked).tone, cull::DetailTone::crewComment);

    // A clean out before the clean in reads as 0.0s rather than negative; with out at 17.5 it is
    // 17.5 − 5 = 12.5s.
    VideoClip trimmed;
    trimmed.cleanIn = 5;
    trimmed.cleanOut = 3;
    EXPECT_EQ(cull::cleanDurationText(trimmed), "0.0s");
    trimmed.cleanOut = 17.5;
    EXPECT_EQ(cull::cleanDurationText(trimmed), "12.5s");
}

// A take carries only an id and a clean range, which is all the lane rules below read.
VideoClip take(double cleanIn, double cleanOut) {
    VideoClip c;
    c.id = Uuid::random();
    c.cleanIn = cleanIn;
    c.cleanOut = cleanOut;
    return c;
}

TEST(RankerRules, LaneFractionsHeaderAndBadges) {
    struct Case {
        const char* name;
        std::vector<VideoClip> takes;
        std::vector<double> fractions;
    };
    // Each fraction is the take's clean length over max(longest, 1 s), floored at 0.32: 1 / 10
    // rises to 0.32, a reversed range counts as zero, and with 0.5 s the longest take fills only
    // half the lane.
    const Case cases[] = {
        {"longest fills", {take(0, 10), take(0, 5), take(2, 3)}, {1, 0.5, 0.32}},
        {"reversed is zero", {take(0, 4), take(5, 3)}, {1, 0.32}},
        {"under a second", {take(0, 0.5), take(0, 0.2)}, {0.5, 0.32}},
        {"none", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ranker::laneFractions(c.takes), c.fractions);
    }
    // The alternates span V2 to V(max(n, 2)), so zero and two takes print the same header.
    EXPECT_EQ(ranker::stackHeader(0), "AUTOMATIC NLE TRACK STACKING (TRACK 1 = HERO · V2–V2 = ALTERNATES)");
    EXPECT_EQ(ranker::stackHeader(2), "AUTOMATIC NLE TRACK STACKING (TRACK 1 = HERO · V2–V2 = ALTERNATES)");
    EXPECT_EQ(ranker::stackHeader(5), "AUTOMATIC NLE TRACK STACKING (TRACK 1 = HERO · V2–V5 = ALTERNATES)");

    // With no rank and no score the badge shows the assigned track, the label shows the default
    // take number, the score reads 0/100 and the outline is plain.
    VideoClip t = take(0, 1);
    t.assignedTrack = 3;
    EXPECT_EQ(ranker::trackBadge(t), "V3");
    EXPECT_EQ(ranker::takeLabel(t), "Take #0");
    EXPECT_EQ(ranker::laneScore(t), "0/100");
    EXPECT_EQ(ranker::laneOutline(t, std::nullopt), ranker::LaneOutline::plain);
    // Rank 1 overrides the assigned track with V1 and a star and gives the hero outline, unless
    // the id passed as active matches, which gives active; the score is truncated, 87.9 showing
    // 87.
    t.takeRank = 1;
    t.takeScore = TakeScoreBreakdown{};
    t.takeScore->totalScore = 87.9;
    EXPECT_EQ(ranker::trackBadge(t), "V1 ★");
    EXPECT_EQ(ranker::laneScore(t), "87/100");
    EXPECT_EQ(ranker::laneOutline(t, std::nullopt), ranker::LaneOutline::hero);
    EXPECT_EQ(ranker::laneOutline(t, t.id), ranker::LaneOutline::active);
    // A NaN total shows a dash in place of the number.
    t.takeScore->totalScore = nan;
    EXPECT_EQ(ranker::laneScore(t), "—/100");

    // No badge without stumbles or comments; stumbles are pluralised after one; a crew comment
    // takes the badge over stumbles, its colour following the sentiment, amber for positive and
    // rose for direction.
    EXPECT_FALSE(ranker::laneBadge(t));
    t.audio.stumbleCount = 1;
    EXPECT_EQ(ranker::laneBadge(t)->text, "1 stumble");
    t.audio.stumbleCount = 3;
    EXPECT_EQ(ranker::laneBadge(t)->text, "3 stumbles");
    CrewComment cheer;
    cheer.text = "Beautiful";
    cheer.sentiment = CrewReactionSentiment::positive;
    t.audio.crewComments = {cheer};
    EXPECT_EQ(ranker::laneBadge(t)->text, "\U0001F399 \"Beautiful\"");
    EXPECT_EQ(ranker::laneBadge(t)->colour, accentAmber);
    t.audio.crewComments[0].sentiment = CrewReactionSentiment::direction;
    EXPECT_EQ(ranker::laneBadge(t)->colour, accentRose);
}

TEST(RankerRules, TotalsBarsAndBonus) {
    inBothLocales([] {
        struct Case {
            double total;
            std::string text;
            app::Colour colour;
        };
        // wholeNumber truncates (79.9 shows 79) and turns NaN into a dash; totalColour is emerald
        // from 80, amber from 60, rose below and for NaN.
        for (const Case& c : {Case{80, "80", accentEmerald}, Case{79.9, "79", accentAmber}, Case{60, "60", accentAmber},
                             Case{59.99, "59", accentRose}, Case{0, "0", accentRose}, Case{nan, "—", accentRose}}) {
            SCOPED_TRACE(c.total);
            EXPECT_EQ(cull::wholeNumber(c.total), c.text);
            EXPECT_EQ(ranker::totalColour(c.total), c.colour);
        }
        // percentText truncates toward zero without clamping; barFillWidth clamps the percentage
        // to 0..100 of the width with a 4 px floor, so 104 fills 200 and −3 or 0 still draw 4.
        EXPECT_EQ(ranker::percentText(104.2), "104%");
        EXPECT_EQ(ranker::percentText(-3.7), "-3%");
        EXPECT_DOUBLE_EQ(ranker::barFillWidth(104, 200), 200);
        EXPECT_DOUBLE_EQ(ranker::barFillWidth(50, 200), 100);
        EXPECT_DOUBLE_EQ(ranker::barFillWidth(-3, 200), 4);
        EXPECT_DOUBLE_EQ(ranker::barFillWidth(0, 200), 4);
        // bonusColour goes by sign, not by printed text: 0.4 prints as +0 pts yet is emerald,
        // exactly zero keeps the given secondary colour and negatives are rose.
        const app::Colour secondary{1, 1, 1, 0.58};
        EXPECT_EQ(cull::signedPoints(0.4), "+0 pts");
        EXPECT_EQ(ranker::bonusColour(0.4, secondary), accentEmerald);
        EXPECT_EQ(ranker::bonusColour(0, secondary), secondary);
        EXPECT_EQ(ranker::bonusColour(-4, secondary), accentRose);
        EXPECT_EQ(cull::signedPoints(6), "+6 pts");

        // 7.0 − 1.5 gives 5.5s, and a reversed range reads as 0.0s.
        VideoClip t = take(1.5, 7.0);
        EXPECT_EQ(ranker::playCleanTakeTitle(t), "Play Clean Take (5.5s)");
        EXPECT_EQ(ranker::playCleanTakeTitle(take(3, 1)), "Play Clean Take (0.0s)");
        // A default report yields no summary; once filled, the rate is truncated (142.7 shows 142)
        // and the counts are not singularised.
        AudioSpeechReport audio;
        EXPECT_FALSE(ranker::deliverySummary(audio));
        audio.speakingRateWPM = 142.7;
        audio.stumbleCount = 1;
        audio.longPauseCount = 1;
        EXPECT_EQ(ranker::deliverySummary(audio), "142 WPM · 1 stumbles · 1 pauses");
        // The timestamp is printed to tenths, 12.34 as 12.3s.
        CrewComment note;
        note.timestamp = 12.34;
        note.text = "Again, slower";
        EXPECT_EQ(ranker::crewRowText(note), "Off-Camera Crew (trimmed out of clean Out @ 12.3s): \"Again, slower\"");
    });
}

// Each word after the first carries its leading blank inside its own run, so the blank before a
// filler is styled with it; no words give no runs.
TEST(RankerRules, TranscriptRunsCarryTheBlankBeforeAMarkedWord) {
    std::vector<TranscriptWord> words(3);
    words[0].text = "so";
    words[1].text = "um";
    words[1].isFillerOrStumble = true;
    words[2].text = "we";
    using R = ranker::TranscriptRun;
    EXPECT_EQ(ranker::transcriptRuns(words), (std::vector<R>{{"so", false}, {" um", true}, {" we", false}}));
    EXPECT_TRUE(ranker::transcriptRuns({}).empty());
}

// Counts are not singularised, and the track-one line stays empty until a take score exists,
// whatever the take number; no clip also gives an empty line.
TEST(RankerRules, GroupRowTexts) {
    EXPECT_EQ(ranker::groupCount(1), "1 groups");
    EXPECT_EQ(ranker::takeCount(1), "1 takes");
    VideoClip first = take(0, 1);
    EXPECT_EQ(ranker::trackOneLine(first), "");
    first.takeNumber = 3;
    EXPECT_EQ(ranker::trackOneLine(first), "");
    first.takeScore = TakeScoreBreakdown{};
    first.takeScore->totalScore = 87.9;
    EXPECT_EQ(ranker::trackOneLine(first), "Track 1: Take #3 · 87/100");
    EXPECT_EQ(ranker::trackOneLine(std::nullopt), "");
}

}  // namespace
