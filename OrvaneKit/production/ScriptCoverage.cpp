#include "production/ScriptCoverage.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <cstdint>
#include <set>
#include <string_view>
#include <unordered_map>

#include "analysis/BestTakeRanker.h"
#include "model/QualityFlag.h"
#include "words/ProductionMedia.h"
#include "platform/core/Words.h"

namespace orvane::ProductionMedia {
namespace {

struct Candidate {
    const VideoClip* clip = nullptr;
    bool usable = false;
    bool complete = false;
    double second = 0;
    std::string_view reason{};
    double score = 0;
};

double scoreOf(const VideoClip& clip) {
    return clip.takeScore ? clip.takeScore->totalScore : clip.visual.technicalScore;
}

// A score that is not a number ranks below every number, so the order stays a strict weak one.
bool higher(double a, double b) {
    if (std::isnan(a)) return false;
    if (std::isnan(b)) return true;
    return a > b;
}

void judgeComplete(Candidate& c, double a, double b) {
    const VideoClip& clip = *c.clip;
    c.complete = true;
    c.second = a;
    for (double t : clip.audio.clippedTimestamps) {
        if (t >= a && t <= b) {
            c.usable = false;
            c.reason = "Audio clips during this line";
            c.second = t;
            return;
        }
    }
    std::vector<QualityFlag> issues;
    for (QualityFlag f : clip.flags)
        if (!(f == QualityFlag::clippedAudio && !clip.audio.clippedTimestamps.empty())) issues.push_back(f);
    const std::string_view first = issues.empty() ? std::string_view{} : rawValue(issues.front());
    if (clip.bin == ShotBin::garbage || clip.decision == CullDecision::reject) {
        c.usable = false;
        c.reason = issues.empty() ? "Take rejected" : first;
        return;
    }
    if (clip.decision == CullDecision::unmarked &&
        std::any_of(clip.flags.begin(), clip.flags.end(), [](QualityFlag f) { return isFatalGarbage(f); })) {
        c.usable = false;
        c.reason = first;
        return;
    }
    c.usable = issues.empty();
    c.reason = c.usable ? "Complete line" : first;
}

// At least three of the line's distinct words, and seven in ten of them, are said in the clip.
bool partlySaid(std::size_t common, std::size_t distinct) {
    const double share = static_cast<double>(common) / static_cast<double>(std::max<std::size_t>(distinct, 1));
    return common >= 3 && share >= 0.7;
}

// The rules of coverage, with the words of the line and the clips compared by `words`: the words
// layer itself line by line, or a board's prepared words.
template <typename Words>
Coverage cover(const ScriptLine& line, const std::vector<VideoClip>& clips, Words& words) {
    if (line.approvedClip) {
        for (const VideoClip& clip : clips) {
            if (clip.id != *line.approvedClip) continue;
            const auto range = phrase(line.text, clip);
            return Coverage{"Covered", clip, range ? range->first : clip.cleanIn, "Editor-selected take", {clip.id}};
        }
    }

    words.readLine(line);
    std::vector<Candidate> candidates;
    for (std::size_t i = 0; i < clips.size(); ++i) {
        const VideoClip& clip = clips[i];
        if (words.pending(i)) continue;
        Candidate c;
        c.clip = &clip;
        c.score = words.score(i);
        if (!line.shot) {
            if (const auto range = words.spokenRange(i)) {
                judgeComplete(c, range->first, range->second);
            } else {
                if (!words.partlySaid(i)) continue;
                c.second = words.speechStart(i);
                c.reason = "Partial or untimed dialogue match";
            }
        } else {
            const auto second = words.shownAt(i);
            if (!second) continue;
            c.second = *second;
            c.reason = "Review the suggested shot";
        }
        candidates.push_back(c);
    }

    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        if (a.usable != b.usable) return a.usable;
        if (a.complete != b.complete) return a.complete;
        return higher(a.score, b.score);
    });

    Coverage result;
    result.status = candidates.empty() ? "No match yet" : candidates.front().usable ? "Covered" : "Needs review";
    if (line.decision == "Covered") {
        result.status = "Covered";
    } else if (line.decision == "Pickup") {
        const auto& reviewed = line.reviewedClipIDs ? *line.reviewedClipIDs : std::vector<Uuid>{};
        const bool reopened = std::any_of(candidates.begin(), candidates.end(), [&](const Candidate& c) {
            return c.usable && std::find(reviewed.begin(), reviewed.end(), c.clip->id) == reviewed.end();
        });
        if (!reopened) result.status = "Pickup";
    }
    if (!candidates.empty()) {
        result.clip = *candidates.front().clip;
        result.second = candidates.front().second;
        result.reason = std::string(candidates.front().reason);
    }
    result.candidates.reserve(candidates.size());
    for (const auto& c : candidates) result.candidates.push_back(c.clip->id);
    return result;
}

// One line against clips, splitting each clip's words as it goes.
struct LineByLine {
    const std::vector<VideoClip>& clips;
    const ScriptLine* line = nullptr;
    std::size_t lineWords = 0;
    std::set<std::string> distinctLine{};

    void readLine(const ScriptLine& l) {
        line = &l;
        if (l.shot) return;
        const auto list = orvane::Words::folded(l.text);
        lineWords = list.size();
        distinctLine.insert(list.begin(), list.end());
    }
    bool pending(std::size_t i) const { return clips[i].analysisPending.value_or(false); }
    double score(std::size_t i) const { return scoreOf(clips[i]); }
    double speechStart(std::size_t i) const { return clips[i].audio.speechStart.value_or(0); }
    std::optional<std::pair<double, double>> spokenRange(std::size_t i) const { return phrase(line->text, clips[i]); }
    bool partlySaid(std::size_t i) const {
        if (lineWords < 3) return false;
        const auto spokenList = orvane::Words::folded(BestTakeRanker::effectiveSpokenLine(clips[i]));
        const std::set<std::string> spoken(spokenList.begin(), spokenList.end());
        std::size_t common = 0;
        for (const auto& w : distinctLine) common += spoken.count(w);
        return ProductionMedia::partlySaid(common, distinctLine.size());
    }
    std::optional<double> shownAt(std::size_t i) const {
        const auto found = match(line->text, clips[i]);
        if (!found) return std::nullopt;
        return found->first.second;
    }
};

std::vector<int> distinct(std::vector<int> numbers) {
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    return numbers;
}

}  // namespace

Coverage coverage(const ScriptLine& line, const std::vector<VideoClip>& clips) {
    LineByLine words{clips};
    return cover(line, clips, words);
}

// Every word of the board numbered once; each clip's transcript, spoken line and shot moments
// split once, on the first line that needs them. The rules are those of `phrase` and `match` in
// the words layer, applied to numbers instead of text, and reached through lists of where each
// word occurs instead of a walk through every clip.
struct CoverageBoard::Words {
    // Where a word is said: a clip, a position in its transcript, and the word said next (-1: none).
    struct Said {
        std::uint32_t clip = 0;
        std::uint32_t position = 0;
        int next = -1;
    };

    const std::vector<VideoClip>& clips;
    const WordNet* neighbourhoods = embedding();
    std::unordered_map<std::string, int> numbers{};
    std::vector<std::string> spelled{};
    std::unordered_map<std::string, std::vector<int>> splitTexts{};
    // Per clip, the transcript words said before the first crew remark, each with the word it came from.
    std::vector<std::vector<std::pair<int, const TranscriptWord*>>> spoken{};
    bool spokenReady = false;
    bool shownReady = false;
    // Per word: the clips and transcript positions where it is said; the clips whose spoken line holds it.
    std::vector<std::vector<Said>> spokenAt{};
    std::vector<std::vector<std::uint32_t>> saidIn{};
    // Every shot moment of the board, clip by clip: its second, and per word the moments whose
    // labels, bin, camera or file name hold it.
    std::vector<std::size_t> firstMoment{};
    std::vector<double> momentSeconds{};
    std::vector<std::vector<std::uint32_t>> shownIn{};
    // Per description word, the moment words near it in the neighbourhoods.
    std::unordered_map<std::string, std::vector<int>> near{};

    // The line at hand: per clip, where it is first spoken in full and how many of its words the
    // clip says.
    std::size_t lineWords = 0;
    std::size_t distinctCount = 0;
    std::vector<std::optional<std::pair<double, double>>> ranges{};
    std::vector<std::uint32_t> common{};
    std::vector<std::optional<double>> shown{};
    // Per moment, the line's score so far and the current word's best kind of match.
    std::vector<double> sums{};
    std::vector<unsigned char> level{};
    std::vector<std::uint32_t> touched{};

    // What every line asks of each clip, kept together: the clips themselves are large.
    struct Summary {
        bool pending = false;
        double score = 0;
        double speechStart = 0;
    };
    std::vector<Summary> summaries{};

    explicit Words(const std::vector<VideoClip>& c) : clips(c), spoken(c.size()) {
        summaries.reserve(c.size());
        for (const VideoClip& clip : c)
            summaries.push_back({clip.analysisPending.value_or(false), scoreOf(clip), clip.audio.speechStart.value_or(0)});
    }
    bool pending(std::size_t i) const { return summaries[i].pending; }
    double score(std::size_t i) const { return summaries[i].score; }
    double speechStart(std::size_t i) const { return summaries[i].speechStart; }

    int number(const std::string& word) {
        if (const auto found = numbers.find(word); found != numbers.end()) return found->second;
        numbers.emplace(word, static_cast<int>(spelled.size()));
        spelled.push_back(word);
        return static_cast<int>(spelled.size()) - 1;
    }
    int find(const std::string& word) const {
        const auto it = numbers.find(word);
        return it == numbers.end() ? -1 : it->second;
    }
    std::vector<int> numbered(std::string_view text) {
        std::vector<int> out;
        for (const std::string& w : orvane::Words::folded(text)) out.push_back(number(w));
        return out;
    }
    // Transcript words repeat; each spelling is split once.
    const std::vector<int>& split(const std::string& text) {
        const auto found = splitTexts.find(text);
        if (found != splitTexts.end()) return found->second;
        return splitTexts.emplace(text, numbered(text)).first->second;
    }
    template <typename List>
    static List& at(std::vector<List>& lists, int word) {
        if (lists.size() <= static_cast<std::size_t>(word)) lists.resize(static_cast<std::size_t>(word) + 1);
        return lists[static_cast<std::size_t>(word)];
    }

    void prepareSpoken() {
        if (spokenReady) return;
        spokenReady = true;
        for (std::size_t i = 0; i < clips.size(); ++i) {
            const VideoClip& clip = clips[i];
            auto& said = spoken[i];
            double cutoff = std::numeric_limits<double>::infinity();
            for (const CrewComment& c : clip.audio.crewComments) cutoff = std::min(cutoff, c.timestamp);
            for (const TranscriptWord& w : clip.audio.words) {
                if (!(w.start < cutoff)) continue;
                for (const int n : split(w.text)) said.emplace_back(n, &w);
            }
            for (std::size_t j = 0; j < said.size(); ++j)
                at(spokenAt, said[j].first)
                    .push_back({static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(j), j + 1 < said.size() ? said[j + 1].first : -1});
            for (const int n : distinct(numbered(BestTakeRanker::effectiveSpokenLine(clip))))
                at(saidIn, n).push_back(static_cast<std::uint32_t>(i));
        }
    }

    void prepareShown() {
        if (shownReady) return;
        shownReady = true;
        auto add = [&](const std::string& tail, double second, const std::vector<std::string>& labels) {
            std::string text;
            for (const std::string& label : labels) text += label + " ";
            for (const int n : distinct(numbered(text + tail))) at(shownIn, n).push_back(static_cast<std::uint32_t>(momentSeconds.size()));
            momentSeconds.push_back(second);
        };
        for (const VideoClip& clip : clips) {
            firstMoment.push_back(momentSeconds.size());
            const std::string tail = std::string(rawValue(clip.bin)) + " " + clip.cameraLabel + " " + clip.fileName;
            if (clip.shotMoments && !clip.shotMoments->empty()) {
                for (const ShotMoment& moment : *clip.shotMoments) add(tail, moment.second, moment.labels);
            } else {
                add(tail, clip.cleanIn, clip.visual.sceneLabels);
            }
        }
        firstMoment.push_back(momentSeconds.size());
    }

    // The moment words near a description word, asked of the neighbourhoods once per board.
    const std::vector<int>& nearWords(const std::string& q) {
        const auto found = near.find(q);
        if (found != near.end()) return found->second;
        std::vector<int> list;
        for (std::size_t w = 0; w < shownIn.size(); ++w) {
            if (shownIn[w].empty() || !neighbourhoods->knows(spelled[w])) continue;
            const std::optional<double> d = neighbourhoods->distance(q, spelled[w]);
            if (d && *d < 0.42) list.push_back(static_cast<int>(w));
        }
        return near.emplace(q, std::move(list)).first->second;
    }

    // Every clip's best moment for the description: each description word adds 1 to the moments
    // that show it, else 0.85 to those showing a word of its group, else 0.65 to those showing a
    // word near it, in the words' order, as `match` adds them.
    void findShown(const std::vector<std::string>& description) {
        shown.assign(clips.size(), std::nullopt);
        std::set<std::string> query(description.begin(), description.end());
        for (const std::string& s : stop()) query.erase(s);
        if (query.empty()) return;
        sums.assign(momentSeconds.size(), 0.0);
        level.assign(momentSeconds.size(), 0);
        touched.clear();
        auto mark = [&](int word, unsigned char to) {
            if (word < 0 || static_cast<std::size_t>(word) >= shownIn.size()) return;
            for (const std::uint32_t m : shownIn[static_cast<std::size_t>(word)]) {
                if (!level[m]) touched.push_back(m);
                level[m] = std::max(level[m], to);
            }
        };
        for (const std::string& q : query) {
            if (neighbourhoods && neighbourhoods->knows(q))
                for (const int w : nearWords(q)) mark(w, 1);
            for (const auto& group : equivalents())
                if (std::find(group.begin(), group.end(), q) != group.end())
                    for (const std::string& w : group) mark(find(w), 2);
            mark(find(q), 3);
            for (const std::uint32_t m : touched) {
                sums[m] += level[m] == 3 ? 1.0 : level[m] == 2 ? 0.85 : 0.65;
                level[m] = 0;
            }
            touched.clear();
        }
        const double count = static_cast<double>(query.size());
        for (std::size_t i = 0; i < clips.size(); ++i) {
            std::optional<std::pair<std::size_t, double>> best;
            for (std::size_t m = firstMoment[i]; m < firstMoment[i + 1]; ++m) {
                const double score = sums[m] / count;
                if (score >= 0.48 && (!best || score > best->second)) best = std::pair{m, score};
            }
            if (best) shown[i] = momentSeconds[best->first];
        }
    }

    // Every clip where the line is spoken in full, at the first place whose times hold.
    void findSpoken(const std::vector<std::string>& list) {
        ranges.assign(clips.size(), std::nullopt);
        std::vector<int> target;
        for (const auto& w : list) {
            target.push_back(find(w));
            if (target.back() < 0 || static_cast<std::size_t>(target.back()) >= spokenAt.size()) return;
        }
        if (target.empty()) return;
        for (const Said& at : spokenAt[static_cast<std::size_t>(target[0])]) {
            if (target.size() > 1 && at.next != target[1]) continue;
            const std::size_t i = at.clip;
            const std::size_t j = at.position;
            auto& range = ranges[i];
            const auto& tokens = spoken[i];
            if (range || j + target.size() > tokens.size()) continue;
            bool same = true;
            for (std::size_t k = 2; k < target.size() && same; ++k) same = tokens[j + k].first == target[k];
            if (!same) continue;
            const double start = tokens[j].second->start;
            const TranscriptWord& last = *tokens[j + target.size() - 1].second;
            const double end = last.start + last.duration;
            const double duration = clips[i].duration;
            if (std::isfinite(start) && std::isfinite(end) && start >= 0 && start <= end && start < duration)
                range = std::pair{start, std::min(end, duration)};
        }
    }

    void readLine(const ScriptLine& line) {
        const auto list = orvane::Words::folded(line.text);
        std::set<std::string> unique(list.begin(), list.end());
        if (!line.shot) {
            prepareSpoken();
            lineWords = list.size();
            distinctCount = unique.size();
            findSpoken(list);
            common.assign(clips.size(), 0);
            for (const auto& w : unique)
                if (const int n = find(w); n >= 0 && static_cast<std::size_t>(n) < saidIn.size())
                    for (const std::uint32_t i : saidIn[static_cast<std::size_t>(n)]) ++common[i];
            return;
        }
        prepareShown();
        findShown(list);
    }

    std::optional<std::pair<double, double>> spokenRange(std::size_t i) const { return ranges[i]; }

    bool partlySaid(std::size_t i) const { return lineWords >= 3 && ProductionMedia::partlySaid(common[i], distinctCount); }

    std::optional<double> shownAt(std::size_t i) const { return shown[i]; }
};

CoverageBoard::CoverageBoard(const std::vector<VideoClip>& clips) : words_(std::make_unique<Words>(clips)) {}

CoverageBoard::~CoverageBoard() = default;

Coverage CoverageBoard::coverage(const ScriptLine& line) { return cover(line, words_->clips, *words_); }

}  // namespace orvane::ProductionMedia
