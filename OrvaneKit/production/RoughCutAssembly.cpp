#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <sstream>

#include "framerate/FrameRate.h"
#include "platform/core/Error.h"
#include "production/RoughCut.h"
#include "words/ProductionMedia.h"

namespace orvane::RoughCut {
namespace {

std::int64_t roundedHalfAway(double v) { return std::llround(v); }

bool isBRollBin(ShotBin bin) {
    return bin == ShotBin::bRoll || bin == ShotBin::goldenHour || bin == ShotBin::wide || bin == ShotBin::drone;
}

const std::set<std::string>& stopWords() {
    static const std::set<std::string> words = {"this", "that", "with", "from", "your", "they", "them",
                                                "have", "about", "here", "there", "what", "will", "like",
                                                "into", "then", "just", "when", "very", "some"};
    return words;
}

bool endsSentence(char c) { return c == '.' || c == '?' || c == '!'; }

// The ranges of one span: words merged across silences of at most 0.7 s.
void rangesOfSpan(const VideoClip& clip, double from, double to, bool fromTakes,
                  std::vector<std::pair<double, double>>& out) {
    std::vector<TranscriptWord> words;
    for (const auto& w : clip.audio.words) {
        const double end = w.start + w.duration;
        if (std::isfinite(w.start) && std::isfinite(end) && w.start < end && end > from && w.start < to) words.push_back(w);
    }
    std::stable_sort(words.begin(), words.end(), [](const auto& a, const auto& b) { return a.start < b.start; });
    if (words.empty()) {
        out.emplace_back(from, to);
        return;
    }
    std::vector<std::pair<double, double>> intervals;
    for (const auto& w : words) intervals.emplace_back(w.start, w.start + w.duration);
    if (fromTakes) {
        if (intervals.front().first > from + 2) intervals.insert(intervals.begin(), {from, intervals.front().first});
        if (to > intervals.back().second + 2) intervals.emplace_back(intervals.back().second, to);
    }
    double begin = std::max(from, intervals.front().first - 0.1);
    double reach = intervals.front().second;
    auto close = [&] {
        const double end = std::min(reach + 0.12, to);
        if (begin < end) out.emplace_back(begin, end);
    };
    for (std::size_t i = 1; i < intervals.size(); ++i) {
        if (intervals[i].first - reach > 0.7) {
            close();
            begin = std::max(from, intervals[i].first - 0.1);
        }
        reach = std::max(reach, intervals[i].second);
    }
    close();
}

}  // namespace

std::vector<std::pair<double, double>> speechRanges(const VideoClip& clip) {
    double start = std::isnan(clip.cleanIn) || clip.cleanIn < 0 ? 0 : clip.cleanIn;
    double end = start < clip.cleanOut ? clip.cleanOut : clip.duration;
    end = std::min(end, clip.duration);
    std::optional<double> crew;
    for (const auto& c : clip.audio.crewComments)
        if (c.timestamp > start && (!crew || c.timestamp < *crew)) crew = c.timestamp;
    if (crew && *crew < end) end = *crew;
    std::vector<std::pair<double, double>> out;
    if (!(start < end)) return out;

    std::vector<RollTake> used;
    const auto& takes = clip.rollTakes ? *clip.rollTakes : std::vector<RollTake>{};
    if (takes.size() == 1) used = takes;
    else
        for (const auto& t : takes)
            if (t.preferred) used.push_back(t);
    if (used.empty()) {
        rangesOfSpan(clip, start, end, false, out);
        return out;
    }
    for (const auto& t : used) {
        const double from = std::isnan(t.start) ? 0 : std::max(t.start, 0.0);
        const double to = std::min(t.end, clip.duration);
        if (from < to) rangesOfSpan(clip, from, to, true, out);
    }
    return out;
}

RoughPlan assemble(const std::vector<VideoClip>& dialogue, const std::vector<VideoClip>& candidates,
                   const std::map<Uuid, std::vector<Angle>>& angles, const RoughSettings& settings,
                   const NLEExportOptions& options) {
    if (!(options.sequenceFPS >= 1 && options.sequenceFPS <= 240) || !(settings.minimum >= 4 && settings.minimum <= 10))
        throw Error::failure("Check the sequence rate and minimum shot length.");
    const auto rate = NLEProjectExporter::rationalRate(options.sequenceFPS);
    const double R = double(rate.den) / double(rate.num);
    const auto M = std::int64_t(std::ceil(settings.minimum * R));
    if (dialogue.empty()) throw Error::failure("No usable speech ranges found.");

    RoughPlan plan;
    std::int64_t cursor = 0;
    std::map<std::int64_t, bool> cuts;
    std::set<std::int64_t> accents;
    std::vector<std::pair<std::int64_t, std::string>> timed;

    for (const VideoClip& clip : dialogue) {
        std::vector<TranscriptWord> words = clip.audio.words;
        std::stable_sort(words.begin(), words.end(), [](const auto& a, const auto& b) { return a.start < b.start; });
        std::vector<std::string> tokens;
        {
            std::istringstream in(clip.audio.transcript);
            for (std::string t; in >> t;) tokens.push_back(t);
        }
        std::vector<double> loud;
        for (const auto& s : clip.samples)
            if (s.hasSpeech) loud.push_back(s.audioRMSdB);
        std::sort(loud.begin(), loud.end());
        const double threshold = loud.empty() ? 0 : loud[loud.size() / 2] + 4.0;

        for (const auto& [lo, hi] : speechRanges(clip)) {
            const double source = std::ceil(clip.fps * lo - 0.00001) / clip.fps;
            const auto length = std::int64_t(std::floor(R * (hi - source) + 0.00001));
            if (length < 1) continue;
            plan.edits.push_back(RoughEdit{clip, cursor, length, source, 1, false});
            if (cursor >= 1) cuts[cursor] = true;
            for (std::size_t i = 0; i < words.size(); ++i) {
                const auto& w = words[i];
                if (!(w.start >= lo && w.start < hi)) continue;
                const std::int64_t f = cursor + std::max<std::int64_t>(0, roundedHalfAway(R * (w.start - source)));
                timed.emplace_back(f, w.text);
                if (i == 0) continue;
                const auto& prev = words[i - 1];
                if (prev.text.find_first_of(".?!") != std::string::npos) {
                    cuts[f] = true;
                } else if (tokens.size() == words.size() && !tokens[i - 1].empty() && endsSentence(tokens[i - 1].back())) {
                    cuts[f] = true;
                } else if (w.start - (prev.start + prev.duration) > 0.4) {
                    cuts[f] = true;
                    accents.insert(f);
                }
            }
            if (!loud.empty()) {
                for (const auto& s : clip.samples) {
                    if (!(s.second >= lo && s.second < hi) || !s.hasSpeech || !(s.audioRMSdB > threshold)) continue;
                    const std::int64_t f = cursor + std::max<std::int64_t>(0, roundedHalfAway(R * (s.second - source)));
                    if (!cuts.contains(f)) {
                        cuts[f] = false;
                        accents.insert(f);
                    }
                }
            }
            cursor += length;
        }
    }
    const std::int64_t T = cursor;
    if (T < 1) throw Error::failure("No usable speech ranges found.");

    std::set<Uuid> dialogueIDs;
    for (const auto& c : dialogue) dialogueIDs.insert(c.id);
    std::vector<const VideoClip*> pool;
    for (const auto& c : candidates)
        if (!dialogueIDs.contains(c.id) && isBRollBin(c.bin) && isUsable(c)) pool.push_back(&c);
    std::set<Uuid> usedBRoll;
    std::int64_t lastEnd = 0;
    const std::size_t laneOne = plan.edits.size();
    const auto wholeR = std::int64_t(std::floor(R));

    for (const auto& [c, hardAtC] : cuts) {
        (void)hardAtC;
        if (!(c - lastEnd >= M && T - c >= M)) continue;
        std::int64_t end = std::min(c + M, T);
        for (auto it = cuts.lower_bound(c + M); it != cuts.end() && it->first <= c + 2 * M; ++it) {
            if (it->second) {
                end = it->first;
                break;
            }
        }
        if (T - end < M) end = T;

        struct Segment {
            const RoughEdit* edit;
            std::int64_t t, te;
        };
        std::vector<Segment> segments;
        for (std::size_t k = 0; k < laneOne; ++k) {
            const RoughEdit& e = plan.edits[k];
            if (e.start < end && e.start + e.length > c) segments.push_back({&e, std::max(c, e.start), std::min(end, e.start + e.length)});
        }

        std::set<std::string> keywords;
        for (const auto& [f, text] : timed) {
            if (!(c - wholeR <= f && f < end)) continue;
            for (auto& w : ProductionMedia::words(text))
                if (w.size() > 2 && !stopWords().contains(w)) keywords.insert(w);
        }

        std::vector<RoughEdit> inserts;
        const VideoClip* best = nullptr;
        double bestIn = 0;
        if (settings.cutaways) {
            const double W = double(end - c) / R;
            std::size_t bestScore = 0;
            for (const VideoClip* clip : pool) {
                if (usedBRoll.contains(clip->id)) continue;
                std::vector<ShotMoment> moments = clip->shotMoments.value_or(std::vector<ShotMoment>{});
                ShotMoment last{clip->cleanIn, clip->visual.sceneLabels};
                last.labels.emplace_back(rawValue(clip->bin));
                moments.push_back(std::move(last));
                const double usableEnd =
                    clip->cleanIn < clip->cleanOut ? std::min(clip->cleanOut, clip->duration) : clip->duration;
                for (const auto& m : moments) {
                    std::string joined;
                    for (std::size_t i = 0; i < m.labels.size(); ++i) joined += (i ? " " : "") + m.labels[i];
                    std::size_t score = 0;
                    for (const auto& w : ProductionMedia::words(joined)) score += keywords.contains(w);
                    const double in = std::max(m.second, clip->cleanIn);
                    if (score > bestScore && in + W <= usableEnd) {
                        bestScore = score;
                        best = clip;
                        bestIn = in;
                    }
                }
            }
        }
        if (best) {
            for (const auto& s : segments)
                inserts.push_back(RoughEdit{*best, s.t, s.te - s.t, bestIn + double(s.t - c) / R, 3, false});
            usedBRoll.insert(best->id);
        } else {
            for (const auto& s : segments) {
                const RoughEdit& e = *s.edit;
                const double s0 = e.source + double(s.t - e.start) / R;
                const double s1 = s0 + double(s.te - s.t) / R;
                std::vector<const Angle*> covering;
                if (const auto found = angles.find(e.clip.id); found != angles.end())
                    for (const auto& a : found->second)
                        if (a.offset <= s0 && s1 <= a.offset + a.clip.duration) covering.push_back(&a);
                if (covering.size() == 1 && (!settings.punches || !accents.contains(c)))
                    inserts.push_back(RoughEdit{covering.front()->clip, s.t, s.te - s.t, s0 - covering.front()->offset, 2, false});
                else if (settings.punches)
                    inserts.push_back(RoughEdit{e.clip, s.t, s.te - s.t, s0, 2, true});
            }
        }
        std::int64_t covered = 0;
        for (const auto& e : inserts) covered += e.length;
        if (!inserts.empty() && covered == end - c) {
            plan.edits.insert(plan.edits.end(), inserts.begin(), inserts.end());
            lastEnd = end;
        }
    }
    bool anyAngle = false;
    for (const auto& [id, list] : angles) anyAngle = anyAngle || !list.empty();
    if (!anyAngle) plan.notes = {"No synchronized second angle found."};
    return plan;
}

}  // namespace orvane::RoughCut
