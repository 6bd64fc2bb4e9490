#pragma once

#include "app/OrvaneTheme.h"
#include "model/TakeGroup.h"
#include "model/VideoClip.h"

#include <optional>
#include <string>
#include <vector>

// What the take ranker shows, as plain values: the screens only lay these out and paint them.
namespace orvane::ui::ranker {

// The retake list.
std::string groupCount(std::size_t groups);
std::string takeCount(std::size_t takes);
// "Track 1: Take #3 · 87/100", empty without a first take, a take number or a score.
std::string trackOneLine(const std::optional<VideoClip>& first);

// The stacked lanes.
double cleanLength(const VideoClip& take);
// One fraction per take: clean length over the longest (at least 1 s), within 0.32 … 1.
std::vector<double> laneFractions(const std::vector<VideoClip>& takes);
std::string stackHeader(std::size_t takes);
bool isHero(const VideoClip& take);
std::string trackBadge(const VideoClip& take);
std::string takeLabel(const VideoClip& take);
std::string laneScore(const VideoClip& take);
enum class LaneOutline { active, hero, plain };
LaneOutline laneOutline(const VideoClip& take, const std::optional<Uuid>& active);
struct LaneBadge {
    std::string text;
    // Crew remarks take their sentiment's colour; stumbles are white on rose.
    bool crew = false;
    app::Colour colour;
};
std::optional<LaneBadge> laneBadge(const VideoClip& take);

// The detail pane.
std::string playCleanTakeTitle(const VideoClip& take);

// The score card.
struct ScoreRow {
    std::string label;
    double value;
    app::Colour colour;
};
std::vector<ScoreRow> scoreRows(const TakeScoreBreakdown& score);
std::string percentText(double value);
// max(v, 0) ÷ 100, 1 from 100 up; the filled width never below 4 px.
double barFillWidth(double value, double trackWidth);
app::Colour totalColour(double total);
app::Colour bonusColour(double bonus, const app::Colour& secondary);

// The delivery card.
std::optional<std::string> deliverySummary(const AudioSpeechReport& audio);
struct TranscriptRun {
    std::string text;
    bool marked = false;
    friend bool operator==(const TranscriptRun&, const TranscriptRun&) = default;
};
// One run per word, the blank before a word belonging to it.
std::vector<TranscriptRun> transcriptRuns(const std::vector<TranscriptWord>& words);
std::string crewRowText(const CrewComment& comment);
app::Colour crewRowColour(CrewReactionSentiment sentiment);
app::Colour crewPointsColour(CrewReactionSentiment sentiment);

}  // namespace orvane::ui::ranker
