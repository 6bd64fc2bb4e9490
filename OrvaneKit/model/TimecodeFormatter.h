#pragma once

#include <cstdint>
#include <string>

namespace orvane::TimecodeFormatter {

// "HH:MM:SS:FF" of a position at a frame rate rounded to whole frames per second. Negative and NaN
// positions count as 0; hours do not wrap at 24.
std::string format(double seconds, double fps);

// "2h 02m 05s", "2m 05s" or "59.4s". The form is chosen on the rounded value, the seconds on the exact one.
std::string shortDuration(double seconds);

// A byte count with a decimal unit: "Zero KB", "532 bytes", "12 KB", "1.5 MB", "2.34 GB".
std::string bytes(std::int64_t count);

}  // namespace orvane::TimecodeFormatter
