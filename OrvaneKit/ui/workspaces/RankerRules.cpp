/*
 * Turns take groups, clips and score breakdowns into the strings, fractions and colours that the
 * ranker screens draw, with no widgets involved. Each function reads only its arguments and the
 * theme colours, so the view and the cards can call them in any order. Several build on one
 * another: laneFractions and playCleanTakeTitle use cleanLength, and trackBadge and laneOutline
 * use isHero, so a take's rank decides its badge, outline and lane colour together.
 */
#include "ui/workspaces/RankerRules.h"

#include "ui/workspaces/CullRules.h"

#include <algorithm>
#include <cmath>

namespace orvane::ui::ranker {

namespace {
using namespace app::OrvaneTheme;
}

std::string groupCount(std::size_t groups) { return std::to_string(groups) + " groups"; }
std::string takeCount(std::size_t takes) { return std::to_string(takes) + " takes"; }

// Returns an empty string when any of the three optional parts is missing. For example, take
// number 3 with a total that wholeNumber renders as 87 gives "Track 1: Take #3 · 87/100".
std::string trackOneLine(const std::optional<VideoClip>& first) {
    if (!first || !first->takeNumber || !first->takeScore) return {};
    return "Track 1: Take #" + std::to_string(*first->takeNumber) + " · " + cull::wholeNumber(first->takeScore->totalScore) +
           "/100";
}

double cleanLength(const VideoClip& take) {
    const double length = take.cleanOut - take.cleanIn;
    return length > 0 ? length : 0;
}

std::vector<double> laneFractions(const std::vector<VideoClip>& takes) {
    // Starting from 1 keeps the divisor positive for an empty list or all-zero lengths. Lengths
    // 10, 5 and 2 give 1.0, 0.5 and 0.32, because 0.2 is raised to the floor.
    double longest = 1;
    for (const VideoClip& take : takes) longest = std::max(longest, cleanLength(take));
    std::vector<double> fractions;
    for (const VideoClip& take : takes) fractions.push_back(std::clamp(cleanLength(take) / longest, 0.32, 1.0));
    return fractions;
}

std::string stackHeader(std::size_t takes) {
    // The upper track is at least 2, so one take reads "V2–V2" and six takes read "V2–V6".
    return "AUTOMATIC NLE TRACK STACKING (TRACK 1 = HERO · V2–V" + std::to_string(std::max<std::size_t>(takes, 2)) +
           " = ALTERNATES)";
}

// Rank 1 is the hero. The badge, the outline, the lane colour and the ACTIVE/Make V1 choice all
// follow from this test.
bool isHero(const VideoClip& take) { return take.takeRank == 1; }

std::string trackBadge(const VideoClip& take) {
    // The hero always shows "V1 ★" whatever its assignedTrack holds. Every other take shows its
    // assigned track number.
    return isHero(take) ? "V1 ★" : "V" + std::to_string(take.assignedTrack);
}

std::string takeLabel(const VideoClip& take) { return "Take #" + std::to_string(take.takeNumber.value_or(0)); }

std::string laneScore(const VideoClip& take) {
    return (take.takeScore ? cull::wholeNumber(take.takeScore->totalScore) : "0") + "/100";
}

LaneOutline laneOutline(const VideoClip& take, const std::optional<Uuid>& active) {
    // The active take wins over the hero, so an auditioned hero gets the active outline.
    if (active && *active == take.id) return LaneOutline::active;
    return isHero(take) ? LaneOutline::hero : LaneOutline::plain;
}

std::optional<LaneBadge> laneBadge(const VideoClip& take) {
    // Only the first crew comment is shown, and a comment hides the stumble count entirely. A
    // positive comment is amber and any other sentiment is rose.
    if (!take.audio.crewComments.empty()) {
        const CrewComment& first = take.audio.crewComments.front();
        return LaneBadge{"\U0001F399 \"" + first.text + "\"", true,
                         first.sentiment == CrewReactionSentiment::positive ? accentAmber : accentRose};
    }
    const auto stumbles = take.audio.stumbleCount;
    // The label is pluralised: 1 gives "1 stumble" and 3 gives "3 stumbles".
    if (stumbles >= 1) return LaneBadge{std::to_string(stumbles) + " stumble" + (stumbles == 1 ? "" : "s"), false, {1, 1, 1, 1}};
    return std::nullopt;
}

std::string playCleanTakeTitle(const VideoClip& take) { return "Play Clean Take (" + cull::tenths(cleanLength(take)) + ")"; }

std::vector<ScoreRow> scoreRows(const TakeScoreBreakdown& score) {
    return {
        {"Vocal Confidence", score.vocalConfidence, accentCyan},
        {"Stumble-Free Fluency", score.deliveryFluency, accentEmerald},
        {"Line Completeness", score.lineCompleteness, {0.04, 0.52, 1.0, 1}},
        {"Eye-Line Stability", score.eyeLineStability, accentViolet},
        {"Facial Energy", score.facialEnergy, accentAmber},
        {"Technical Cleanliness", score.technicalQuality, {0.19, 0.69, 0.78, 1}},
    };
}

std::string percentText(double value) {
    const std::string whole = cull::wholeNumber(value);
    // When wholeNumber yields the dash, the percent sign is left off.
    return whole == "—" ? whole : whole + "%";
}

double barFillWidth(double value, double trackWidth) {
    // NaN and negative values fill nothing, and 100 or more fills the whole track. For example, 37
    // on a 200 px track gives 74 px, while 0 is raised to the 4 px floor.
    const double fraction = value >= 100 ? 1 : (std::isnan(value) ? 0 : std::max(value, 0.0) / 100);
    return std::max(fraction * trackWidth, 4.0);
}

app::Colour totalColour(double total) {
    // 80 and up is emerald, 60 up to 80 is amber, and everything else is rose, including NaN,
    // since every comparison with NaN is false.
    if (total >= 80) return accentEmerald;
    if (total >= 60) return accentAmber;
    return accentRose;
}

app::Colour bonusColour(double bonus, const app::Colour& secondary) {
    // Zero, and NaN, which fails both tests, fall through to the caller's secondary colour.
    if (bonus > 0) return accentEmerald;
    if (bonus < 0) return accentRose;
    return secondary;
}

std::optional<std::string> deliverySummary(const AudioSpeechReport& audio) {
    // Written as a negated test so that NaN, zero and negative rates all return nullopt.
    if (!(audio.speakingRateWPM > 0)) return std::nullopt;
    return cull::wholeNumber(audio.speakingRateWPM) + " WPM · " + std::to_string(audio.stumbleCount) + " stumbles · " +
           std::to_string(audio.longPauseCount) + " pauses";
}

std::vector<TranscriptRun> transcriptRuns(const std::vector<TranscriptWord>& words) {
    std::vector<TranscriptRun> runs;
    for (std::size_t i = 0; i < words.size(); ++i)
        runs.push_back({(i > 0 ? " " : "") + words[i].text, words[i].isFillerOrStumble});
    return runs;
}

std::string crewRowText(const CrewComment& comment) {
    return "Off-Camera Crew (trimmed out of clean Out @ " + cull::tenths(comment.timestamp) + "): \"" + comment.text + "\"";
}

app::Colour crewRowColour(CrewReactionSentiment sentiment) {
    // A positive comment's row is amber while its points are emerald (see crewPointsColour); a
    // non-positive comment uses rose for both.
    return sentiment == CrewReactionSentiment::positive ? accentAmber : accentRose;
}

app::Colour crewPointsColour(CrewReactionSentiment sentiment) {
    return sentiment == CrewReactionSentiment::positive ? accentEmerald : accentRose;
}

}  // namespace orvane::ui::ranker
