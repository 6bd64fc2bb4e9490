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

namespace orvane::RollSplitter {

namespace {

using Tokens = std::vector<std::string>;

const std::array<Tokens, 6> restartCues = {
    Tokens{"lets", "go", "again"}, Tokens{"let", "s", "go", "again"}, Tokens{"go", "again"},
    Tokens{"from", "the", "top"},  Tokens{"start", "over"},           Tokens{"cut", "cut"},
};

// Whole tenths for a time in seconds, kept inside a range where the conversion is defined.
template <typename Rounding>
std::int64_t tenths(double value, Rounding rounding) {
    const double scaled = rounding(value * 10.0);
    if (!std::isfinite(scaled)) return 0;
    return static_cast<std::int64_t>(std::clamp(scaled, -1e15, 1e15));
}

struct Group {
    Tokens tokens;
    std::vector<double> fingerprint;
    double duration = 0;
};

std::string joinTexts(const std::vector<const TranscriptWord*>& words) {
    std::string text;
    for (const TranscriptWord* w : words) {
        if (!text.empty()) text += ' ';
        text += w->text;
    }
    return text;
}

}  // namespace

std::vector<RollTake> detect(const VideoClip& clip, const RollAudio& audio) {
    const double d = clip.duration;
    if (!(std::isfinite(d) && d > 0)) return {};

    std::vector<const TranscriptWord*> words;
    for (const TranscriptWord& w : clip.audio.words)
        if (std::isfinite(w.start) && w.start >= 0 && w.start < d && w.duration > 0) words.push_back(&w);
    std::stable_sort(words.begin(), words.end(), [](const TranscriptWord* a, const TranscriptWord* b) { return a->start < b->start; });
    const auto end = [](const TranscriptWord* w) { return w->start + w->duration; };

    const std::int64_t levelCount = static_cast<std::int64_t>(audio.levels.size());
    const std::int64_t f = std::max<std::int64_t>(tenths(audio.firstSecond, [](double v) { return std::trunc(v); }), 0);
    const std::int64_t e = words.empty() ? 0 : tenths(std::min(end(words.back()), d), [](double v) { return std::ceil(v); });
    const std::int64_t length = std::max(levelCount + f + 1, e + 1);
    const std::int64_t offset = tenths(audio.firstSecond, [](double v) { return std::round(v); });
    std::vector<bool> voiced(static_cast<std::size_t>(length), false);
    const auto index = [&](double t) {
        const double clamped = std::clamp(std::isnan(t) ? 0.0 : t, 0.0, d);
        return std::clamp<std::int64_t>(static_cast<std::int64_t>(std::floor(clamped * 10.0)), 0, length - 1);
    };

    if (levelCount > 0) {
        std::vector<float> sorted(audio.levels);
        std::sort(sorted.begin(), sorted.end());
        const double threshold = std::clamp(static_cast<double>(sorted[sorted.size() / 2]) + 9.0, -49.0, -32.0);
        for (std::int64_t i = 0; i < levelCount; ++i) {
            const std::int64_t at = offset + i;
            if (at >= 0 && at < length && audio.levels[static_cast<std::size_t>(i)] >= threshold) voiced[static_cast<std::size_t>(at)] = true;
        }
    }
    for (const TranscriptWord* w : words)
        for (std::int64_t i = index(w->start); i <= index(end(w)); ++i) voiced[static_cast<std::size_t>(i)] = true;

    Tokens tokens;
    for (const TranscriptWord* w : words) {
        std::string token;
        for (const std::string& chunk : ProductionMedia::words(w->text)) token += chunk;
        tokens.push_back(std::move(token));
    }

    std::set<std::int64_t> restarts;
    for (std::size_t p = 0; p < tokens.size();) {
        std::size_t matched = 0;
        for (const Tokens& cue : restartCues) {
            const std::size_t n = cue.size();
            if (p + n > tokens.size() || !std::equal(cue.begin(), cue.end(), tokens.begin() + static_cast<std::ptrdiff_t>(p))) continue;
            if (!(end(words[p + n - 1]) - words[p]->start < static_cast<double>(n) + 1.0)) continue;
            const std::int64_t from = index(words[p]->start);
            restarts.insert(from);
            for (std::int64_t i = from; i <= index(end(words[p + n - 1])); ++i) voiced[static_cast<std::size_t>(i)] = false;
            matched = n;
            break;
        }
        p += matched > 0 ? matched : 1;
    }

    if (tokens.size() >= 4) {
        std::map<Tokens, std::size_t> lastSeen;
        for (std::size_t i = 0; i + 4 <= tokens.size(); ++i) {
            Tokens key(tokens.begin() + static_cast<std::ptrdiff_t>(i), tokens.begin() + static_cast<std::ptrdiff_t>(i + 4));
            const auto found = lastSeen.find(key);
            if (found != lastSeen.end()) {
                const std::size_t q = found->second;
                if (i - q > 3 && words[i]->start - words[q]->start <= 90 && words[i]->start - end(words[i - 1]) >= 0.35)
                    restarts.insert(index(words[i]->start));
            }
            lastSeen[std::move(key)] = i;
        }
    }

    std::vector<std::pair<std::int64_t, std::int64_t>> runs;
    std::optional<std::pair<std::int64_t, std::int64_t>> open;
    for (std::int64_t i = 0; i < length; ++i) {
        if (open && restarts.contains(i)) {
            runs.push_back(*open);
            open.reset();
        }
        if (!voiced[static_cast<std::size_t>(i)]) continue;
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

    std::vector<Group> groups;
    std::vector<RollTake> takes;
    for (const auto& [first, last] : runs) {
        const double z = static_cast<double>(first) / 10.0;
        const double y = static_cast<double>(last + 1) / 10.0;
        std::vector<const TranscriptWord*> own;
        for (const TranscriptWord* w : words)
            if (z - 0.001 <= w->start && w->start < y) own.push_back(w);
        if (y - z < 0.65 && own.size() < 2) continue;
        const std::string text = joinTexts(own);
        const Tokens runTokens = ProductionMedia::words(text);

        std::vector<double> fingerprint;
        const std::int64_t lo = std::max<std::int64_t>(first - offset, 0);
        const std::int64_t hi = std::min<std::int64_t>(last - offset + 1, levelCount);
        const std::int64_t n = hi - lo;
        if (n >= 32) {
            std::array<double, 32> means{};
            double overall = 0;
            for (std::int64_t s = 0; s < 32; ++s) {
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
            if (norm >= 20)
                for (double m : means) fingerprint.push_back(m / norm);
        }

        const double duration = y - z;
        std::optional<std::size_t> groupIndex;
        for (std::size_t g = 0; g < groups.size() && !groupIndex; ++g) {
            const Group& group = groups[g];
            const std::size_t k = std::min(runTokens.size(), group.tokens.size());
            bool match = false;
            if (k < 3) {
                if ((runTokens.empty() || group.tokens.empty()) && !fingerprint.empty() && !group.fingerprint.empty() &&
                    std::fabs(duration / group.duration - 1.0) < 0.15) {
                    double dotProduct = 0;
                    for (std::size_t i = 0; i < fingerprint.size(); ++i) dotProduct += fingerprint[i] * group.fingerprint[i];
                    match = dotProduct > 0.93;
                }
            } else {
                std::size_t c = 0;
                while (c < k && runTokens[c] == group.tokens[c]) ++c;
                match = (c >= 4 && 4 * c >= 3 * k) || BestTakeRanker::tokenSimilarity(runTokens, group.tokens) >= 0.73;
            }
            if (match) groupIndex = g;
        }
        if (!groupIndex) {
            groupIndex = groups.size();
            groups.push_back(Group{runTokens, fingerprint, duration});
        } else if (runTokens.size() > groups[*groupIndex].tokens.size()) {
            groups[*groupIndex].tokens = runTokens;
        }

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
        const double score = 5.0 * (confidence / std::max(count, 1.0)) + std::min(count, 40.0) - 10.0 * clipped - 2.0 * fillers;

        const double start = std::max(z - 0.1, 0.0);
        const double stop = std::min(y + 0.12, d);
        if (!(start < stop)) continue;
        takes.push_back(RollTake{
            .id = Uuid::random(),
            .start = start,
            .end = stop,
            .text = text,
            .group = static_cast<std::int64_t>(*groupIndex),
            .score = score,
            .preferred = false,
        });
    }

    std::map<std::int64_t, std::size_t> best;
    for (std::size_t i = 0; i < takes.size(); ++i) {
        const auto found = best.find(takes[i].group);
        if (found == best.end() || takes[i].score > takes[found->second].score) best[takes[i].group] = i;
    }
    for (const auto& [group, i] : best) takes[i].preferred = true;
    return takes;
}

void inspect(VideoClip& clip, const Url& url) {
    try {
        RollAudio roll = GateAudio::scan(url);
        clip.audioGateAlerts = roll.gateAlerts;
        clip.rollTakes = detect(clip, roll);
        clip.mainsHum = roll.hum;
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

    std::vector<std::int64_t> passages;
    for (const RollTake& take : takes)
        if (std::find(passages.begin(), passages.end(), take.group) == passages.end()) passages.push_back(take.group);

    for (const std::int64_t group : passages) {
        std::vector<std::size_t> members;
        for (std::size_t i = 0; i < takes.size(); ++i)
            if (takes[i].group == group) members.push_back(i);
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
        std::vector<std::size_t> order{*hero};
        for (std::size_t i : members)
            if (i != *hero) order.push_back(i);

        const Uuid passageID = Uuid::random();
        const RollTake& heroTake = takes[*hero];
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
            if (take.start < 0 || !(take.start < take.end) || take.end > source.duration)
                throw Error::failure("A take range is outside the source roll.");
            VideoClip clip = source;
            clip.id = take.id;
            clip.fileName = source.fileName + " \u00B7 Take " + std::to_string(i + 1);
            clip.takeGroupID = passageID;
            clip.takeNumber = static_cast<std::int64_t>(i + 1);
            clip.takeRank = static_cast<std::int64_t>(k + 1);
            clip.assignedTrack = static_cast<std::int64_t>(k + 1);
            clip.takeScore.reset();
            clip.bin = ShotBin::interviews;
            clip.decision = CullDecision::keep;
            clip.cleanIn = take.start;
            clip.cleanOut = k == 0 ? take.end : std::min(take.start + heroLength, take.end);
            std::erase_if(clip.audio.crewComments, [&](const CrewComment& c) { return !(take.start <= c.timestamp && c.timestamp < take.end); });
            passage.clipIDs.push_back(take.id);
            shoot.clips.push_back(std::move(clip));
        }
        shoot.takeGroups.push_back(std::move(passage));
    }
    return shoot;
}

}  // namespace orvane::RollSplitter
