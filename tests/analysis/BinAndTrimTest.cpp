/*
 * Tests two analysis functions against tables of cases. classifyBin turns a clip's technical
 * metadata, visual report, audio report and quality flags into a shot bin. computeCleanTrimRange
 * turns timeline samples, a clip duration and optional speech bounds into an in and out point. The
 * helpers build reports and samples from each row's few values, so a row states only what its rule
 * reads. In the bin table, neighbouring rows often differ in one value to show which rule wins.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "analysis/VisualAnalyzerBins.h"

using namespace orvane;
using namespace orvane::VisualAnalyzer;

namespace {

// A capture date at a local wall-clock time, so that the hour rules read what the row says.
Date localTime(int hour, int minute) {
    // Field by field so that mktime reads the date as local time; tm_year counts from 1900 and
    // tm_mon from 0, and only hour and minute vary between rows.
    std::tm t{};
    t.tm_year = 2024 - 1900;
    t.tm_mon = 5;
    t.tm_mday = 1;
    t.tm_hour = hour;
    t.tm_min = minute;
    // A negative tm_isdst lets mktime decide whether daylight saving applies, so the wall-clock
    // hour of the row is the hour the rules see.
    t.tm_isdst = -1;
    return Date::fromUnixSeconds(static_cast<double>(std::mktime(&t)));
}

// The defaults describe a clip with nothing notable (no faces, motion, warmth or speech, zero
// sharpness, noon) that is expected in bRoll; a row sets only the fields its rule reads.
struct BinCase {
    const char* name;
    std::vector<QualityFlag> flags;
    bool drone = false;
    std::vector<std::string> labels{};
    double faces = 0;
    double faceHeight = 0;
    double motion = 0;
    double warmth = 0;
    double sharpness = 0;
    double speech = 0;
    std::string line{};
    int hour = 12;
    int minute = 0;
    ShotBin expected = ShotBin::bRoll;
};

// Rows sit on both sides of thresholds: sharpness 28 gives wide and 27.9 bRoll, a warm sky at
// 18:30 is golden hour but at 16:59 wide, and motion 0.35 moves a talking face out of interviews.
TEST(ClassifyBin, RulesDecideInTheirOrder) {
    using Q = QualityFlag;
    const BinCase cases[] = {
        {.name = "accidental short", .flags = {Q::accidentalShort}, .faces = 1, .speech = 1, .expected = ShotBin::garbage},
        {.name = "out of focus", .flags = {Q::outOfFocus}, .drone = true, .expected = ShotBin::garbage},
        {.name = "tripod setup", .flags = {Q::tripodSetup}, .expected = ShotBin::garbage},
        {.name = "pocket shot", .flags = {Q::shaky, Q::pocketShot}, .expected = ShotBin::garbage},
        {.name = "blown and clipped", .flags = {Q::overexposed, Q::clippedAudio}, .expected = ShotBin::garbage},
        {.name = "blown alone", .flags = {Q::overexposed}, .sharpness = 30, .expected = ShotBin::wide},
        {.name = "drone hint over faces", .flags = {}, .drone = true, .faces = 1, .speech = 1, .expected = ShotBin::drone},
        {.name = "aerial label", .flags = {}, .labels = {"Aerial View"}, .expected = ShotBin::drone},
        {.name = "bird's eye view", .flags = {}, .labels = {"birds eye view"}, .expected = ShotBin::drone},
        {.name = "bird alone", .flags = {}, .labels = {"bird"}, .sharpness = 10, .expected = ShotBin::bRoll},
        {.name = "interview by line", .flags = {}, .faces = 0.5, .motion = 0.2, .speech = 0.1, .line = "we open at dawn",
         .expected = ShotBin::interviews},
        {.name = "interview by speech", .flags = {}, .faces = 0.5, .motion = 0.2, .speech = 0.22, .expected = ShotBin::interviews},
        {.name = "moving interview", .flags = {}, .faces = 0.5, .motion = 0.35, .speech = 0.5, .expected = ShotBin::bRoll},
        {.name = "close-up", .flags = {}, .faces = 0.35, .faceHeight = 0.24, .expected = ShotBin::closeUp},
        {.name = "warm at noon", .flags = {}, .warmth = 0.14, .expected = ShotBin::goldenHour},
        {.name = "warm evening sky", .flags = {}, .labels = {"Sky"}, .warmth = 0.1, .hour = 18, .minute = 30,
         .expected = ShotBin::goldenHour},
        {.name = "warm afternoon sky", .flags = {}, .labels = {"Sky"}, .warmth = 0.1, .hour = 16, .minute = 59,
         .expected = ShotBin::wide},
        {.name = "sunset label, cold", .flags = {}, .labels = {"sunset"}, .warmth = -0.3, .expected = ShotBin::goldenHour},
        {.name = "faces beat landscape", .flags = {}, .labels = {"landscape"}, .faces = 0.2, .expected = ShotBin::bRoll},
        {.name = "sharp, nothing else", .flags = {}, .sharpness = 28, .expected = ShotBin::wide},
        {.name = "soft, nothing else", .flags = {}, .sharpness = 27.9, .expected = ShotBin::bRoll},
    };
    // Fresh reports for every row, so no value leaks from one case into the next.
    for (const BinCase& c : cases) {
        SCOPED_TRACE(c.name);
        VideoTechnicalMetadata metadata;
        metadata.isDroneHint = c.drone;
        metadata.captureDate = localTime(c.hour, c.minute);
        VisualQualityReport visual;
        visual.sceneLabels = c.labels;
        visual.faceFrameRatio = c.faces;
        visual.meanFaceHeightRatio = c.faceHeight;
        visual.meanMotion = c.motion;
        visual.meanWarmth = c.warmth;
        visual.meanSharpness = c.sharpness;
        AudioSpeechReport audio;
        audio.speechRatio = c.speech;
        audio.talentLineTranscript = c.line;
        // Bins are compared by their raw values rather than as enum values.
        EXPECT_EQ(rawValue(classifyBin(metadata, visual, audio, c.flags)), rawValue(c.expected));
    }
}

// Luma is fixed at 0.5, so sharpness alone (40 against 5) separates usable samples from unusable
// ones.
TimelineSample sample(double second, bool usable) {
    TimelineSample s;
    s.second = second;
    s.sharpness = usable ? 40 : 5;
    s.luma = 0.5;
    return s;
}

// Samples at the sampling instants of a clip; `usable` tells each one's fate by index.
std::vector<TimelineSample> samples(const std::vector<double>& seconds, const std::vector<bool>& usable) {
    // `usable` must have at least as many entries as `seconds`; entries pair by index.
    std::vector<TimelineSample> list;
    for (std::size_t i = 0; i < seconds.size(); ++i) list.push_back(sample(seconds[i], usable[i]));
    return list;
}

// Evenly spaced values including both ends: spread(1, 3, 3) gives 1, 2, 3. A count below 2 divides
// by zero or less.
std::vector<double> spread(double from, double to, int count) {
    std::vector<double> out;
    for (int i = 0; i < count; ++i) out.push_back(from + (to - from) * i / (count - 1));
    return out;
}

// The cases show the trim rules through their numbers: a run ending before an unusable sample runs
// 0.5 s past its last usable sample (2 gives 2.5, 5 gives 5.5), and speech from 10 to 20 s widens
// to 9.75 and 20.35.
TEST(CleanTrimRange, LongestUsableRunNarrowedToSpeech) {
    const auto sixty = spread(0.15, 59.85, 45);
    const std::vector<bool> allGood(45, true);
    std::vector<bool> lastBad = allGood;
    lastBad.back() = false;
    // Every sample usable but the last one at 40 s of a 60 s clip: the range still ends at the
    // duration.
    auto shortOfEnd = samples(spread(0.15, 40, 30), std::vector<bool>(30, true));

    std::vector<double> lastTwo = sixty;
    // Moves the second-to-last sample to 58.49, so the usable run ends at 58.49 + 0.5 = 58.99 when
    // the last sample fails.
    lastTwo[43] = 58.49;

    // `in` and `out` are the expected trim points; a missing speech bound is passed as nullopt.
    const struct {
        const char* name;
        std::vector<TimelineSample> samples;
        double duration;
        std::optional<double> speechStart;
        std::optional<double> speechEnd;
        double in;
        double out;
    } cases[] = {
        {"no samples", {}, 12, std::nullopt, std::nullopt, 0, 12},
        {"all usable", samples(sixty, allGood), 60, std::nullopt, std::nullopt, 0, 60},
        {"all usable, stopping short", shortOfEnd, 60, std::nullopt, std::nullopt, 0, 60},
        {"last one unusable", samples(lastTwo, lastBad), 60, std::nullopt, std::nullopt, 0, 58.99},
        {"none usable", samples({1, 2, 3}, {false, false, false}), 20, std::nullopt, std::nullopt, 0, 20},
        {"none usable, speech", samples({1, 2, 3}, {false, false, false}), 20, 5.0, 9.0, 4.75, 9.35},
        {"one usable, next too close", samples({1.0, 2.0, 2.2}, {false, true, false}), 10, std::nullopt, std::nullopt, 0, 10},
        {"one usable, next far enough", samples({1.0, 2.0, 2.4}, {false, true, false}), 10, std::nullopt, std::nullopt, 2.0, 2.4},
        {"run starting at 0.3 s", samples({0.1, 0.3, 0.8, 1.3}, {false, true, true, true}), 2, std::nullopt, std::nullopt, 0, 2},
        {"equal runs: the first wins", samples({1, 2, 3, 4, 5, 6, 7}, {true, true, false, false, false, true, true}), 10,
         std::nullopt, std::nullopt, 0, 2.5},
        {"a later longer run wins", samples({1, 2, 3, 4, 5, 6}, {true, false, true, true, true, false}), 10, std::nullopt,
         std::nullopt, 3, 5.5},
        {"speech inside the run", samples(sixty, allGood), 60, 10.0, 20.0, 9.75, 20.35},
        {"speech at the very start", samples(sixty, allGood), 60, 0.1, 59.9, 0, 60},
        {"speech end before the start is ignored", samples({1, 2, 3, 4, 5, 6}, {false, false, true, true, true, true}), 10,
         std::nullopt, 2.5, 3, 10},
        {"speech collapsing the range", samples({1, 2, 3}, {false, true, false}), 10, 2.9, std::nullopt, 0, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The result unpacks into two values, compared within 1e-9 since several expected points
        // come from sums of decimals.
        const auto [in, out] = computeCleanTrimRange(c.samples, c.duration, c.speechStart, c.speechEnd);
        EXPECT_NEAR(in, c.in, 1e-9);
        EXPECT_NEAR(out, c.out, 1e-9);
    }
}

}  // namespace
