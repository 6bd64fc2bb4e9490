#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "model/NLEExportOptions.h"
#include "model/VideoClip.h"

// Rates, frame counts and timecodes as every project writer and the burnt-in timecode count them.
namespace orvane::NLEProjectExporter {

// One frame lasts num/den seconds; timebase is the whole number of frames per second that timecode
// counts. The fraction is never reduced: 24 fps is 100/2400.
struct RationalRate {
    std::int64_t num = 100;
    std::int64_t den = 100;
    std::int64_t timebase = 1;
    bool ntsc = false;

    friend bool operator==(const RationalRate&, const RationalRate&) = default;
};

// Frame counts beyond this are treated as unmeasurable (0 frames or no timecode), so that every sum
// and product of a project stays far inside 64 bits.
inline constexpr std::int64_t maxFrames = std::int64_t{1} << 40;
// Rates beyond this (or infinite) are counted as this; not a number counts as 1.
inline constexpr double maxRate = 1e6;

RationalRate rationalRate(double fps) noexcept;

// floor(seconds × den ÷ num + 0.0005), never below 0; 0 for not a number or an unmeasurable time.
std::int64_t secondsToFrames(double seconds, const RationalRate& rate) noexcept;

// "01:00:00:00" or "00:59:58;02" as a frame count; drop frame only at multiples of 30.
std::optional<std::int64_t> timecodeToFrames(std::string_view timecode, std::int64_t timebase) noexcept;

// "0s", or frames × num "/" den "s".
std::string rationalTime(std::int64_t frames, const RationalRate& rate);

// The half-open source frame range of a clip that a project uses.
struct FrameRange {
    std::int64_t lower = 0;
    std::int64_t upper = 1;
    std::int64_t count() const noexcept { return upper - lower; }
    friend bool operator==(const FrameRange&, const FrameRange&) = default;
};
FrameRange exportFrames(const VideoClip& clip, const NLEExportOptions& options) noexcept;

// The integer part of a score; 0 for a score that is not finite or absurdly large.
std::int64_t wholeScore(double score) noexcept;

// A double rounded half away from zero to a whole count; 0 when not finite or beyond maxFrames.
std::int64_t roundedCount(double value) noexcept;
// The same, rounding down.
std::int64_t flooredCount(double value) noexcept;

}  // namespace orvane::NLEProjectExporter
