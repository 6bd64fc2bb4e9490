/*
 * Turns the cull workspace's clips, filter state and samples into display strings, colours, spans
 * and ranges, with no widget code. Each function computes its result from its arguments alone, so
 * the view can call them again after any change to rebuild its chips, bars, metric boxes and card
 * lines. Numbers that are not finite become "—" instead of digits, and geometry is clamped so bars
 * and marks keep a minimum size. filterChips and clicked work as a loop: filterChips builds chips
 * from a FilterState, and clicked turns a clicked chip into the next FilterState.
 */
#include "ui/workspaces/CullRules.h"

#include "model/TimecodeFormatter.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace orvane::ui::cull {

namespace {
using namespace app::OrvaneTheme;
}

// Example: 42.9 gives "42" and -3.7 gives "-3", because trunc rounds toward zero before the cast;
// NaN and ±infinity give the dash.
std::string wholeNumber(double value) {
    // 2^63 itself does not fit; everything below it truncates exactly.
    if (!std::isfinite(value) || std::trunc(value) >= 9223372036854775808.0 || std::trunc(value) < -9223372036854775808.0)
        return "—";
    return std::to_string(static_cast<std::int64_t>(std::trunc(value)));
}

std::string signedPoints(double value) {
    if (!std::isfinite(value)) return "— pts";
    // The + flag prints a sign for zero and positive values too, so 3.4 reads "+3 pts" and 0 reads
    // "+0 pts".
    return fmt::format("{:+.0f} pts", value);
}

std::string tenths(double seconds) { return std::isfinite(seconds) ? fmt::format("{:.1f}s", seconds) : "—"; }
std::string hundredths(double seconds) { return std::isfinite(seconds) ? fmt::format("{:.2f}s", seconds) : "—"; }

std::vector<Chip> filterChips(const std::vector<VideoClip>& clips, const FilterState& state) {
    std::vector<Chip> chips;
    // The All chip counts every clip whatever the filters are, and it is active only when neither
    // a bin nor Best Takes narrows the view.
    chips.push_back({"All (" + std::to_string(clips.size()) + ")", {1, 1, 1, 1}, !state.bin && !state.bestOnly});
    chips.push_back({"★ Best Takes", accentEmerald, state.bestOnly, std::nullopt, true});
    for (const ShotBin bin : EnumCases<ShotBin>::all) {
        const auto count = std::count_if(clips.begin(), clips.end(), [bin](const VideoClip& c) { return c.bin == bin; });
        // Bins with no clips are left out, except Garbage, whose chip shows even at "(0)".
        if (count == 0 && bin != ShotBin::garbage) continue;
        chips.push_back({std::string(rawValue(bin)) + " (" + std::to_string(count) + ")", color(bin), state.bin == bin, bin});
    }
    return chips;
}

FilterState clicked(const Chip& chip, FilterState state) {
    // A click never leaves Best Takes and a bin set together: turning Best Takes on clears the
    // bin, and picking a bin turns Best Takes off.
    if (chip.bestTakes) {
        state.bestOnly = !state.bestOnly;
        if (state.bestOnly) state.bin.reset();
    } else if (chip.bin) {
        state.bestOnly = false;
        // Clicking the bin that is already active clears it, so the chip toggles; with bin A
        // active, clicking A gives no bin and clicking B gives B.
        state.bin = state.bin == chip.bin ? std::nullopt : chip.bin;
    } else {
        // Only the All chip reaches here, since it has neither a bin nor the best-takes mark, and
        // it resets both filters.
        state = FilterState{};
    }
    return state;
}

double barHeight(double sharpness) {
    const double s = std::isnan(sharpness) ? 0 : sharpness;
    // Maps sharpness 0–100 onto 0–32 px with a 6 px floor: 50 gives 16, 150 gives 32, and 10 gives
    // 6 rather than 3.2; NaN counts as 0 and so also gives 6.
    return std::max(std::min(s, 100.0) / 100 * 32, 6.0);
}

BarTone barTone(const TimelineSample& sample) {
    // Clipped audio outranks a clean frame, so a clean sample that has clipped audio still gets
    // the audio tone.
    if (sample.hasAudioClip) return BarTone::audioClip;
    return sample.isCleanFrame() ? BarTone::clean : BarTone::other;
}

Span barSpan(std::size_t index, std::size_t count, double width) {
    if (count == 0) return {};
    const double gaps = static_cast<double>(count - 1);
    // Example: 5 bars in 104 px leave 4 gaps, so each bar is (104 − 4) ÷ 5 = 20 wide and bar 2
    // starts at 2 × 21 = 42. A width too small for the gaps gives zero-width bars spaced 1 px
    // apart.
    const double bar = std::max((width - gaps) / static_cast<double>(count), 0.0);
    return {static_cast<double>(index) * (bar + 1), bar};
}

Span cleanMark(double width, double duration, double cleanIn, double cleanOut) {
    // Width is floored at 1 and duration at 0.1, so the division never uses zero. Width 200,
    // duration 10, in 1 and out 9 give x 20 and width 160.
    const double w = std::max(width, 1.0);
    const double d = std::max(duration, 0.1);
    const double x = w * cleanIn / d;
    return {x, std::max(w * cleanOut / d - x, 8.0)};
}

// The in slider stops 0.2 s before the end and the out slider starts at 0.2 s. Duration 10 gives
// 0–9.8 and 0.2–10, and a tiny duration still gets non-empty ranges of 0–0.2 and 0.2–0.3.
Range inSliderRange(double duration) { return {0, std::max(duration - 0.2, 0.2)}; }
Range outSliderRange(double duration) { return {0.2, std::max(duration, 0.3)}; }

std::string trimReadout(const VideoClip& clip) {
    return "In " + hundredths(clip.cleanIn) + "  →  Out " + hundredths(clip.cleanOut) + "  (" + clip.trimmedSummary() + ")";
}

std::string keepTitle(const VideoClip& clip) { return clip.isGarbage() ? "Override & Keep (P)" : "Keep (P)"; }

std::array<Metric, 5> metrics(const VideoClip& clip) {
    const auto& visual = clip.visual;
    const bool clipped = std::find(clip.flags.begin(), clip.flags.end(), QualityFlag::clippedAudio) != clip.flags.end();
    // A motion that is not a number leaves the stability at 0, as max() with 0 gives.
    const double stability = std::isnan(visual.meanMotion) ? 0 : std::max(100 - 100 * visual.meanMotion, 0.0);
    const std::string peak = std::isfinite(clip.audio.truePeakdB) ? fmt::format("{:.1f} dB", clip.audio.truePeakdB) : "—";
    auto percent = [](double v) {
        // The dash from wholeNumber passes through without a percent sign.
        const std::string whole = wholeNumber(v);
        return whole == "—" ? whole : whole + "%";
    };
    return {{
        {"Focus Sharpness", wholeNumber(visual.meanSharpness), visual.meanSharpness >= 25 ? accentEmerald : accentRose},
        {"Stability", percent(stability), visual.meanMotion < 0.4 ? accentEmerald : accentAmber},
        {"Audio Peak", peak, clipped ? accentRose : accentCyan},
        {"Eye-Line", percent(visual.eyeLineStabilityScore), accentViolet},
        {"Facial Energy", percent(visual.facialEnergyScore), accentAmber},
    }};
}

CardMark cardMark(const VideoClip& clip) {
    if (clip.isBestTake()) return CardMark::bestTake;
    if (clip.isGarbage()) return CardMark::garbage;
    return CardMark::none;
}

Detail cardDetail(const VideoClip& clip) {
    // The card shows the first crew comment if there is one; otherwise it shows the technical line
    // when there are no flags, and otherwise every flag joined by " · ".
    if (!clip.audio.crewComments.empty())
        return {"\U0001F399 \"" + clip.audio.crewComments.front().text + "\"", DetailTone::crewComment};
    if (clip.flags.empty())
        return {clip.resolutionLabel() + " · " + clip.fpsLabel() + "p · " + clip.codec, DetailTone::technical};
    std::string text;
    for (const QualityFlag flag : clip.flags) {
        if (!text.empty()) text += " · ";
        text += rawValue(flag);
    }
    return {text, DetailTone::flags};
}

std::string cleanDurationText(const VideoClip& clip) {
    // A clean out that lies before the clean in is shown as a zero duration, never a negative one.
    return TimecodeFormatter::shortDuration(std::max(clip.cleanOut - clip.cleanIn, 0.0));
}

std::string scorePill(const TakeScoreBreakdown& score) { return "SCORE " + wholeNumber(score.totalScore) + "/100"; }

std::string inspectorCrewText(const CrewComment& comment) {
    return "Off-Camera Crew @ " + tenths(comment.timestamp) + ": \"" + comment.text + "\"";
}

std::vector<std::pair<std::string, std::string>> metadataRows(const VideoClip& clip) {
    // A clip with no hash shows "Not hashed" in the hash row.
    return {
        {"File", clip.fileName},
        {"Camera / Codec", clip.cameraLabel + " · " + clip.codec + " · " + std::to_string(clip.width) + "×" +
                               std::to_string(clip.height) + " @ " + clip.fpsLabel() + " fps"},
        {"Timecode", clip.startTimecode + " · Duration " + TimecodeFormatter::shortDuration(clip.duration)},
        {"xxHash64", clip.xxHash64.value_or("Not hashed")},
        {"Verification", clip.verificationLabel()},
    };
}

}  // namespace orvane::ui::cull
