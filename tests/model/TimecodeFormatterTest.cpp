/*
 * Checks the three text formatters of TimecodeFormatter against fixed tables:
 * hours:minutes:seconds:frames timecode, a short human-readable duration, and byte counts in
 * decimal units. The same tables run a second time under a German locale. That locale's comma
 * decimal separator would show up in any output that followed the process locale.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <string>

#include "model/TimecodeFormatter.h"

using namespace orvane;

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();

void checkTable() {
    // Frames come from the fractional second times the rate and are truncated, not rounded: 3661.5
    // s at 25 fps is 01:01:01 plus 0.5 × 25 = 12 frames, and 0.999 × 23.976 ≈ 23.95 gives 23.
    // Negative, NaN, infinite or huge times give all zeros. A rate that is zero, negative, NaN,
    // infinite or huge gives frame 00. Hours do not wrap at 24: 90000 s is 25 hours.
    const struct {
        double seconds, fps;
        const char* text;
    } timecodes[] = {
        {3661.5, 25, "01:01:01:12"},
        {59.999, 23.976, "00:00:59:23"},
        {-3, 24, "00:00:00:00"},
        {NAN, 24, "00:00:00:00"},
        {10, 0, "00:00:10:00"},
        {10.5, 0.4, "00:00:10:00"},
        {10.5, -30, "00:00:10:00"},
        {90000, 30, "25:00:00:00"},
        {360000.5, 29.97, "100:00:00:15"},
        {1.5, 2.5, "00:00:01:01"},
        {inf, 24, "00:00:00:00"},
        {1e300, 24, "00:00:00:00"},
        {1.5, NAN, "00:00:01:00"},
        {1.5, inf, "00:00:01:00"},
        {1.5, 1e300, "00:00:01:00"},
    };
    for (const auto& c : timecodes) {
        SCOPED_TRACE(::testing::Message() << c.seconds << " s at " << c.fps);
        EXPECT_EQ(TimecodeFormatter::format(c.seconds, c.fps), c.text);
    }

    // Under a minute the duration shows tenths. 59.5 rounds to a whole 60 and so moves to the
    // minutes form, as 3599.5 rounds into the hours form. Non-finite, negative and huge values all
    // show 0.0s.
    const struct {
        double seconds;
        const char* text;
    } durations[] = {{59.4, "59.4s"},       {59.5, "1m 00s"},   {3599.5, "1h 00m 00s"}, {7325, "2h 02m 05s"},
                     {-3, "0.0s"},          {0, "0.0s"},        {125, "2m 05s"},        {0.04, "0.0s"},
                     {NAN, "0.0s"},         {inf, "0.0s"},      {-inf, "0.0s"},         {1e300, "0.0s"},
                     {360000, "100h 00m 00s"}};
    for (const auto& c : durations) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(TimecodeFormatter::shortDuration(c.seconds), c.text);
    }

    // Units step by 1000: 1500 rounds to 2 KB, and 999,999 rounds past 999 KB into 1 MB. Larger
    // units keep up to two decimals without trailing zeros, as in 1.5 MB and 4 TB. The int64
    // extremes check that the sign survives even for the minimum, whose negation does not fit in
    // int64.
    const struct {
        std::int64_t count;
        const char* text;
    } sizes[] = {{0, "Zero KB"},
                 {1, "1 byte"},
                 {999, "999 bytes"},
                 {1000, "1 KB"},
                 {1500, "2 KB"},
                 {999'499, "999 KB"},
                 {999'999, "1 MB"},
                 {1'500'000, "1.5 MB"},
                 {2'340'000'000, "2.34 GB"},
                 {4'000'000'000'000, "4 TB"},
                 {-1500, "-2 KB"},
                 {std::numeric_limits<std::int64_t>::max(), "9.22 EB"},
                 {std::numeric_limits<std::int64_t>::min(), "-9.22 EB"}};
    for (const auto& c : sizes) {
        SCOPED_TRACE(c.count);
        EXPECT_EQ(TimecodeFormatter::bytes(c.count), c.text);
    }
}

}  // namespace

TEST(TimecodeFormatter, Table) { checkTable(); }

TEST(TimecodeFormatter, IndependentOfTheProcessLocale) {
    // The old locale name is copied into a string before the change, because the pointer setlocale
    // returns may be overwritten by the next call.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    // The test is skipped rather than failed on machines where this locale is not installed.
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    checkTable();
    std::setlocale(LC_ALL, previous.c_str());
}
