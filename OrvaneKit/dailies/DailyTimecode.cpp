#include "dailies/DailyTimecode.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>
#include <vector>

#include "platform/core/CharacterClasses.h"
#include "platform/core/Utf8.h"

namespace orvane::DailyTimecode {

namespace {

// Elapsed frame counts stay below this so that a label of a real movie never overflows.
constexpr std::int64_t maxCount = std::int64_t{1} << 52;

// The chunks between non-numeric characters that are plain ASCII decimal integers. A chunk with
// another script's digit is dropped; one too big for 64 bits makes the whole start malformed.
std::optional<std::vector<std::int64_t>> fields(std::string_view start) {
    std::vector<std::string> chunks(1);
    Utf8::forEachScalar(start, [&](char32_t c) {
        if (!Unicode::hasNumericValue(c)) {
            if (!chunks.back().empty()) chunks.emplace_back();
        } else {
            Utf8::append(chunks.back(), c);
        }
        return true;
    });
    std::vector<std::int64_t> numbers;
    for (const std::string& chunk : chunks) {
        if (chunk.empty()) continue;
        bool ascii = true;
        for (const char c : chunk) ascii = ascii && c >= '0' && c <= '9';
        if (!ascii) continue;
        std::int64_t value = 0;
        const auto [end, error] = std::from_chars(chunk.data(), chunk.data() + chunk.size(), value);
        if (error != std::errc() || end != chunk.data() + chunk.size()) return std::nullopt;
        numbers.push_back(value);
    }
    return numbers;
}

// seconds × den ÷ num rounded half away from zero, or 0 when that is no countable number of frames.
std::int64_t elapsedFrames(double seconds, const NLEProjectExporter::RationalRate& rate) {
    if (rate.num <= 0 || rate.den <= 0) return 0;
    const double frames = std::round(seconds * static_cast<double>(rate.den) / static_cast<double>(rate.num));
    if (!std::isfinite(frames) || std::fabs(frames) > static_cast<double>(maxCount)) return 0;
    return static_cast<std::int64_t>(frames);
}

}  // namespace

std::string label(std::string_view start, double seconds, const NLEProjectExporter::RationalRate& rate) {
    const std::int64_t base = std::clamp<std::int64_t>(rate.timebase, 1, 1'000'000);
    std::int64_t drop = 0;
    if (start.find(';') != std::string_view::npos && rate.ntsc && (base == 30 || base == 60)) drop = base / 15;
    const std::int64_t elapsed = elapsedFrames(seconds, rate);

    std::int64_t total = elapsed;
    const std::optional<std::vector<std::int64_t>> numbers = fields(start);
    if (numbers && numbers->size() == 4) {
        // A start whose frame count does not fit in 64 bits is as unreadable as a malformed one.
        const auto& n = *numbers;
        std::int64_t minutes = 0, count = 0, begin = 0, dropped = 0, withTime = 0;
        const bool overflow = __builtin_mul_overflow(n[0], 60, &minutes) || __builtin_add_overflow(minutes, n[1], &minutes) ||
                              __builtin_mul_overflow(minutes, 60, &count) || __builtin_add_overflow(count, n[2], &count) ||
                              __builtin_mul_overflow(count, base, &begin) || __builtin_add_overflow(begin, n[3], &begin) ||
                              __builtin_mul_overflow(drop, minutes - minutes / 10, &dropped) ||
                              __builtin_sub_overflow(begin, dropped, &begin) || __builtin_add_overflow(begin, elapsed, &withTime);
        if (!overflow) total = withTime;
    }
    if (drop > 0) {
        const std::int64_t per10 = base * 600 - drop * 9;
        const std::int64_t perMinute = base * 60 - drop;
        const std::int64_t blocks = total / per10;
        const std::int64_t rest = total - blocks * per10;
        std::int64_t shown = 0;
        if (!__builtin_add_overflow(total, drop * 9 * blocks + drop * std::max<std::int64_t>((rest - drop) / perMinute, 0), &shown))
            total = shown;
    }
    const std::int64_t secs = total / base;
    const std::int64_t frames = total - base * secs;
    const std::int64_t hours = secs / 3600 - (secs / 86400) * 24;
    const std::int64_t mins = secs / 60 - (secs / 3600) * 60;
    const std::int64_t ss = secs - (secs / 60) * 60;
    char text[128];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld%s%02lld", static_cast<long long>(hours), static_cast<long long>(mins),
                  static_cast<long long>(ss), drop > 0 ? ";" : ":", static_cast<long long>(frames));
    return text;
}

}  // namespace orvane::DailyTimecode
