#pragma once

#include "app/OrvaneTheme.h"
#include "model/ShotBin.h"
#include "model/TimelineSample.h"
#include "model/VideoClip.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

// What the cull workspace shows, as plain values: the screens only lay these out and paint them.
namespace orvane::ui::cull {

// A double shown as a whole number: truncated toward zero, "—" when not finite or past 64 bits.
std::string wholeNumber(double value);
// printf's "%+.0f pts", "%.1fs" and "%.2fs", the same in every locale.
std::string signedPoints(double value);
std::string tenths(double seconds);
std::string hundredths(double seconds);

// The filter bar.
struct FilterState {
    std::optional<ShotBin> bin{};
    bool bestOnly = false;
    friend bool operator==(const FilterState&, const FilterState&) = default;
};
struct Chip {
    std::string title;
    app::Colour colour;
    bool active = false;
    // None for "All" and "★ Best Takes".
    std::optional<ShotBin> bin{};
    bool bestTakes = false;
};
// All, Best Takes, then each bin holding clips (Garbage always), counted over the whole shoot.
std::vector<Chip> filterChips(const std::vector<VideoClip>& clips, const FilterState& state);
FilterState clicked(const Chip& chip, FilterState state);

// The sample strip: a bar per sample, bottom-aligned in a 34-px row, and the clean-range mark.
struct Span {
    double x = 0;
    double width = 0;
};
enum class BarTone { audioClip, clean, other };
double barHeight(double sharpness);
BarTone barTone(const TimelineSample& sample);
// Bar `index` of `count` sharing `width` with 1-px gaps.
Span barSpan(std::size_t index, std::size_t count, double width);
// x = W × in ÷ D, width max(W × out ÷ D − x, 8), D = max(duration, 0.1).
Span cleanMark(double width, double duration, double cleanIn, double cleanOut);

// The trim sliders, in seconds.
struct Range {
    double low = 0;
    double high = 0;
};
Range inSliderRange(double duration);
Range outSliderRange(double duration);
// "In 1.20s  →  Out 8.40s  (Trimmed 2.8s dead roll)"
std::string trimReadout(const VideoClip& clip);
std::string keepTitle(const VideoClip& clip);

// The five metric boxes of the inspector.
struct Metric {
    std::string title;
    std::string value;
    app::Colour colour;
};
std::array<Metric, 5> metrics(const VideoClip& clip);

// The card: its mark and its detail line.
enum class CardMark { bestTake, garbage, none };
CardMark cardMark(const VideoClip& clip);
enum class DetailTone { crewComment, technical, flags };
struct Detail {
    std::string text;
    DetailTone tone;
};
Detail cardDetail(const VideoClip& clip);
std::string cleanDurationText(const VideoClip& clip);

// The inspector's pills, crew rows and metadata rows.
std::string scorePill(const TakeScoreBreakdown& score);
std::string inspectorCrewText(const CrewComment& comment);
std::vector<std::pair<std::string, std::string>> metadataRows(const VideoClip& clip);

}  // namespace orvane::ui::cull
