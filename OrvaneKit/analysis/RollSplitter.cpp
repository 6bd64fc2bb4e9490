/*
 * Splits one continuous roll into takes. Transcript words and the roll's level track are laid onto
 * a grid of tenths of a second, and voiced tenths are merged into runs. Restarts, spoken cues or a
 * repeated four-word opening, break those runs apart. Each run becomes a RollTake: it joins an
 * earlier run's group when it says the same passage (judged by words, or by the shape of its
 * levels when it has no words), and it is scored so that the best of each group is marked
 * preferred. inspect runs the audio scan and stores detect's result or an issue in the clip, and
 * assembly turns the takes into a shoot with one clip per take.
 */
#include "analysis/RollSplitter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <set>
#include <string>

#include "analysis/BestTakeRanker.h"
#include "analysis/GateAudio.h"
#include "platform/core/Error.h"
#include "words/ProductionMedia.h"
#include "platform/core/Words.h"

namespace orvane::RollSplitter {

namespace {

using Tokens = std::vector<std::string>;

// Cues are compared with folded word tokens, so a split spelling such as "let s go again" needs
// its own entry. At any position the first cue in this order that matches wins.
const std::array<Tokens, 6> restartCues = {
    Tokens{"lets", "go", "again"}, Tokens{"let", "s", "go", "again"}, Tokens{"go", "again"},
    Tokens{"from", "the", "top"},  Tokens{"start", "over"},           Tokens{"cut", "cut"},
};

// Whole tenths for a time in seconds, kept inside a range where the conversion is defined.
template <typename Rounding>
std::int64_t tenths(double value, Rounding rounding) {
    // A non-finite product yields 0, and the clamp keeps the cast to int64 defined. For example,
    // 12.34 s rounded up gives ceil(123.4) = 124.
    const double scaled = rounding(value * 10.0);
    if (!std::isfinite(scaled)) return 0;
    return static_cast<std::int64_t>(std::clamp(scaled, -1e15, 1e15));
}

using Words = std::vector<const TranscriptWord*>;

double endOf(const TranscriptWord* w) { return w->start + w->duration; }

// Words are joined by single spaces; an empty list gives an empty string.
std::string joinTexts(const Words& words) {
    std::string text;
    for (const TranscriptWord* w : words) {
        if (!text.empty()) text += ' ';
        text += w->text;
    }
    return text;
}

// The words that lie in the roll, by start.
Words rollWords(const VideoClip& clip, double d) {
    Words words;
    for (const TranscriptWord& w : clip.audio.words)
        if (std::isfinite(w.start) && w.start >= 0 && w.start < d && w.duration > 0) words.push_back(&w);
    std::stable_sort(words.begin(), words.end(),
                     [](const TranscriptWord* a, const TranscriptWord* b) { return a->start < b->start; });
    return words;
}

// The roll in tenths of a second: which tenths carry voice, and where the levels start.
struct Tenths {
    double duration = 0;
    std::int64_t length = 0;  // tenths, covering the levels and the last word
    std::int64_t offset = 0;  // the tenth of the first level
    std::vector<bool> voiced;

    // length reaches past every level tenth and past the tenth of the last word's end (capped at
    // d). For example, firstSecond 1.25 with 300 levels gives f = 12 and a length of at least 313,
    // and a last word ending at 40.03 s gives e = 401 and a length of 402. offset rounds where f
    // truncates, so it is at most f + 1, and every level index offset + i stays below length.
    Tenths(double d, const Words& words, const RollAudio& audio) : duration(d) {
        const std::int64_t levelCount = static_cast<std::int64_t>(audio.levels.size());
        const std::int64_t f = std::max<std::int64_t>(tenths(audio.firstSecond, [](double v) { return std::trunc(v); }), 0);
        const std::int64_t e = words.empty() ? 0 : tenths(std::min(endOf(words.back()), d), [](double v) { return std::ceil(v); });
        length = std::max(levelCount + f + 1, e + 1);
        offset = tenths(audio.firstSecond, [](double v) { return std::round(v); });
        voiced.assign(static_cast<std::size_t>(length), false);
    }

    // The tenth of a time, inside the roll.
    std::int64_t index(double t) const {
        // NaN maps to 0, and times are held inside [0, duration] and then inside the grid, because
        // the roll's end can lie past length when the words and levels stop early. For example,
        // 3.27 s falls in tenth 32.
        const double clamped = std::clamp(std::isnan(t) ? 0.0 : t, 0.0, duration);
        return std::clamp<std::int64_t>(static_cast<std::int64_t>(std::floor(clamped * 10.0)), 0, length - 1);
    }

    // Both ends are inclusive. Callers pass indices from index(), so they are always inside the
    // grid.
    void setVoiced(std::int64_t from, std::int64_t to, bool value) {
        for (std::int64_t i = from; i <= to; ++i) voiced[static_cast<std::size_t>(i)] = value;
    }
};

// Levels at least 9 dB over the median (kept between -49 and -32 dB) are voice.
void markLoudLevels(Tenths& roll, const RollAudio& audio) {
    // With no levels, only the words mark voice.
    if (audio.levels.empty()) return;
    std::vector<float> sorted(audio.levels);
    std::sort(sorted.begin(), sorted.end());
    // For an even count the upper middle value serves as the median. A median of -55 dB gives a
    // threshold of -46, while a median of -70 dB is raised to -49 and one of -20 dB is lowered to
    // -32.
    const double threshold = std::clamp(static_cast<double>(sorted[sorted.size() / 2]) + 9.0, -49.0, -32.0);
    const std::int64_t levelCount = static_cast<std::int64_t>(audio.levels.size());
    for (std::int64_t i = 0; i < levelCount; ++i) {
        // Level i covers tenth offset + i. Levels outside the grid, such as those with a negative
        // offset, are skipped.
        const std::int64_t at = roll.offset + i;
        if (at >= 0 && at < roll.length && audio.levels[static_cast<std::size_t>(i)] >= threshold)
            roll.voiced[static_cast<std::size_t>(at)] = true;
    }
}

// A word's own text folded into one token.
Tokens tokensOf(const Words& words) {
    Tokens tokens;
    for (const TranscriptWord* w : words) {
        std::string token;
        // All chunks of one word are joined without a separator, so tokens[i] always belongs to
        // words[i], which the cue and opening checks rely on.
        for (const std::string& chunk : orvane::Words::folded(w->text)) token += chunk;
        tokens.push_back(std::move(token));
    }
    return tokens;
}

// Spoken restart cues ("go again", "from the top", …) said briskly: a restart where each begins,
// and the cue itself is no delivery.
void markRestartCues(Tenths& roll, const Words& words, const Tokens& tokens, std::set<std::int64_t>& restarts) {
    for (std::size_t p = 0; p < tokens.size();) {
        std::size_t matched = 0;
        for (const Tokens& cue : restartCues) {
            const std::size_t n = cue.size();
            if (p + n > tokens.size() || !std::equal(cue.begin(), cue.end(), tokens.begin() + static_cast<std::ptrdiff_t>(p))) continue;
            // A cue must be said briskly, finishing within n + 1 seconds of its first word's
            // start; for example, "go again" must take under 3 s. The negated test also rejects
            // NaN.
            if (!(endOf(words[p + n - 1]) - words[p]->start < static_cast<double>(n) + 1.0)) continue;
            const std::int64_t from = roll.index(words[p]->start);
            restarts.insert(from);
            // The cue's own tenths are unvoiced, so this must run after detect has voiced the
            // words.
            roll.setVoiced(from, roll.index(endOf(words[p + n - 1])), false);
            matched = n;
            break;
        }
        // A match skips past the whole cue, so its words are not matched again as a shorter cue.
        p += matched > 0 ? matched : 1;
    }
}

// The same four opening words again, after a breath and within 90 s: a new delivery starts there.
void markRepeatedOpenings(const Tenths& roll, const Words& words, const Tokens& tokens, std::set<std::int64_t>& restarts) {
    if (tokens.size() < 4) return;
    // Each four-token window maps to the index of its most recent start.
    std::map<Tokens, std::size_t> lastSeen;
    for (std::size_t i = 0; i + 4 <= tokens.size(); ++i) {
        Tokens key(tokens.begin() + static_cast<std::ptrdiff_t>(i), tokens.begin() + static_cast<std::ptrdiff_t>(i + 4));
        const auto found = lastSeen.find(key);
        if (found != lastSeen.end()) {
            const std::size_t q = found->second;
            // A new delivery needs three things: the repeat starts more than three words after the
            // last occurrence, so the windows do not overlap; it starts within 90 s of that
            // occurrence; and a pause of at least 0.35 s follows the previous word. i is at least
            // 4 here, so words[i - 1] exists.
            if (i - q > 3 && words[i]->start - words[q]->start <= 90 && words[i]->start - endOf(words[i - 1]) >= 0.35)
                restarts.insert(roll.index(words[i]->start));
        }
        // The window is updated even without a restart, so a later repeat is measured from the
        // latest occurrence.
        lastSeen[std::move(key)] = i;
    }
}

// Runs of voiced tenths [first, last], bridging gaps under two seconds and broken at each restart.
std::vector<std::pair<std::int64_t, std::int64_t>> voicedRuns(const Tenths& roll, const std::set<std::int64_t>& restarts) {
    std::vector<std::pair<std::int64_t, std::int64_t>> runs;
    std::optional<std::pair<std::int64_t, std::int64_t>> open;
    for (std::int64_t i = 0; i < roll.length; ++i) {
        // A restart closes the open run before tenth i is looked at. Even when the restart tenth
        // is unvoiced, as after a cue, the next voiced tenth opens a new run.
        if (open && restarts.contains(i)) {
            runs.push_back(*open);
            open.reset();
        }
        if (!roll.voiced[static_cast<std::size_t>(i)]) continue;
        if (!open) {
            open = std::pair{i, i};
        } else if (i - open->second < 20) {
            open->second = i;
        } else {
            runs.push_back(*open);
            open = std::pair{i, i};
        }
    }
    if (open) runs.push_back(*open);
    return runs;
}

// The shape of a run's levels in 32 means, centred and of unit length; none for a run under 32
// levels or too flat to tell apart.
std::vector<double> levelFingerprint(const RollAudio& audio, const Tenths& roll, std::int64_t first, std::int64_t last) {
    std::vector<double> fingerprint;
    // Grid tenths become level indices, clipped to the levels that exist.
    const std::int64_t lo = std::max<std::int64_t>(first - roll.offset, 0);
    const std::int64_t hi = std::min<std::int64_t>(last - roll.offset + 1, static_cast<std::int64_t>(audio.levels.size()));
    const std::int64_t n = hi - lo;
    if (n < 32) return fingerprint;
    std::array<double, 32> means{};
    double overall = 0;
    for (std::int64_t s = 0; s < 32; ++s) {
        // The run is cut into 32 near-equal slices, each at least one level long because n is at
        // least 32. For n = 50, slice 0 is [lo, lo + 1) and slice 1 is [lo + 1, lo + 3).
        const std::int64_t a = lo + (s * n) / 32;
        const std::int64_t b = lo + ((s + 1) * n) / 32;
        double sum = 0;
        for (std::int64_t i = a; i < b; ++i) sum += audio.levels[static_cast<std::size_t>(i)];
        means[static_cast<std::size_t>(s)] = sum / static_cast<double>(b - a);
        overall += means[static_cast<std::size_t>(s)];
    }
    overall /= 32;
    double norm = 0;
    for (double& m : means) {
        m -= overall;
        norm += m * m;
    }
    norm = std::sqrt(norm);
    // A flat run (norm under 20) gets no fingerprint. Otherwise the vector has unit length, so the
    // dot product in matches is a cosine.
    if (norm >= 20)
        for (double m : means) fingerprint.push_back(m / norm);
    return fingerprint;
}

// Deliveries of the same passage: by their words, or by the shape of their levels when too few
// words were heard.
class Passages {
public:
    // The group of a delivery, a new one when it matches none.
    std::size_t groupOf(const Tokens& tokens, const std::vector<double>& fingerprint, double duration) {
        // The first matching group in creation order wins, and its index is the take's group
        // number.
        for (std::size_t g = 0; g < groups_.size(); ++g) {
            if (!matches(groups_[g], tokens, fingerprint, duration)) continue;
            // A group keeps the longest token list that any of its deliveries has had.
            if (tokens.size() > groups_[g].tokens.size()) groups_[g].tokens = tokens;
            return g;
        }
        groups_.push_back(Group{tokens, fingerprint, duration});
        return groups_.size() - 1;
    }

private:
    struct Group {
        Tokens tokens;
        std::vector<double> fingerprint;
        double duration = 0;
    };

    static bool matches(const Group& group, const Tokens& tokens, const std::vector<double>& fingerprint,
                        double duration) {
        // Text decides when both sides have at least 3 tokens: a shared prefix of 4 or more tokens
        // that covers at least three quarters of the shorter list, or a token similarity of at
        // least 0.73. For example, k = 8 with c = 6 gives 24 ≥ 24, which is a match.
        const std::size_t k = std::min(tokens.size(), group.tokens.size());
        if (k >= 3) {
            std::size_t c = 0;
            while (c < k && tokens[c] == group.tokens[c]) ++c;
            return (c >= 4 && 4 * c >= 3 * k) || BestTakeRanker::tokenSimilarity(tokens, group.tokens) >= 0.73;
        }
        // Shape decides only when one side has no tokens at all, both sides have fingerprints and
        // the durations are within 15%. A pair where both sides have 1 or 2 tokens never matches.
        if (!(tokens.empty() || group.tokens.empty()) || fingerprint.empty() || group.fingerprint.empty() ||
            !(std::fabs(duration / group.duration - 1.0) < 0.15))
            return false;
        double dotProduct = 0;
        for (std::size_t i = 0; i < fingerprint.size(); ++i) dotProduct += fingerprint[i] * group.fingerprint[i];
        return dotProduct > 0.93;
    }

    std::vector<Group> groups_;
};

// Confidence, length, clipping and stumbles of a delivery's words in [z, y) seconds.
double deliveryScore(const VideoClip& clip, const Words& own, double z, double y) {
    double confidence = 0;
    int fillers = 0;
    for (const TranscriptWord* w : own) {
        confidence += w->confidence;
        if (w->isFillerOrStumble) ++fillers;
    }
    int clipped = 0;
    for (double t : clip.audio.clippedTimestamps)
        if (z <= t && t < y) ++clipped;
    const double count = static_cast<double>(own.size());
    // The score is 5 × mean confidence, plus the word count capped at 40, minus 10 per clipped
    // moment, minus 2 per filler. For example, 20 words at a mean of 0.9 with 1 clip and 2 fillers
    // score 4.5 + 20 − 10 − 4 = 10.5. The max with 1 keeps an empty delivery from dividing by
    // zero.
    return 5.0 * (confidence / std::max(count, 1.0)) + std::min(count, 40.0) - 10.0 * clipped - 2.0 * fillers;
}

// Each group's best-scored take, the first of equals, is preferred.
void markPreferred(std::vector<RollTake>& takes) {
    std::map<std::int64_t, std::size_t> best;
    for (std::size_t i = 0; i < takes.size(); ++i) {
        const auto found = best.find(takes[i].group);
        // The strict comparison keeps the earliest of equal scores, so each group ends up with
        // exactly one preferred take.
        if (found == best.end() || takes[i].score > takes[found->second].score) best[takes[i].group] = i;
    }
    for (const auto& [group, i] : best) takes[i].preferred = true;
}

}  // namespace

std::vector<RollTake> detect(const VideoClip& clip, const RollAudio& audio) {
    const double d = clip.duration;
    // A non-finite or non-positive duration yields no takes.
    if (!(std::isfinite(d) && d > 0)) return {};

    const Words words = rollWords(clip, d);
    Tenths roll(d, words, audio);
    markLoudLevels(roll, audio);
    // The order matters: levels, then words, mark voice, and only afterwards do the cues unvoice
    // their own tenths.
    for (const TranscriptWord* w : words) roll.setVoiced(roll.index(w->start), roll.index(endOf(w)), true);

    const Tokens tokens = tokensOf(words);
    std::set<std::int64_t> restarts;
    markRestartCues(roll, words, tokens, restarts);
    markRepeatedOpenings(roll, words, tokens, restarts);

    Passages passages;
    std::vector<RollTake> takes;
    for (const auto& [first, last] : voicedRuns(roll, restarts)) {
        // The run [first, last] in tenths becomes [z, y) in seconds.
        const double z = static_cast<double>(first) / 10.0;
        const double y = static_cast<double>(last + 1) / 10.0;
        Words own;
        for (const TranscriptWord* w : words)
            if (z - 0.001 <= w->start && w->start < y) own.push_back(w);
        // A short sound with at most one word is no delivery.
        if (y - z < 0.65 && own.size() < 2) continue;
        const std::string text = joinTexts(own);
        const std::size_t group =
            passages.groupOf(orvane::Words::folded(text), levelFingerprint(audio, roll, first, last), y - z);

        // Each take gets 0.1 s of lead-in and 0.12 s of tail, kept inside the roll.
        const double start = std::max(z - 0.1, 0.0);
        const double stop = std::min(y + 0.12, d);
        if (!(start < stop)) continue;
        takes.push_back(RollTake{
            .id = Uuid::random(),
            .start = start,
            .end = stop,
            .text = text,
            .group = static_cast<std::int64_t>(group),
            .score = deliveryScore(clip, own, z, y),
            .preferred = false,
        });
    }
    markPreferred(takes);
    return takes;
}

void inspect(VideoClip& clip, const std::filesystem::path& file) {
    // Results are written only after the scan succeeds, and any exception clears alerts, hum and
    // takes together, so the clip never mixes old and new results.
    try {
        RollAudio roll = GateAudio::scan(file);
        clip.audioGateAlerts = roll.gateAlerts;
        clip.rollTakes = detect(clip, roll);
        clip.mainsHum = roll.hum;
        // A successful scan also clears an issue left by an earlier failed scan.
        clip.rollAudioIssue.reset();
    } catch (const std::exception& e) {
        clip.audioGateAlerts.reset();
        clip.mainsHum.reset();
        clip.rollTakes.reset();
        clip.rollAudioIssue = std::string("Audio scan incomplete \u00B7 ") + e.what();
    }
}

ShootSession assembly(const VideoClip& source, const std::vector<RollTake>& takes) {
    if (takes.size() < 2) throw Error::failure("At least two detected takes are needed for a split timeline.");
    ShootSession shoot;
    shoot.id = Uuid::random();
    shoot.name = source.fileName + " \u2013 Split Takes";
    shoot.createdAt = Date::now();

    // Passages follow the order in which each group first appears among the takes.
    std::vector<std::int64_t> passages;
    for (const RollTake& take : takes)
        if (std::find(passages.begin(), passages.end(), take.group) == passages.end()) passages.push_back(take.group);

    for (const std::int64_t group : passages) {
        std::vector<std::size_t> members;
        for (std::size_t i = 0; i < takes.size(); ++i)
            if (takes[i].group == group) members.push_back(i);
        // The hero is the group's preferred take, or else its highest-scored member, with the
        // earliest of equals winning.
        std::optional<std::size_t> hero;
        for (std::size_t i : members)
            if (takes[i].preferred) {
                hero = i;
                break;
            }
        if (!hero) {
            hero = members.front();
            for (std::size_t i : members)
                if (takes[i].score > takes[*hero].score) hero = i;
        }
        // The hero comes first and the other members follow in input order; that position sets
        // rank and track.
        std::vector<std::size_t> order{*hero};
        for (std::size_t i : members)
            if (i != *hero) order.push_back(i);

        const Uuid passageID = Uuid::random();
        const RollTake& heroTake = takes[*hero];
        // The hero's length caps how long the other takes run in the cut.
        const double heroLength = heroTake.end - heroTake.start;
        TakeGroup passage{
            .id = passageID,
            .label = "Passage " + std::to_string(group + 1),
            .canonicalLine = heroTake.text,
            .clipIDs = {},
            .heroClipID = heroTake.id,
            .averageDuration = heroLength,
            .hasCrewPraise = false,
        };
        for (std::size_t k = 0; k < order.size(); ++k) {
            const std::size_t i = order[k];
            const RollTake& take = takes[i];
            // Each take is checked against the source roll. A throw here discards the whole partly
            // built shoot.
            if (take.start < 0 || !(take.start < take.end) || take.end > source.duration)
                throw Error::failure("A take range is outside the source roll.");
            VideoClip clip = source;
            clip.id = take.id;
            // Take numbers come from the position in the full take list, not from the position
            // within the passage.
            clip.fileName = source.fileName + " \u00B7 Take " + std::to_string(i + 1);
            clip.takeGroupID = passageID;
            clip.takeNumber = static_cast<std::int64_t>(i + 1);
            clip.takeRank = static_cast<std::int64_t>(k + 1);
            clip.assignedTrack = static_cast<std::int64_t>(k + 1);
            clip.takeScore.reset();
            clip.bin = ShotBin::interviews;
            clip.decision = CullDecision::keep;
            clip.cleanIn = take.start;
            // Other takes end at most one hero length after their start. With a 12 s hero, a take
            // from 10 s to 25 s gets a clean out of 22 s.
            clip.cleanOut = k == 0 ? take.end : std::min(take.start + heroLength, take.end);
            // Only crew comments inside [start, end) of this take are kept.
            std::erase_if(clip.audio.crewComments, [&](const CrewComment& c) { return !(take.start <= c.timestamp && c.timestamp < take.end); });
            passage.clipIDs.push_back(take.id);
            shoot.clips.push_back(std::move(clip));
        }
        shoot.takeGroups.push_back(std::move(passage));
    }
    return shoot;
}

}  // namespace orvane::RollSplitter
