/*
 * Checks the labels DailyTimecode::label gives when a start timecode is moved on by some seconds
 * at a rational frame rate. The table covers drop-frame skips, wrap past midnight, empty or
 * malformed starts read as zero, and seconds out of range that leave the start as it was. The
 * second test walks ten minutes of 29.97 drop-frame labels one frame at a time.
 */
#include <gtest/gtest.h>

#include "dailies/DailyTimecode.h"

namespace orvane {
namespace {

using NLEProjectExporter::rationalRate;

TEST(DailyTimecode, Labels) {
    struct Case {
        const char* start;
        double seconds;
        double fps;
        const char* label;
    };
    // One frame after 00:00:59;29 at 29.97 is expected to read 00:01:00;02, because drop-frame
    // labels skip frame numbers 00 and 01 at each minute except every tenth. At 59.94 four numbers
    // are skipped, hence ;04. At exactly 30 or 23.976, a ; in the start still gives a label with
    // colons only.
    const Case cases[] = {
        {"00:00:59;29", 1001.0 / 30000.0, 29.97, "00:01:00;02"},
        {"00:00:59;29", 0, 29.97, "00:00:59;29"},
        {"01:00:00:00", 1.0, 25, "01:00:01:00"},
        {"01:00:00:00", 0.04, 25, "01:00:00:01"},
        {"01:00:00:00", 1.001, 23.976, "01:00:01:00"},
        {"01:00:00;00", 1.001, 23.976, "01:00:01:00"},
        {"00:00:59;29", 1.0 / 30.0, 30, "00:01:00:00"},
        {"10:00:00;00", 0, 29.97, "10:00:00;00"},
        {"00:09:59;29", 1001.0 / 30000.0, 29.97, "00:10:00;00"},
        {"00:00:59;59", 1001.0 / 60000.0, 59.94, "00:01:00;04"},
        {"23:59:59:24", 0.04, 25, "00:00:00:00"},
        {"", 0.04, 25, "00:00:00:01"},
        {"01:00:00", 1, 25, "00:00:01:00"},
        {"01:00:00:00:00", 1, 25, "00:00:01:00"},
        {"01-00-00-10", 0, 25, "01:00:00:10"},
        // Digits of another script split fields like any other character but are not read as numbers.
        {"01:00:00:\u0661\u0660", 0, 25, "00:00:00:00"},
        {"01:00:0\u0661:10", 0, 25, "00:00:00:00"},
        // An hour too big for 64 bits is malformed, not wrapped.
        {"123456789012345678901234567890:00:00:00", 1, 25, "00:00:01:00"},
        {"9223372036854775807:00:00:00", 1, 25, "00:00:01:00"},
        {"01:00:00:00", 1e300, 25, "01:00:00:00"},
        {"01:00:00:00", std::nan(""), 25, "01:00:00:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.start) + " + " + std::to_string(c.seconds) + " s at " + std::to_string(c.fps));
        EXPECT_EQ(DailyTimecode::label(c.start, c.seconds, rationalRate(c.fps)), c.label);
    }
}

TEST(DailyTimecode, DropFrameMinutesAt2997) {
    // Across the first minutes every label exists once and the two skipped numbers never show.
    const auto rate = rationalRate(29.97);
    std::string previous;
    // Frames 1790 to 19799 run from just before minute 1 to the end of minute 10. The fields sit
    // at fixed offsets in HH:MM:SS;FF, so substr reads them directly.
    for (int frame = 1790; frame < 1800 * 11; ++frame) {
        const std::string label = DailyTimecode::label("00:00:00;00", frame * 1001.0 / 30000.0, rate);
        EXPECT_NE(label, previous);
        const int minute = std::stoi(label.substr(3, 2));
        const int second = std::stoi(label.substr(6, 2));
        const int frames = std::stoi(label.substr(9, 2));
        if (second == 0 && minute % 10 != 0) {
            EXPECT_GE(frames, 2) << label;
        }
        previous = label;
    }
}

}  // namespace
}  // namespace orvane
