#include "model/TimecodeFormatter.h"

#include <cmath>
#include <optional>

#include <fmt/format.h>

namespace orvane::TimecodeFormatter {

namespace {

// 2^63: the first double past the signed 64-bit range.
constexpr double int64Limit = 9223372036854775808.0;

// A finite double inside the signed 64-bit range, as an integer; nothing otherwise.
std::optional<std::int64_t> toInt64(double v) noexcept {
    if (!(v >= -int64Limit && v < int64Limit)) return std::nullopt;
    return static_cast<std::int64_t>(v);
}

}  // namespace

std::string format(double seconds, double fps) {
    double s = seconds >= 0 ? seconds : 0;
    if (s >= int64Limit) s = 0;  // +inf and beyond the range: the text of 0
    std::int64_t rate = toInt64(std::round(fps)).value_or(1);
    if (rate < 1) rate = 1;
    const double whole = std::trunc(s);
    const auto wholeSeconds = static_cast<std::int64_t>(whole);
    const double rawFrames = std::floor((s - whole) * static_cast<double>(rate));
    std::int64_t frames = toInt64(rawFrames).value_or(0);
    if (frames < 0) frames = 0;
    if (frames > rate - 1) frames = rate - 1;
    return fmt::format("{:02d}:{:02d}:{:02d}:{:02d}", wholeSeconds / 3600, (wholeSeconds % 3600) / 60,
                       wholeSeconds % 60, frames);
}

std::string shortDuration(double seconds) {
    const std::optional<std::int64_t> rounded = toInt64(std::round(seconds));
    if (!rounded) return "0.0s";
    const std::int64_t whole = *rounded;
    if (whole >= 3600) return fmt::format("{}h {:02d}m {:02d}s", whole / 3600, (whole % 3600) / 60, whole % 60);
    if (whole >= 60) return fmt::format("{}m {:02d}s", whole / 60, whole % 60);
    return fmt::format("{:.1f}s", seconds >= 0 ? seconds : 0.0);
}

std::string bytes(std::int64_t count) {
    if (count == 0) return "Zero KB";
    // The magnitude as unsigned so that the most negative count has one too.
    const std::uint64_t magnitude = count < 0 ? 0 - static_cast<std::uint64_t>(count) : static_cast<std::uint64_t>(count);
    const char* sign = count < 0 ? "-" : "";
    if (magnitude < 1000) return fmt::format("{}{} {}", sign, magnitude, magnitude == 1 ? "byte" : "bytes");
    static constexpr const char* units[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
    static constexpr int decimals[] = {0, 1, 2, 2, 2, 2};
    double value = static_cast<double>(magnitude) / 1000.0;
    std::size_t unit = 0;
    while (unit + 1 < std::size(units)) {
        // Move up when the shown number would round to 1000 or more.
        const double scale = std::pow(10.0, decimals[unit]);
        if (std::round(value * scale) / scale < 1000.0) break;
        value /= 1000.0;
        ++unit;
    }
    std::string number = fmt::format("{:.{}f}", value, decimals[unit]);
    if (number.find('.') != std::string::npos) {
        while (number.back() == '0') number.pop_back();
        if (number.back() == '.') number.pop_back();
    }
    return fmt::format("{}{} {}", sign, number, units[unit]);
}

}  // namespace orvane::TimecodeFormatter
