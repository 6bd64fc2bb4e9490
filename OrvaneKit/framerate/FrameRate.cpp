/*
 * Turns a floating frames-per-second value into the unreduced frame duration and whole timecode
 * base that exported projects use. It also converts seconds, timecode text and trim options into
 * whole frame counts bounded by maxFrames. rationalRate comes first: secondsToFrames, exportFrames
 * and rationalTime take its result, and timecodeToFrames takes its timebase. Non-finite, negative
 * or huge input gives 0 or nullopt instead of overflowing.
 */
#include "framerate/FrameRate.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

#include "framerate/ProjectText.h"

namespace orvane::NLEProjectExporter {

// A rate near n × 1000/1001 that is not near a whole number becomes NTSC. For 23.976, b =
// round(23.999976) = 24, 24/1.001 is within 0.02, and 23.976 is 0.024 from 24, so the result is
// 1001/24000 with timebase 24. A rate of exactly 24 fails the NTSC test, since it is 0.024 from
// 24/1.001, and becomes 100/2400. Other rates are stored as 1000000/round(x × 10^6) with timebase
// round(x).
RationalRate rationalRate(double fps) noexcept {
    // NaN becomes 1 fps, and anything below 1, negative infinity included, also becomes 1.
    // Positive infinity is capped at maxRate on the next line.
    double x = std::isnan(fps) ? 1.0 : std::fmax(fps, 1.0);
    x = std::fmin(x, maxRate);
    const double b = std::round(x * 1.001);
    if (std::fabs(x - b / 1.001) < 0.02 && std::fabs(x - std::round(x)) > 0.01) {
        const auto base = static_cast<std::int64_t>(b);
        return {.num = 1001, .den = base * 1000, .timebase = base, .ntsc = true};
    }
    const auto e = static_cast<std::int64_t>(std::fmax(std::round(x), 1.0));
    if (std::fabs(x - static_cast<double>(e)) <= 0.001) return {.num = 100, .den = e * 100, .timebase = e, .ntsc = false};
    return {.num = 1000000, .den = static_cast<std::int64_t>(std::round(x * 1000000.0)), .timebase = e, .ntsc = false};
}

// Rounds down, so 2.9 gives 2 and −0.5 gives −1. A result at or beyond ±maxFrames becomes 0 rather
// than a clamped value.
std::int64_t flooredCount(double value) noexcept {
    if (!(value >= 0 || value < 0) || !std::isfinite(value)) return 0;
    const double f = std::floor(value);
    if (std::fabs(f) >= static_cast<double>(maxFrames)) return 0;
    return static_cast<std::int64_t>(f);
}

std::int64_t roundedCount(double value) noexcept {
    if (!std::isfinite(value)) return 0;
    const double r = std::round(value);
    if (std::fabs(r) >= static_cast<double>(maxFrames)) return 0;
    return static_cast<std::int64_t>(r);
}

std::int64_t secondsToFrames(double seconds, const RationalRate& rate) noexcept {
    // Zero, negative and NaN seconds all count as 0 frames.
    if (!(seconds > 0)) return 0;
    // The extra 0.0005 frame keeps an exact product that floating point lands just under from
    // flooring one short: 1 s at 100/2400 floors 24.0005 to 24. A true fraction still floors down:
    // 2 s at 1001/24000 is 47.952 frames, giving 47.
    const double frames = seconds * static_cast<double>(rate.den) / static_cast<double>(rate.num) + 0.0005;
    const std::int64_t n = flooredCount(frames);
    return n > 0 ? n : 0;
}

std::optional<std::int64_t> timecodeToFrames(std::string_view timecode, std::int64_t timebase) noexcept {
    const bool semicolon = timecode.find(';') != std::string_view::npos;
    std::int64_t numbers[4] = {};
    int count = 0;
    std::size_t start = 0;
    // Splits at ':', ';' and '.', and the `<=` also visits the piece after a final separator.
    // Empty pieces and pieces that are not an optional sign plus digits are skipped, so "01::00"
    // yields only two numbers and fails the count check below.
    while (start <= timecode.size()) {
        std::size_t end = timecode.find_first_of(":;.", start);
        if (end == std::string_view::npos) end = timecode.size();
        std::string_view chunk = timecode.substr(start, end - start);
        start = end + 1;
        if (chunk.empty()) continue;
        // An optional sign, then decimal digits and nothing else.
        std::string_view digits = chunk;
        bool negative = false;
        if (digits.front() == '+' || digits.front() == '-') {
            negative = digits.front() == '-';
            digits.remove_prefix(1);
        }
        if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) continue;
        std::int64_t value = 0;
        const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        // A number too large for any clock makes the timecode unreadable as a whole.
        if (ec != std::errc{} || ptr != digits.data() + digits.size() || value > 1'000'000'000) return std::nullopt;
        // A fifth numeric piece makes the timecode unreadable at once; fewer than four is rejected
        // after the loop.
        if (++count > 4) return std::nullopt;
        numbers[count - 1] = negative ? -value : value;
    }
    if (count != 4 || timebase < 1) return std::nullopt;
    const Wide h = numbers[0], m = numbers[1], s = numbers[2], f = numbers[3];
    Wide frames = (h * 3600 + m * 60 + s) * timebase + f;
    // Drop frame removes timebase/15 frame numbers each minute except every tenth minute. At
    // timebase 30, "00:59:58;02" is 3598 × 30 + 2 = 107942, minus 2 × (59 − 5) = 108, giving
    // 107834.
    if (semicolon && timebase % 30 == 0) {
        const Wide minutes = h * 60 + m;
        frames -= Wide{timebase / 15} * (minutes - minutes / 10);
    }
    // A negative total, which can come from signed fields, clamps to 0. A total at or beyond
    // maxFrames gives nullopt.
    if (frames < 0) return 0;
    if (frames >= maxFrames) return std::nullopt;
    return static_cast<std::int64_t>(frames);
}

std::string rationalTime(std::int64_t frames, const RationalRate& rate) {
    return timeText(frames, rate.num, rate.den);
}

// Without trimming, the clip's whole length is used, at least one frame. With trimming, in is
// clamped to the last frame and out to between in + 1 and length, then both widen by up to 10000
// handle frames inside 0 to length. For example, 100 frames at 24 fps with clean points at 2 s and
// 3 s and 12 handles gives 48 and 72, widened to [36, 84).
FrameRange exportFrames(const VideoClip& clip, const NLEExportOptions& options) noexcept {
    const RationalRate rate = rationalRate(clip.fps);
    const std::int64_t length = std::max<std::int64_t>(secondsToFrames(clip.duration, rate), 1);
    if (!options.trimToCleanInOut) return {0, length};
    const std::int64_t handles = std::clamp<std::int64_t>(options.handleFrames, 0, 10000);
    const std::int64_t last = length - 1;
    const std::int64_t in = std::min(secondsToFrames(clip.cleanIn, rate), last);
    const std::int64_t out = std::min(std::max(secondsToFrames(clip.cleanOut, rate), in + 1), length);
    return {std::max<std::int64_t>(in - handles, 0), std::min(out + handles, length)};
}

// Truncates toward zero, so −2.7 gives −2.
std::int64_t wholeScore(double score) noexcept {
    if (!std::isfinite(score) || std::fabs(score) >= 1e15) return 0;
    return static_cast<std::int64_t>(std::trunc(score));
}

}  // namespace orvane::NLEProjectExporter
