#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <sstream>

#include "framerate/FrameRate.h"
#include "platform/core/Error.h"
#include "production/RoughCut.h"
#include "words/ProductionMedia.h"
#include "platform/core/Words.h"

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

namespace {

// What one dialogue clip says: its words by start, the transcript's own tokens (which keep the
// punctuation) and the level above which a speaking sample is loud (the median plus 4 dB).
struct ClipSpeech {
    std::vector<TranscriptWord> words;
    std::vector<std::string> tokens;
    std::optional<double> loudAbove;
};

ClipSpeech speechOf(const VideoClip& clip) {
    ClipSpeech speech;
    speech.words = clip.audio.words;
    std::stable_sort(speech.words.begin(), speech.words.end(),
                     [](const auto& a, const auto& b) { return a.start < b.start; });
    std::istringstream in(clip.audio.transcript);
    for (std::string t; in >> t;) speech.tokens.push_back(t);
    std::vector<double> loud;
    for (const auto& s : clip.samples)
        if (s.hasSpeech) loud.push_back(s.audioRMSdB);
    std::sort(loud.begin(), loud.end());
    if (!loud.empty()) speech.loudAbove = loud[loud.size() / 2] + 4.0;
    return speech;
}

// Lane 1 of the cut: the dialogue edits end to end, the frames where it may be cut away from (true
// where a sentence ends or speech pauses), the accents that ask for a punch-in and each word's frame.
struct DialogueLane {
    std::vector<RoughEdit> edits;
    std::map<std::int64_t, bool> cuts;
    std::set<std::int64_t> accents;
    std::vector<std::pair<std::int64_t, std::string>> timed;
    std::int64_t length = 0;
};

// The lane frame of a source second of the edit that starts at the lane's end.
std::int64_t laneFrame(const DialogueLane& lane, double second, double source, double R) {
    return lane.length + std::max<std::int64_t>(0, roundedHalfAway(R * (second - source)));
}

// Each word of [lo, hi) timed on the lane; a cut before it after a sentence's end, and an accented
// one after a pause of more than 0.4 s.
void markWords(DialogueLane& lane, const ClipSpeech& speech, double lo, double hi, double source, double R) {
    const auto& words = speech.words;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const auto& w = words[i];
        if (!(w.start >= lo && w.start < hi)) continue;
        const std::int64_t f = laneFrame(lane, w.start, source, R);
        lane.timed.emplace_back(f, w.text);
        if (i == 0) continue;
        const auto& prev = words[i - 1];
        if (prev.text.find_first_of(".?!") != std::string::npos) {
            lane.cuts[f] = true;
        } else if (speech.tokens.size() == words.size() && !speech.tokens[i - 1].empty() &&
                   endsSentence(speech.tokens[i - 1].back())) {
            lane.cuts[f] = true;
        } else if (w.start - (prev.start + prev.duration) > 0.4) {
            lane.cuts[f] = true;
            lane.accents.insert(f);
        }
    }
}

// Loud speaking samples of [lo, hi) as soft, accented cuts where no cut is yet.
void markLoudSamples(DialogueLane& lane, const VideoClip& clip, const ClipSpeech& speech, double lo, double hi,
                     double source, double R) {
    if (!speech.loudAbove) return;
    for (const auto& s : clip.samples) {
        if (!(s.second >= lo && s.second < hi) || !s.hasSpeech || !(s.audioRMSdB > *speech.loudAbove)) continue;
        const std::int64_t f = laneFrame(lane, s.second, source, R);
        if (!lane.cuts.contains(f)) {
            lane.cuts[f] = false;
            lane.accents.insert(f);
        }
    }
}

DialogueLane layDialogue(const std::vector<VideoClip>& dialogue, double R) {
    DialogueLane lane;
    for (const VideoClip& clip : dialogue) {
        const ClipSpeech speech = speechOf(clip);
        for (const auto& [lo, hi] : speechRanges(clip)) {
            const double source = std::ceil(clip.fps * lo - 0.00001) / clip.fps;
            const auto length = std::int64_t(std::floor(R * (hi - source) + 0.00001));
            if (length < 1) continue;
            lane.edits.push_back(RoughEdit{clip, lane.length, length, source, 1, false});
            if (lane.length >= 1) lane.cuts[lane.length] = true;
            markWords(lane, speech, lo, hi, source, R);
            markLoudSamples(lane, clip, speech, lo, hi, source, R);
            lane.length += length;
        }
    }
    return lane;
}

// Usable B-roll candidates that are not dialogue.
std::vector<const VideoClip*> cutawayPool(const std::vector<VideoClip>& dialogue,
                                          const std::vector<VideoClip>& candidates) {
    std::set<Uuid> dialogueIDs;
    for (const auto& c : dialogue) dialogueIDs.insert(c.id);
    std::vector<const VideoClip*> pool;
    for (const auto& c : candidates)
        if (!dialogueIDs.contains(c.id) && isBRollBin(c.bin) && isUsable(c)) pool.push_back(&c);
    return pool;
}

// The end of a window that starts at cut c: M frames on, or the first hard cut up to 2M frames on,
// and the lane's end where less than M frames would be left after it.
std::int64_t windowEnd(const std::map<std::int64_t, bool>& cuts, std::int64_t c, std::int64_t M, std::int64_t T) {
    std::int64_t end = std::min(c + M, T);
    for (auto it = cuts.lower_bound(c + M); it != cuts.end() && it->first <= c + 2 * M; ++it) {
        if (it->second) {
            end = it->first;
            break;
        }
    }
    return T - end < M ? T : end;
}

// The part of a lane 1 edit inside a window: lane frames [t, te).
struct Segment {
    const RoughEdit* edit;
    std::int64_t t, te;
};

std::vector<Segment> segmentsUnder(const std::vector<RoughEdit>& laneOne, std::int64_t c, std::int64_t end) {
    std::vector<Segment> segments;
    for (const RoughEdit& e : laneOne)
        if (e.start < end && e.start + e.length > c)
            segments.push_back({&e, std::max(c, e.start), std::min(end, e.start + e.length)});
    return segments;
}

// The words spoken over lane frames [from, to) that may name what a cutaway shows.
std::set<std::string> keywordsIn(const std::vector<std::pair<std::int64_t, std::string>>& timed, std::int64_t from,
                                 std::int64_t to) {
    std::set<std::string> keywords;
    for (const auto& [f, text] : timed) {
        if (!(from <= f && f < to)) continue;
        for (auto& w : Words::folded(text))
            if (w.size() > 2 && !stopWords().contains(w)) keywords.insert(w);
    }
    return keywords;
}

struct Cutaway {
    const VideoClip* clip = nullptr;
    double in = 0;
};

// The unused B-roll moment whose labels share most keywords and that runs W seconds inside its
// clip's usable end; none when no moment shares a keyword.
Cutaway bestCutaway(const std::vector<const VideoClip*>& pool, const std::set<Uuid>& used,
                    const std::set<std::string>& keywords, double W) {
    Cutaway best;
    std::size_t bestScore = 0;
    for (const VideoClip* clip : pool) {
        if (used.contains(clip->id)) continue;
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
            for (const auto& w : Words::folded(joined)) score += keywords.contains(w);
            const double in = std::max(m.second, clip->cleanIn);
            if (score > bestScore && in + W <= usableEnd) {
                bestScore = score;
                best = Cutaway{clip, in};
            }
        }
    }
    return best;
}

// The cutaway on lane 3 over every segment of the window that starts at c.
std::vector<RoughEdit> coverWithCutaway(const std::vector<Segment>& segments, const Cutaway& cutaway, std::int64_t c,
                                        double R) {
    std::vector<RoughEdit> inserts;
    for (const auto& s : segments)
        inserts.push_back(RoughEdit{*cutaway.clip, s.t, s.te - s.t, cutaway.in + double(s.t - c) / R, 3, false});
    return inserts;
}

// On lane 2, a segment's one covering second angle (unless an accent asks for a punch-in), else a
// punch-in on the segment itself when punch-ins are wanted.
std::vector<RoughEdit> coverWithAngles(const std::vector<Segment>& segments,
                                       const std::map<Uuid, std::vector<Angle>>& angles, const RoughSettings& settings,
                                       bool accented, double R) {
    std::vector<RoughEdit> inserts;
    for (const auto& s : segments) {
        const RoughEdit& e = *s.edit;
        const double s0 = e.source + double(s.t - e.start) / R;
        const double s1 = s0 + double(s.te - s.t) / R;
        std::vector<const Angle*> covering;
        if (const auto found = angles.find(e.clip.id); found != angles.end())
            for (const auto& a : found->second)
                if (a.offset <= s0 && s1 <= a.offset + a.clip.duration) covering.push_back(&a);
        if (covering.size() == 1 && (!settings.punches || !accented))
            inserts.push_back(RoughEdit{covering.front()->clip, s.t, s.te - s.t, s0 - covering.front()->offset, 2, false});
        else if (settings.punches)
            inserts.push_back(RoughEdit{e.clip, s.t, s.te - s.t, s0, 2, true});
    }
    return inserts;
}

std::int64_t coveredLength(const std::vector<RoughEdit>& inserts) {
    std::int64_t covered = 0;
    for (const auto& e : inserts) covered += e.length;
    return covered;
}

bool anySecondAngle(const std::map<Uuid, std::vector<Angle>>& angles) {
    return std::any_of(angles.begin(), angles.end(), [](const auto& entry) { return !entry.second.empty(); });
}

}  // namespace

RoughPlan assemble(const std::vector<VideoClip>& dialogue, const std::vector<VideoClip>& candidates,
                   const std::map<Uuid, std::vector<Angle>>& angles, const RoughSettings& settings,
                   const NLEExportOptions& options) {
    if (!(options.sequenceFPS >= 1 && options.sequenceFPS <= 240) || !(settings.minimum >= 4 && settings.minimum <= 10))
        throw Error::failure("Check the sequence rate and minimum shot length.");
    const auto rate = NLEProjectExporter::rationalRate(options.sequenceFPS);
    const double R = double(rate.den) / double(rate.num);
    const auto M = std::int64_t(std::ceil(settings.minimum * R));
    if (dialogue.empty()) throw Error::failure("No usable speech ranges found.");

    const DialogueLane lane = layDialogue(dialogue, R);
    const std::int64_t T = lane.length;
    if (T < 1) throw Error::failure("No usable speech ranges found.");

    RoughPlan plan;
    plan.edits = lane.edits;
    const std::vector<const VideoClip*> pool = cutawayPool(dialogue, candidates);
    std::set<Uuid> usedBRoll;
    std::int64_t lastEnd = 0;
    const auto wholeR = std::int64_t(std::floor(R));
    // A window of lane 2 or 3 at each cut at least M frames after the last window and before the end,
    // taken only when it covers the whole window.
    for (const auto& cut : lane.cuts) {
        const std::int64_t c = cut.first;
        if (!(c - lastEnd >= M && T - c >= M)) continue;
        const std::int64_t end = windowEnd(lane.cuts, c, M, T);
        const std::vector<Segment> segments = segmentsUnder(lane.edits, c, end);
        const Cutaway cutaway = settings.cutaways ? bestCutaway(pool, usedBRoll, keywordsIn(lane.timed, c - wholeR, end),
                                                                double(end - c) / R)
                                                  : Cutaway{};
        std::vector<RoughEdit> inserts;
        if (cutaway.clip) {
            inserts = coverWithCutaway(segments, cutaway, c, R);
            usedBRoll.insert(cutaway.clip->id);
        } else {
            inserts = coverWithAngles(segments, angles, settings, lane.accents.contains(c), R);
        }
        if (!inserts.empty() && coveredLength(inserts) == end - c) {
            plan.edits.insert(plan.edits.end(), inserts.begin(), inserts.end());
            lastEnd = end;
        }
    }
    if (!anySecondAngle(angles)) plan.notes = {"No synchronized second angle found."};
    return plan;
}

}  // namespace orvane::RoughCut
