// Rates, timecodes and frame ranges as every project counts them.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "framerate/FileElement.h"
#include "framerate/FrameRate.h"
#include "model/NLEExportOptions.h"

using namespace orvane;
using namespace orvane::NLEProjectExporter;

namespace {

// NaN and infinity stand in for rates and times that were never measured.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The first two numbers of each expected value form the frame duration fraction, as RationalTime
// shows with 24 frames of 1001/24000 printing as 24024/24000s. Rates near an NTSC rate use 1001
// over a multiple of 1000. Whole rates use 100 over fps·100. Other rates use a scale of 1000000,
// with the timebase rounded (12.5 gives 13). Zero, negative and NaN rates fall back to rate 1, and
// the largest rates stop at 1000000.
TEST(RationalRate, WorkedValues) {
    struct Row {
        double fps;
        RationalRate expected;
    };
    const Row rows[] = {
        {23.976, {1001, 24000, 24, true}},  {23.98, {1001, 24000, 24, true}},
        {24, {100, 2400, 24, false}},       {25, {100, 2500, 25, false}},
        {29.97, {1001, 30000, 30, true}},   {30, {100, 3000, 30, false}},
        {59.94, {1001, 60000, 60, true}},   {60, {100, 6000, 60, false}},
        {12.5, {1000000, 12500000, 13, false}}, {24.01, {1000000, 24010000, 24, false}},
        {0.5, {100, 100, 1, false}},        {0, {100, 100, 1, false}},
        {-3, {100, 100, 1, false}},         {kNaN, {100, 100, 1, false}},
        // Whole rates below 20 pass the first NTSC test and stay whole through the second.
        {1, {100, 100, 1, false}},          {15, {100, 1500, 15, false}},
        {20, {100, 2000, 20, false}},
        // Beyond any camera: counted at the ceiling instead of overflowing.
        {kInf, {100, 100000000, 1000000, false}}, {1e300, {100, 100000000, 1000000, false}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.fps);
        EXPECT_EQ(rationalRate(row.fps), row.expected);
    }
}

// At 23.976, 0.417083 s is 0.417083·24000/1001 ≈ 9.999992 frames, which the guard counts as 10. A
// real shortfall such as 0.999 s at 24 (23.976 frames) still floors to 23.
TEST(SecondsToFrames, FloorsWithAGuardAndNeverGoesNegative) {
    const RationalRate r23 = rationalRate(23.976);
    EXPECT_EQ(secondsToFrames(0.417083, r23), 10);  // 9.999992 frames: the guard lifts it
    EXPECT_EQ(secondsToFrames(1.0, rationalRate(24)), 24);
    EXPECT_EQ(secondsToFrames(0.999, rationalRate(24)), 23);
    EXPECT_EQ(secondsToFrames(-1, r23), 0);
    EXPECT_EQ(secondsToFrames(kNaN, r23), 0);
    // Times no media can have give 0 frames rather than an overflow.
    EXPECT_EQ(secondsToFrames(kInf, r23), 0);
    EXPECT_EQ(secondsToFrames(1e300, r23), 0);
}

// Drop-frame skips 2 frame numbers each minute at 30, except every tenth minute. So 00:01:00;02 is
// 1800 + 2 − 2 = 1800, and ten minutes is 18000 − 9·2 = 17982. At 60, 90 and 120 the skip is 4, 6
// and 8 per minute. The rows also show these rules: "." works as a separator, fields that are
// empty or not numbers are skipped, exactly four numbers are needed, signs are read, a negative
// total becomes 0 and a space inside a field rejects the timecode.
TEST(TimecodeToFrames, WorkedValuesAndItsOwnDropRule) {
    struct Row {
        const char* text;
        std::int64_t timebase;
        std::optional<std::int64_t> frames;
    };
    const Row rows[] = {
        {"00:01:00;02", 30, 1800},     {"00:01:00:02", 30, 1802},  {"00:10:00;00", 30, 17982},
        {"01:00:00;00", 24, 86400},    {"01:00:00;00", 25, 90000},  {"01:00:00;00", 48, 172800},
        // The drop rule looks at the timebase only: any multiple of 30, NTSC or not.
        {"00:01:00;00", 60, 3596},     {"00:01:00;00", 90, 5394},   {"00:01:00;00", 120, 7192},
        {"00:59:58;02", 30, 107834},   {"01.00.00.10", 25, 90010},  {"01.00.00.10", 30, 108010},
        {"01:xx:00:00:00", 25, 90000}, {"01::00:00:00", 25, 90000}, {"+01:00:00:-5", 25, 89995},
        {"1:2:3", 25, std::nullopt},   {"", 25, std::nullopt},      {"01:00:00:00:00", 25, std::nullopt},
        {"00:00:00:-5", 25, 0},        {"01 :00:00:00", 25, std::nullopt},
        // Numbers no clock reaches make the timecode unreadable instead of overflowing.
        {"99999999999999999999:00:00:00", 25, std::nullopt},
        {"999999999:59:59:00", 1000000, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.text) + " @" + std::to_string(row.timebase));
        EXPECT_EQ(timecodeToFrames(row.text, row.timebase), row.frames);
    }
}

// The text is frames·duration over the scale, left unreduced: 48 frames at 24 is 4800/2400s. Zero
// frames print as "0s". INT64_MAX·100 needs more than 64 bits and is still printed in full.
TEST(RationalTime, NeverReducesTheFraction) {
    EXPECT_EQ(rationalTime(24, rationalRate(23.976)), "24024/24000s");
    EXPECT_EQ(rationalTime(48, rationalRate(24)), "4800/2400s");
    EXPECT_EQ(rationalTime(-1, rationalRate(23.976)), "-1001/24000s");
    EXPECT_EQ(rationalTime(0, rationalRate(12.5)), "0s");
    EXPECT_EQ(rationalTime(3, rationalRate(12.5)), "3000000/12500000s");
    // A product beyond 64 bits is still written exactly.
    EXPECT_EQ(rationalTime(std::numeric_limits<std::int64_t>::max(), rationalRate(1e6)),
              "922337203685477580700/100000000s");
}

// The ranges are half-open frame intervals. With two handles at 25 fps, cleanIn 0.2 s is frame 5
// and cleanOut 0.8 s is frame 20, giving [3, 22). In the 10000 row, the one-frame range at 500 s
// is [12500, 12501), which widens to [2500, 22501), still inside the clip's 25000 frames. A clean
// range that is empty or reversed keeps a single frame at cleanIn, and a cleanIn past the end
// becomes the last frame.
TEST(ExportFrames, TrimsWithHandlesInsideTheClip) {
    VideoClip clip;
    clip.fps = 25;
    clip.duration = 1;
    clip.cleanIn = 0.2;
    clip.cleanOut = 0.8;
    struct Row {
        const char* name;
        bool trim;
        std::int64_t handles;
        double cleanIn, cleanOut, duration;
        FrameRange range;
    };
    const Row rows[] = {
        {"two handles", true, 2, 0.2, 0.8, 1, {3, 22}},
        {"wide handles stop at the ends", true, 100, 0.2, 0.8, 1, {0, 25}},
        {"untrimmed ignores handles", false, 100, 0.2, 0.8, 1, {0, 25}},
        {"handles beyond 10000 act as 10000", true, 20000, 500, 500, 1000, {2500, 22501}},
        {"negative handles act as 0", true, -5, 0.2, 0.8, 1, {5, 20}},
        {"clean in past the end: last frame", true, 0, 5, 6, 1, {24, 25}},
        {"clean in past the end, with handles before it", true, 3, 5, 6, 1, {21, 25}},
        {"clean out before clean in: one frame", true, 0, 0.4, 0.1, 1, {10, 11}},
        {"a clip of 0.01 s has one frame", false, 0, 0, 0, 0.01, {0, 1}},
        {"unmeasured clip has one frame", true, 0, kNaN, kInf, kNaN, {0, 1}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        clip.cleanIn = row.cleanIn;
        clip.cleanOut = row.cleanOut;
        clip.duration = row.duration;
        NLEExportOptions options;
        options.trimToCleanInOut = row.trim;
        options.handleFrames = row.handles;
        EXPECT_EQ(exportFrames(clip, options), row.range);
    }
}

// Fractions are cut off, and negative, NaN, infinite and huge scores all give 0.
TEST(WholeScore, DropsTheFractionAndGivesZeroForWhatIsNoScore) {
    EXPECT_EQ(wholeScore(87.9), 87);
    EXPECT_EQ(wholeScore(-0.5), 0);
    EXPECT_EQ(wholeScore(kNaN), 0);
    EXPECT_EQ(wholeScore(kInf), 0);
    EXPECT_EQ(wholeScore(1e300), 0);
}

// The expected URL drops "./" and "x/..". It percent-encodes the space, ";", the é bytes, "[",
// "]", "#" and "?", but leaves "&" as it is; inside XML that "&" then becomes &amp;. With false as
// the last argument, only the self-closing reference element is written.
TEST(FileElement, PathUrlUsesItsOwnCharacterSet) {
    VideoClip clip;
    clip.sourceURL = Url::fileURL("/Volumes/Day 1/A;B/./x/../caf\xC3\xA9 & co [1]#2?.mov");
    EXPECT_EQ(pathURL(clip), "file://localhost/Volumes/Day%201/A%3BB/caf%C3%A9%20&%20co%20%5B1%5D%232%3F.mov");
    const std::string element = fileElementXML(clip, "file-1", true);
    EXPECT_NE(element.find("<pathurl>file://localhost/Volumes/Day%201/A%3BB/caf%C3%A9%20&amp;%20co"),
              std::string::npos);
    EXPECT_EQ(fileElementXML(clip, "file-1", false), "<file id=\"file-1\"/>");
}

// A 0.01 s clip still counts one frame, 29.97 becomes timebase 30 with NTSC TRUE, and ";" gives DF
// with the 107834 frames worked out in TimecodeToFrames. Unset width and height are written as 1.
// Without audio, the audio line stays blank but keeps its indent.
TEST(FileElement, DropFrameTimecodeZeroSizesAndNoAudio) {
    VideoClip clip;
    clip.fileName = "a.mov";
    clip.sourceURL = Url::fileURL("/m/a.mov");
    clip.fps = 29.97;
    clip.duration = 0.01;
    clip.startTimecode = "00:59:58;02";
    const std::string element = fileElementXML(clip, "f", true);
    EXPECT_EQ(element,
              "<file id=\"f\">\n"
              "  <name>a.mov</name>\n"
              "  <pathurl>file://localhost/m/a.mov</pathurl>\n"
              "  <rate><timebase>30</timebase><ntsc>TRUE</ntsc></rate>\n"
              "  <duration>1</duration>\n"
              "  <timecode><rate><timebase>30</timebase><ntsc>TRUE</ntsc></rate><string>00:59:58;02</string>"
              "<frame>107834</frame><displayformat>DF</displayformat></timecode>\n"
              "  <media>\n"
              "    <video><samplecharacteristics><rate><timebase>30</timebase><ntsc>TRUE</ntsc></rate>"
              "<width>1</width><height>1</height></samplecharacteristics></video>\n"
              "    \n"
              "  </media>\n"
              "</file>");
    clip.startTimecode = "garbled";
    clip.audio.hasAudioTrack = true;
    clip.audio.channels = 0;
    // An unreadable timecode is kept as written, with frame 0 and NDF. An audio track with 0
    // channels and no sample rate set is written as 1 channel at 48000.
    const std::string unreadable = fileElementXML(clip, "f", true);
    EXPECT_NE(unreadable.find("<string>garbled</string><frame>0</frame><displayformat>NDF</displayformat>"),
              std::string::npos);
    EXPECT_NE(unreadable.find("<samplerate>48000</samplerate></samplecharacteristics><channelcount>1</channelcount>"),
              std::string::npos);
}

}  // namespace
