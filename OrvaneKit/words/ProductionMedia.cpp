/*
 * Finds where a line is spoken in a clip's transcript and scores how well a picture description
 * fits a clip's moments, both over folded words. The stop words and the synonym groups are built
 * on first call and reused, and the word neighbourhoods are opened once and may be null. match()
 * drops stop words from the query, then scores each moment by averaging, over the query words, 1
 * for a word seen, 0.85 for a synonym seen and 0.65 for a close neighbour.
 */
#include "words/ProductionMedia.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <set>

#include "platform/core/CharacterClasses.h"
#include "platform/core/Folding.h"
#include "platform/core/Graphemes.h"
#include "platform/core/Lowercase.h"
#include "platform/core/Utf8.h"
#include "platform/core/Words.h"

namespace orvane::ProductionMedia {

namespace {

// Duplicates collapse, so a word repeated in a description counts once in the score's denominator.
std::set<std::string> wordSet(std::string_view text) {
    const std::vector<std::string> list = Words::folded(text);
    return {list.begin(), list.end()};
}

}  // namespace


const std::unordered_set<std::string>& stop() {
    // The stop words are folded the same way as queries, so erasing them from a query set matches.
    static const std::unordered_set<std::string> set = [] {
        const auto list =
            Words::folded("a an the show me find shot shots clip footage where of that she he it in on at through with over and from by is looks");
        return std::unordered_set<std::string>(list.begin(), list.end());
    }();
    return set;
}

const std::vector<std::vector<std::string>>& equivalents() {
    static const std::vector<std::vector<std::string>> groups{
        {"drone", "aerial", "airborne"},
        {"sea", "ocean", "water", "lake", "river"},
        {"car", "automobile", "vehicle"},
        {"rainy", "rain", "wet"},
        {"sunset", "sunrise", "dusk", "golden"},
        {"wide", "landscape", "vista"},
        {"person", "woman", "man", "face"},
        {"turns", "turned", "turn", "profile", "sideways"},
    };
    return groups;
}

const WordNet* embedding() {
    static const std::unique_ptr<WordNet> shared = WordNet::open();
    return shared.get();
}

// The transcript is scanned as one stream of folded tokens, each pointing back to its word, so a
// target still matches when its words fold to more than one token per transcript word.
std::optional<std::pair<double, double>> phrase(std::string_view line, const VideoClip& clip) {
    const std::vector<std::string> target = Words::folded(line);
    if (target.empty()) return std::nullopt;
    // Words starting at or after the earliest crew comment are left out; with no comments the
    // cutoff stays infinite and every word counts, while a NaN start fails the test and is
    // skipped.
    double cutoff = std::numeric_limits<double>::infinity();
    for (const CrewComment& c : clip.audio.crewComments) cutoff = std::min(cutoff, c.timestamp);

    std::vector<std::pair<std::string, const TranscriptWord*>> tokens;
    for (const TranscriptWord& w : clip.audio.words) {
        if (!(w.start < cutoff)) continue;
        for (std::string& token : Words::folded(w.text)) tokens.emplace_back(std::move(token), &w);
    }
    if (tokens.size() < target.size()) return std::nullopt;
    // The first position whose times are valid wins; a 3-token target over 10 tokens tries
    // positions 0 to 7.
    for (std::size_t j = 0; j + target.size() <= tokens.size(); ++j) {
        bool same = true;
        for (std::size_t i = 0; i < target.size() && same; ++i) same = tokens[j + i].first == target[i];
        if (!same) continue;
        const double start = tokens[j].second->start;
        const TranscriptWord& last = *tokens[j + target.size() - 1].second;
        const double end = last.start + last.duration;
        // The end is clamped to the clip's duration, but a start at or past the duration rejects
        // this position and the scan goes on.
        if (std::isfinite(start) && std::isfinite(end) && start >= 0 && start <= end && start < clip.duration)
            return std::pair{start, std::min(end, clip.duration)};
    }
    return std::nullopt;
}

std::optional<std::pair<ShotMoment, double>> match(std::string_view description, const VideoClip& clip) {
    return match(description, clip, embedding());
}

std::optional<std::pair<ShotMoment, double>> match(std::string_view description, const VideoClip& clip,
                                                   const WordNet* neighbourhoods) {
    std::set<std::string> query = wordSet(description);
    for (const std::string& s : stop()) query.erase(s);
    // A description of only stop words, such as "show me the", gives no match.
    if (query.empty()) return std::nullopt;

    std::vector<ShotMoment> moments;
    // Without shot moments the whole clip is one moment at its clean in point, with its scene
    // labels.
    if (clip.shotMoments && !clip.shotMoments->empty()) moments = *clip.shotMoments;
    else moments.push_back(ShotMoment{clip.cleanIn, clip.visual.sceneLabels});

    std::optional<std::pair<ShotMoment, double>> best;
    for (const ShotMoment& moment : moments) {
        std::string text;
        for (const std::string& label : moment.labels) text += label + " ";
        // Bin, camera label and file name join every moment's words, so a query naming the camera
        // lifts all moments alike.
        text += std::string(rawValue(clip.bin)) + " " + clip.cameraLabel + " " + clip.fileName;
        const std::set<std::string> seen = wordSet(text);

        double sum = 0;
        for (const std::string& q : query) {
            if (seen.contains(q)) {
                sum += 1.0;
                continue;
            }
            // Synonym credit needs the query word in a group and some word of that same group
            // seen; the first such group ends the search.
            bool grouped = false;
            for (const auto& group : equivalents()) {
                if (std::find(group.begin(), group.end(), q) == group.end()) continue;
                if (std::any_of(group.begin(), group.end(), [&](const std::string& w) { return seen.contains(w); })) {
                    grouped = true;
                    break;
                }
            }
            if (grouped) {
                sum += 0.85;
                continue;
            }
            if (neighbourhoods && neighbourhoods->knows(q))
                for (const std::string& w : seen) {
                    const std::optional<double> d = neighbourhoods->distance(q, w);
                    // Neighbour credit is given once per query word, for the first seen word
                    // closer than 0.42.
                    if (d && *d < 0.42) {
                        sum += 0.65;
                        break;
                    }
                }
        }
        // Query {lake, car, night} with lake and vehicle seen scores (1 + 0.85 + 0) / 3 ≈ 0.62,
        // above the 0.48 floor.
        const double score = sum / static_cast<double>(query.size());
        // The strict comparison keeps the earliest moment when scores tie.
        if (score >= 0.48 && (!best || score > best->second)) best = std::pair{moment, score};
    }
    return best;
}

}  // namespace orvane::ProductionMedia
