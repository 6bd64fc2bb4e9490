#include "production/ScriptCoverage.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "analysis/BestTakeRanker.h"
#include "model/QualityFlag.h"
#include "words/ProductionMedia.h"

namespace orvane::ProductionMedia {
namespace {

struct Candidate {
    const VideoClip* clip = nullptr;
    bool usable = false;
    bool complete = false;
    double second = 0;
    std::string reason{};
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
    const std::string first = issues.empty() ? std::string{} : std::string(rawValue(issues.front()));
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

}  // namespace

Coverage coverage(const ScriptLine& line, const std::vector<VideoClip>& clips) {
    if (line.approvedClip) {
        for (const VideoClip& clip : clips) {
            if (clip.id != *line.approvedClip) continue;
            const auto range = phrase(line.text, clip);
            return Coverage{"Covered", clip, range ? range->first : clip.cleanIn, "Editor-selected take", {clip.id}};
        }
    }

    std::vector<std::string> lineWords;
    std::set<std::string> distinctLine;
    if (!line.shot) {
        lineWords = words(line.text);
        distinctLine.insert(lineWords.begin(), lineWords.end());
    }

    std::vector<Candidate> candidates;
    for (const VideoClip& clip : clips) {
        if (clip.analysisPending.value_or(false)) continue;
        Candidate c;
        c.clip = &clip;
        c.score = scoreOf(clip);
        if (!line.shot) {
            if (const auto range = phrase(line.text, clip)) {
                judgeComplete(c, range->first, range->second);
            } else {
                if (lineWords.size() < 3) continue;
                const auto spokenList = words(BestTakeRanker::effectiveSpokenLine(clip));
                const std::set<std::string> spoken(spokenList.begin(), spokenList.end());
                std::size_t common = 0;
                for (const auto& w : distinctLine) common += spoken.count(w);
                const double share =
                    static_cast<double>(common) / static_cast<double>(std::max<std::size_t>(distinctLine.size(), 1));
                if (common < 3 || share < 0.7) continue;
                c.second = clip.audio.speechStart.value_or(0);
                c.reason = "Partial or untimed dialogue match";
            }
        } else {
            const auto found = match(line.text, clip);
            if (!found) continue;
            c.second = found->first.second;
            c.reason = "Review the suggested shot";
        }
        candidates.push_back(std::move(c));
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
        result.reason = candidates.front().reason;
    }
    for (const auto& c : candidates) result.candidates.push_back(c.clip->id);
    return result;
}

}  // namespace orvane::ProductionMedia
