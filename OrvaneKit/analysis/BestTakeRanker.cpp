/*
 * Groups clips that speak the same line into take groups and ranks the takes in each group. Each
 * clip's line becomes a list of content tokens. Two clips match when a blend of set overlap and
 * in-order overlap reaches a threshold, which is stricter for clips captured more than 900 s
 * apart; a shorter prefix that drew a crew reset also counts as a match. Groups are the connected
 * components of that relation. Takes are scored by scoreTake against the group's canonical tokens,
 * sorted with ranksBefore, and written back into the clips and TakeGroup records; promoteTake
 * later reorders one group from a chosen clip ID.
 */
#include "analysis/BestTakeRanker.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <functional>
#include <optional>
#include <set>

#include <fmt/format.h>

#include "platform/core/CharacterClasses.h"
#include "platform/core/Graphemes.h"
#include "platform/core/Lowercase.h"
#include "platform/core/Unicode.h"
#include "platform/core/Utf8.h"

namespace orvane::BestTakeRanker {

namespace {

// Tokens are compared after lowercasing and NFC, so these entries match whatever the case of the
// spoken text.
constexpr std::array<std::string_view, 22> stopWords = {"a",  "an", "the", "um", "uh",  "uhh", "er", "ah",
                                                        "hmm", "like", "so", "and", "or",  "but", "to", "of",
                                                        "in", "on", "at",  "for", "is",  "it"};

// Caps the dynamic-programming table at 80×80 cells. Tokens past the first 80 of either line never
// count toward the subsequence.
constexpr std::size_t lcsWindow = 80;
// The match bar for clips captured within 900 s of each other; more distant clips must reach
// farApartSimilarity instead.
constexpr double sameLineSimilarity = 0.40;
constexpr double farApartSimilarity = 0.52;
constexpr double retakeWindowSeconds = 900;
// Totals closer than this are a tie, settled by garbage and then by vocal confidence.
constexpr double scoreBand = 0.25;
// Larger groups are ordered by merge sort instead of insertion sort.
constexpr std::size_t mergeSortFrom = 64;

// Length of the longest common subsequence, kept in two rolling rows. Example: [x,y,z] against
// [x,z] gives 2.
std::size_t longestCommonSubsequenceLength(std::span<const std::string> a, std::span<const std::string> b) {
    if (a.empty() || b.empty()) return 0;
    a = a.first(std::min(a.size(), lcsWindow));
    b = b.first(std::min(b.size(), lcsWindow));
    std::vector<std::size_t> previous(b.size() + 1, 0), current(b.size() + 1, 0);
    for (const auto& tokenA : a) {
        current[0] = 0;
        for (std::size_t j = 0; j < b.size(); ++j)
            current[j + 1] = b[j] == tokenA ? previous[j] + 1 : std::max(current[j], previous[j + 1]);
        // After the swap, `previous` holds the finished row. That is why the result is read from
        // `previous` and not from `current`.
        std::swap(previous, current);
    }
    return previous[b.size()];
}

// NaN counts as the top of the range, so an unmeasured score becomes 100 rather than 0.
double clamped100(double v) {
    if (std::isnan(v) || v > 100) v = 100;
    return v < 0 ? 0 : v;
}

// Keeps the summed crew bonus within ±18 points of the total. NaN becomes +18.
double clamped18(double v) {
    if (std::isnan(v) || v > 18) v = 18;
    return v < -18 ? -18 : v;
}

bool hasFlag(const VideoClip& clip, QualityFlag flag) {
    return std::find(clip.flags.begin(), clip.flags.end(), flag) != clip.flags.end();
}

bool hasComment(const VideoClip& clip, CrewReactionSentiment sentiment) {
    return std::any_of(clip.audio.crewComments.begin(), clip.audio.crewComments.end(),
                       [&](const CrewComment& c) { return c.sentiment == sentiment; });
}

struct Speaker {
    std::size_t position;
    std::string line;
    std::vector<std::string> tokens;
};

// The shorter take counts as a false start of the longer one only when several conditions all
// hold. Both must come from the same camera label. The shorter must have at least 4 tokens and be
// an exact token prefix of the longer. It must also carry a negative crew comment.
bool isFalseStart(const VideoClip& shortClip, const Speaker& shorter, const VideoClip& longClip, const Speaker& longer) {
    if (!Unicode::canonicallyEqual(shortClip.cameraLabel, longClip.cameraLabel)) return false;
    if (shorter.tokens.size() < 4 || shorter.tokens.size() >= longer.tokens.size()) return false;
    if (!std::equal(shorter.tokens.begin(), shorter.tokens.end(), longer.tokens.begin())) return false;
    return hasComment(shortClip, CrewReactionSentiment::negative);
}

// Symmetric in `a` and `b`: the similarity is symmetric, and the false-start test is tried with
// whichever side is shorter. Equal-length lines that miss the threshold never match.
bool speakSameLine(const std::vector<VideoClip>& clips, const Speaker& a, const Speaker& b) {
    const VideoClip& clipA = clips[a.position];
    const VideoClip& clipB = clips[b.position];
    const double s = tokenSimilarity(a.tokens, b.tokens);
    const double d = std::fabs(clipA.captureDate.secondsSince2001 - clipB.captureDate.secondsSince2001);
    // Far-apart clips get no false-start route; only the higher similarity bar joins them.
    if (d > retakeWindowSeconds) return s >= farApartSimilarity;
    if (s >= sameLineSimilarity) return true;
    if (a.tokens.size() < b.tokens.size()) return isFalseStart(clipA, a, clipB, b);
    if (b.tokens.size() < a.tokens.size()) return isFalseStart(clipB, b, clipA, a);
    return false;
}

// One take being ranked. `position` indexes `clips`, and `garbage` is captured once so that the
// sort never calls isGarbage.
struct Take {
    std::size_t position;
    TakeScoreBreakdown score;
    bool garbage;
};

// Not a strict weak order: within the 0.25 band it need not be transitive. Only the two sorts below
// may use it, never std::sort.
bool ranksBefore(const Take& a, const Take& b) {
    const double ta = a.score.totalScore, tb = b.score.totalScore;
    if (std::fabs(ta - tb) > scoreBand) return ta > tb;
    if (a.garbage != b.garbage) return !a.garbage;
    return a.score.vocalConfidence > b.score.vocalConfidence;
}

// Each take moves ahead while it ranks before the take in front of it, and stops at the first it does not.
void insertionSort(std::vector<Take>& takes) {
    for (std::size_t i = 1; i < takes.size(); ++i)
        for (std::size_t j = i; j > 0 && ranksBefore(takes[j], takes[j - 1]); --j) std::swap(takes[j], takes[j - 1]);
}

// Stable: a later take goes first only when it ranks before the earlier one.
void mergeSort(std::vector<Take>& takes) {
    if (takes.size() < 2) return;
    const auto middle = takes.begin() + static_cast<std::ptrdiff_t>(takes.size() / 2);
    std::vector<Take> left(takes.begin(), middle), right(middle, takes.end());
    mergeSort(left);
    mergeSort(right);
    std::size_t i = 0, j = 0, k = 0;
    while (i < left.size() && j < right.size()) takes[k++] = ranksBefore(right[j], left[i]) ? right[j++] : left[i++];
    while (i < left.size()) takes[k++] = left[i++];
    while (j < right.size()) takes[k++] = right[j++];
}

// "1 stumble" but "2 stumbles"; a count of 0 would read "0 stumbles".
std::string plural(std::int64_t count, std::string_view noun) {
    return fmt::format("{} {}{}", count, noun, count == 1 ? "" : "s");
}

}  // namespace

// The talent line wins when it is non-empty after trimming. Otherwise the whole transcript is
// used, so crew remarks can then count as tokens.
std::string effectiveSpokenLine(const VideoClip& clip) {
    std::string line = Unicode::trimmedWhitespace(clip.audio.talentLineTranscript);
    if (!line.empty()) return line;
    return Unicode::trimmedWhitespace(clip.audio.transcript);
}

std::vector<std::string> contentTokens(std::string_view text) {
    const std::string lower = Unicode::lowercased(text);
    std::vector<std::string> chunks;
    std::string current;
    std::size_t offset = 0;
    while (offset < lower.size()) {
        const std::size_t at = offset;
        const auto scalar = Utf8::next(lower, offset);
        // A scalar that fails to decode splits words just as punctuation and spaces do.
        const bool separates = !scalar || !Unicode::isLetterMarkOrNumber(*scalar);
        if (separates) {
            if (!current.empty()) chunks.push_back(std::move(current));
            current.clear();
        } else {
            current.append(lower, at, offset - at);
        }
    }
    if (!current.empty()) chunks.push_back(std::move(current));

    std::vector<std::string> tokens;
    for (auto& chunk : chunks) {
        std::string token = Unicode::nfc(chunk);
        // Graphemes, not bytes: one accented letter made of several code points still counts as
        // one, and is dropped.
        if (Unicode::graphemeCount(token) < 2) continue;
        if (std::find(stopWords.begin(), stopWords.end(), token) != stopWords.end()) continue;
        tokens.push_back(std::move(token));
    }
    return tokens;
}

// 0.55 times the Jaccard index of the distinct tokens plus 0.45 times the LCS divided by the
// longer length. Example: [hello, world, today] against [hello, world] gives Jaccard 2/3 and LCS
// 2/3, so 0.667. Empty input gives 0.
double tokenSimilarity(std::span<const std::string> a, std::span<const std::string> b) {
    if (a.empty() || b.empty()) return 0;
    const std::set<std::string> setA(a.begin(), a.end()), setB(b.begin(), b.end());
    std::size_t common = 0;
    for (const auto& t : setA) common += setB.count(t);
    // The union can't be zero here, because both sets are non-empty.
    const double jaccard = static_cast<double>(common) / static_cast<double>(setA.size() + setB.size() - common);
    const double subsequence =
        static_cast<double>(longestCommonSubsequenceLength(a, b)) / static_cast<double>(std::max(a.size(), b.size()));
    return 0.55 * jaccard + 0.45 * subsequence;
}

TakeScoreBreakdown scoreTake(const VideoClip& clip, std::span<const std::string> canonicalTokens) {
    TakeScoreBreakdown s;
    const auto& audio = clip.audio;
    s.vocalConfidence = clamped100(audio.vocalConfidenceScore);
    // Example: 2 stumbles and 1 long pause give 100 − 32 − 12 = 56. Five or more stumbles alone
    // floor the value at 0.
    s.deliveryFluency = clamped100(100 - 16 * static_cast<double>(audio.stumbleCount) -
                                   12 * static_cast<double>(audio.longPauseCount));
    // With no canonical tokens every take gets the same neutral 80, so completeness does not
    // separate them.
    if (canonicalTokens.empty()) {
        s.lineCompleteness = 80;
    } else {
        const auto own = contentTokens(effectiveSpokenLine(clip));
        // The share of the canonical tokens this take says in order. Saying 6 of 8 gives 75.
        s.lineCompleteness = clamped100(100 * static_cast<double>(longestCommonSubsequenceLength(own, canonicalTokens)) /
                                        static_cast<double>(canonicalTokens.size()));
    }
    s.eyeLineStability = clamped100(clip.visual.eyeLineStabilityScore);
    s.facialEnergy = clamped100(clip.visual.facialEnergyScore);
    s.technicalQuality = clamped100(clip.visual.technicalScore);
    // Deductions stack, and the value is floored at 0 after each one. An out-of-focus shot with
    // clipped audio loses 75 points.
    for (auto [flag, deduction] : {std::pair{QualityFlag::clippedAudio, 30.0}, std::pair{QualityFlag::outOfFocus, 45.0},
                                   std::pair{QualityFlag::overexposed, 20.0}, std::pair{QualityFlag::shaky, 20.0}})
        if (hasFlag(clip, flag)) s.technicalQuality = std::max(s.technicalQuality - deduction, 0.0);
    double bonus = 0;
    for (const auto& c : audio.crewComments) bonus += c.scoreDelta;
    s.crewReactionBonus = clamped18(bonus);

    // The weights add up to 1.0, so six sub-scores of 80 with no crew bonus total 80.
    double total = 0.25 * s.vocalConfidence;
    total += 0.20 * s.deliveryFluency;
    total += 0.15 * s.lineCompleteness;
    total += 0.15 * s.eyeLineStability;
    total += 0.15 * s.facialEnergy;
    total += 0.10 * s.technicalQuality;
    total += s.crewReactionBonus;
    // Any fatal flag caps the take at 34 before clamping, so it sorts below clean takes unless
    // they score under 34 too.
    const bool fatal = std::any_of(clip.flags.begin(), clip.flags.end(), isFatalGarbage);
    if (fatal && total > 34) total = 34;
    s.totalScore = clamped100(total);

    // The rationale lists praise, reset, the stumble and pause counts or a clean note, then the
    // visual and audio remarks. Parts are joined with " · ".
    std::vector<std::string> parts;
    auto firstComment = [&](CrewReactionSentiment sentiment) -> const CrewComment* {
        for (const auto& c : audio.crewComments)
            if (c.sentiment == sentiment) return &c;
        return nullptr;
    };
    if (const auto* praise = firstComment(CrewReactionSentiment::positive))
        parts.push_back("Crew praise: \"" + praise->text + "\"");
    if (const auto* reset = firstComment(CrewReactionSentiment::negative))
        parts.push_back("Crew reset: \"" + reset->text + "\"");
    if (audio.stumbleCount != 0 || audio.longPauseCount != 0) {
        std::vector<std::string> counts;
        if (audio.stumbleCount >= 1) counts.push_back(plural(audio.stumbleCount, "stumble"));
        if (audio.longPauseCount >= 1) counts.push_back(plural(audio.longPauseCount, "pause"));
        std::string joined;
        for (const auto& c : counts) joined += (joined.empty() ? "" : ", ") + c;
        parts.push_back(joined);
    } else {
        parts.push_back("Clean, stumble-free delivery");
    }
    if (s.eyeLineStability >= 80) parts.push_back("Locked eye-line");
    if (s.facialEnergy >= 78) parts.push_back("High facial energy");
    if (hasFlag(clip, QualityFlag::clippedAudio)) parts.push_back("Audio clipped");
    if (hasFlag(clip, QualityFlag::outOfFocus)) parts.push_back("Soft focus");
    for (const auto& p : parts) s.rationale += (s.rationale.empty() ? "" : " \u00B7 ") + p;
    return s;
}

// Resets every clip's take fields before regrouping. A clip that joins no group keeps track 1 and
// no rank.
std::vector<TakeGroup> rankAndGroup(std::vector<VideoClip>& clips) {
    for (auto& clip : clips) {
        clip.takeGroupID.reset();
        clip.takeNumber.reset();
        clip.takeRank.reset();
        clip.takeScore.reset();
        clip.assignedTrack = 1;
    }

    // Each speaking clip's line and tokens, worked out once.
    std::vector<Speaker> eligible;
    for (std::size_t i = 0; i < clips.size(); ++i) {
        std::string line = effectiveSpokenLine(clips[i]);
        auto tokens = contentTokens(line);
        // Lines with fewer than three content tokens take no part in grouping, so they never join
        // a group.
        if (tokens.size() >= 3) eligible.push_back({i, std::move(line), std::move(tokens)});
    }

    // Connected components of the match relation, found breadth first.
    std::vector<bool> assigned(eligible.size(), false);
    std::vector<std::vector<std::size_t>> found;  // indices into `eligible`, in the order they left the queue
    // Each unassigned clip starts a breadth-first search that calls speakSameLine against every
    // other unassigned clip. That is quadratic in the number of speaking clips. Clips join a group
    // through any chain of matches, not only by matching its first member.
    for (std::size_t start = 0; start < eligible.size(); ++start) {
        if (assigned[start]) continue;
        assigned[start] = true;
        std::deque<std::size_t> queue{start};
        std::vector<std::size_t> members;
        while (!queue.empty()) {
            const std::size_t e = queue.front();
            queue.pop_front();
            members.push_back(e);
            for (std::size_t h = 0; h < eligible.size(); ++h) {
                if (assigned[h] || !speakSameLine(clips, eligible[e], eligible[h])) continue;
                assigned[h] = true;
                queue.push_back(h);
            }
        }
        // A component of one clip is not a retake group and is discarded.
        if (members.size() >= 2) found.push_back(std::move(members));
    }

    // Within a group, members are ordered by capture date and then by natural file-name order.
    // That order later gives each takeNumber.
    for (auto& members : found)
        std::stable_sort(members.begin(), members.end(), [&](std::size_t a, std::size_t b) {
            const VideoClip& ca = clips[eligible[a].position];
            const VideoClip& cb = clips[eligible[b].position];
            if (ca.captureDate != cb.captureDate) return ca.captureDate < cb.captureDate;
            return Unicode::localizedStandardCompare(ca.fileName, cb.fileName) < 0;
        });
    // Members are sorted, so each group's first member carries its earliest date.
    std::stable_sort(found.begin(), found.end(), [&](const auto& a, const auto& b) {
        return clips[eligible[a.front()].position].captureDate < clips[eligible[b.front()].position].captureDate;
    });

    std::vector<TakeGroup> groups;
    for (const auto& members : found) {
        const Speaker* source = nullptr;
        std::int64_t sourceValue = 0;
        for (std::size_t m : members) {
            const auto value = static_cast<std::int64_t>(eligible[m].tokens.size()) - clips[eligible[m].position].audio.stumbleCount;
            // The canonical line comes from the member with the most tokens after subtracting its
            // stumbles. Because the comparison is strict, the earliest member wins a tie.
            if (!source || value > sourceValue) source = &eligible[m], sourceValue = value;
        }
        const auto& canonicalTokens = source->tokens;

        std::vector<Take> takes;
        for (std::size_t p = 0; p < members.size(); ++p) {
            VideoClip& clip = clips[eligible[members[p]].position];
            // takeNumber is the chronological position, independent of the rank assigned below.
            clip.takeNumber = static_cast<std::int64_t>(p + 1);
            takes.push_back({eligible[members[p]].position, scoreTake(clip, canonicalTokens), clip.isGarbage()});
        }
        // Below 64 takes, insertion sort is used; from 64 on, merge sort. Both keep chronological
        // order among takes that ranksBefore does not separate.
        if (takes.size() >= mergeSortFrom) mergeSort(takes);
        else insertionSort(takes);

        TakeGroup group{.id = Uuid::random(),
                        .label = fmt::format("Line {:02d}", groups.size() + 1),
                        .canonicalLine = source->line};
        double cleanSum = 0;
        for (std::size_t r = 0; r < takes.size(); ++r) {
            VideoClip& clip = clips[takes[r].position];
            const auto rank = static_cast<std::int64_t>(r + 1);
            clip.takeGroupID = group.id;
            clip.takeRank = rank;
            clip.assignedTrack = rank;
            clip.takeScore = takes[r].score;
            // The best take is also moved out of b-roll into interviews, since it carries a spoken
            // line.
            if (rank == 1) {
                clip.decision = CullDecision::bestTake;
                clip.starRating = 5;
                if (clip.bin == ShotBin::bRoll) clip.bin = ShotBin::interviews;
            } else if (!takes[r].garbage) {
                clip.decision = CullDecision::keep;
                // Ranks 2, 3 and 4 get 4, 3 and 2 stars; every lower rank also gets 2.
                clip.starRating = 5 - std::min<std::int64_t>(rank - 1, 3);
            }
            group.clipIDs.push_back(clip.id);
            if (hasComment(clip, CrewReactionSentiment::positive)) group.hasCrewPraise = true;
            // A negative clean range counts as zero length, but its take still counts in the
            // average.
            const double clean = clip.cleanOut - clip.cleanIn;
            cleanSum += clean > 0 ? clean : 0;
        }
        // clipIDs is in rank order, so the hero is the rank-1 take.
        group.heroClipID = group.clipIDs.front();
        group.averageDuration = cleanSum / static_cast<double>(takes.size());
        groups.push_back(std::move(group));
    }
    return groups;
}

// Puts `clipID` first in the first group that lists it and renumbers ranks and tracks in list
// order. An ID in no group changes nothing.
void promoteTake(const Uuid& clipID, std::vector<VideoClip>& clips, std::vector<TakeGroup>& groups) {
    const auto group = std::find_if(groups.begin(), groups.end(), [&](const TakeGroup& g) {
        return std::find(g.clipIDs.begin(), g.clipIDs.end(), clipID) != g.clipIDs.end();
    });
    if (group == groups.end()) return;
    std::erase(group->clipIDs, clipID);
    group->clipIDs.insert(group->clipIDs.begin(), clipID);
    group->heroClipID = clipID;
    for (std::size_t k = 0; k < group->clipIDs.size(); ++k) {
        const auto clip = std::find_if(clips.begin(), clips.end(), [&](const VideoClip& c) { return c.id == group->clipIDs[k]; });
        if (clip == clips.end()) continue;
        const auto rank = static_cast<std::int64_t>(k + 1);
        clip->takeRank = rank;
        clip->assignedTrack = rank;
        // Only the new first take and a demoted former best take get a new decision and stars.
        // Every other take keeps its decision and rating even when its rank shifts.
        if (k == 0) {
            clip->decision = CullDecision::bestTake;
            clip->starRating = 5;
        } else if (clip->decision == CullDecision::bestTake) {
            clip->decision = CullDecision::keep;
            clip->starRating = 5 - std::min<std::int64_t>(rank - 1, 3);
        }
    }
}

}  // namespace orvane::BestTakeRanker
