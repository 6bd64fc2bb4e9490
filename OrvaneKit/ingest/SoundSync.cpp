/*
 * Matches camera clips to the recorder files that hold their sound and sets which matches stay
 * approved. `align` first keeps the recorders that are readable and have a positive, finite
 * duration. For each readable clip it then tries each recorder in turn: first the clip's embedded
 * timecode against the recorder's Broadcast WAV start, and otherwise a correlation of loudness
 * curves. Recorder curves are cached by URL text for the whole call, and the camera curve is built
 * at most once per clip. The best candidate per clip is kept, and `settleStretches` finally
 * unapproves overlapping matches of one camera in one recorder; `approveOnePerStretch` runs that
 * same settling on matches that already exist.
 */
#include "ingest/SoundSync.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "platform/core/Error.h"
#include "platform/media/MediaInfo.h"
#include "soundalign/ProductionSync.h"

namespace orvane::ProductionSync {

namespace {

// Seconds in a day, used to retry an offset across midnight.
constexpr double kDay = 86400;
// A runner-up closer than this leaves the winner for the user to confirm.
constexpr double kRunnerUpMargin = 0.07;

// `start` is the Broadcast WAV start and is absent when the file has none; `align` only builds a
// Recorder whose duration is positive and finite.
struct Recorder {
    Url url;
    std::string path;
    std::optional<double> start;
    double duration = 0;
};

//  recorder   |=========== recorder duration ===========|
//  camera              c |======= D =======|
// c is where the camera's first frame lies on the recorder; they overlap when c < duration and c + D > 0.
std::optional<double> timecodeOffset(double cameraStart, double recorderStart, double recorderDuration, double D) {
    // Example: camera timecode 10 s, recorder start 86390 s, recorder length 600 s, D 30 s. t is
    // -86380, which gives no overlap, and t - kDay gives none either. t + kDay gives 20, which is
    // below 600, and 30 + 20 > 0, so 20 is returned.
    const double t = cameraStart - recorderStart;
    // The same-day offset is tried first, then the previous day, then the next day; the first one
    // that overlaps wins.
    for (const double c : {t, t - kDay, t + kDay})
        if (c < recorderDuration && D + c > 0) return c;
    return std::nullopt;
}

// Which camera rolled a clip, and for how long.
struct Rolled {
    std::string camera;
    double duration = 0;
};

// Two clips share a camera only when both the card name and the label match; the newline keeps the
// two parts apart in the joined key.
std::string cameraOf(const VideoClip& clip) { return clip.cardName + '\n' + clip.cameraLabel; }

// Unapproves every approved match that overlaps an equal or better match of another clip from the
// same camera in the same recorder. The other match counts whether or not it is approved.
void settleStretches(std::vector<SyncMatch>& matches, const std::map<Uuid, Rolled>& rolled) {
    auto stretchOf = [&](const SyncMatch& m) -> std::optional<std::pair<const Rolled*, double>> {
        if (m.method == SyncMethod::manual) return std::nullopt;
        const auto found = rolled.find(m.clipID);
        if (found == rolled.end()) return std::nullopt;
        // A non-finite duration counts as zero length and a negative one is clamped to zero. A
        // zero-length match can still be outdone when its offset lies strictly inside the other
        // match.
        const double length = std::isfinite(found->second.duration) ? std::max(found->second.duration, 0.0) : 0.0;
        return std::pair{&found->second, length};
    };
    // Results are collected here first and applied afterwards, so unapproving one match never
    // changes the comparisons made for another.
    std::vector<bool> outdone(matches.size(), false);
    for (std::size_t i = 0; i < matches.size(); ++i) {
        const auto mine = stretchOf(matches[i]);
        // Only approved, non-manual matches of known clips can be outdone.
        if (!mine || !matches[i].approved) continue;
        // The scan stops at the first match that outdoes this one.
        for (std::size_t j = 0; j < matches.size() && !outdone[i]; ++j) {
            if (j == i) continue;
            const auto other = stretchOf(matches[j]);
            if (!other || matches[j].clipID == matches[i].clipID || other->first->camera != mine->first->camera ||
                matches[j].recorder.text != matches[i].recorder.text)
                continue;
            //  recorder  |==================================|
            //  mine          a |=======| a + length
            //  other               b |=======| b + length
            const double a = matches[i].offset, b = matches[j].offset;
            // The spans are half-open, so touching ends do not overlap. With a = 10 and length 5,
            // b = 15 fails the test because 15 < 15 is false.
            const bool overlap = a < b + other->second && b < a + mine->second;
            // `>=` means two overlapping matches with equal scores each outdo the other, so both
            // lose approval.
            outdone[i] = overlap && matches[j].score >= matches[i].score;
        }
    }
    // Approval changes only after every pair has been compared.
    for (std::size_t i = 0; i < matches.size(); ++i)
        if (outdone[i]) matches[i].approved = false;
}

}  // namespace

// Lengths come straight from `clip.duration` with no probing, so a clip whose duration is zero
// takes part with zero length.
void approveOnePerStretch(std::vector<SyncMatch>& matches, const std::vector<VideoClip>& clips) {
    std::map<Uuid, Rolled> rolled;
    for (const auto& clip : clips) rolled[clip.id] = {cameraOf(clip), clip.duration};
    settleStretches(matches, rolled);
}

// A probe without a duration yields 0, and `align` then skips that file as a recorder.
AlignMedia alignMedia() {
    return {
        .readable = [](const std::string& path) { return ::access(path.c_str(), R_OK) == 0; },
        .duration = [](const std::string& path) { return media::probeMedia(path).duration.value_or(0); },
        .bwfStart = [](const std::string& path) { return bwfStart(path); },
        .timecode = [](const std::string& path) { return VideoMetadataReader::embeddedTimecode(path); },
        .envelope = [](const std::string& path) { return envelope(path, 0, std::nullopt); },
    };
}

std::vector<SyncMatch> align(const std::vector<VideoClip>& clips, const std::vector<Url>& sounds,
                             const std::function<bool()>& isCancelled, const AlignMedia& media) {
    std::vector<Recorder> recorders;
    for (const auto& url : sounds) {
        const auto path = url.path();
        // A sound with no file path or no read access is skipped without an error.
        if (!path || !media.readable(*path)) continue;
        const double duration = media.duration(*path);
        // The negated test also rejects NaN, which `duration > 0` alone would let through.
        if (!(duration > 0) || !std::isfinite(duration)) continue;
        recorders.push_back({url, *path, media.bwfStart(*path), duration});
    }
    // This throws only after every sound has been examined and none was usable.
    if (recorders.empty()) throw Error::failure("Reconnect or add a readable recorder WAV.");

    std::map<std::string, std::vector<float>> recorderCurves;
    std::map<Uuid, Rolled> rolled;
    std::vector<SyncMatch> result;
    for (const auto& clip : clips) {
        const Url url = clip.playbackURL();
        const auto path = url.path();
        if (!path || !media.readable(*path)) continue;
        // Cancellation is checked only for clips that passed the readability check, and always
        // before any media work on that clip.
        if (isCancelled && isCancelled()) throw Cancelled();
        // A stored duration that is not positive falls back to the probed one.
        const double D = clip.duration > 0 ? clip.duration : media.duration(*path);
        const auto timecode = media.timecode(*path);
        // The clip is recorded even if it ends up with no candidate; settling only looks up the
        // clips that have matches.
        rolled[clip.id] = {cameraOf(clip), D};

        std::optional<std::vector<float>> cameraCurve;
        std::vector<SyncMatch> candidates;
        for (const auto& recorder : recorders) {
            if (timecode && recorder.start) {
                if (const auto c = timecodeOffset(timecode->startSeconds(), *recorder.start, recorder.duration, D)) {
                    // A timecode match scores 1 and starts approved. The `continue` skips the
                    // loudness curves for this recorder.
                    candidates.push_back({clip.id, recorder.url, *c, SyncMethod::embeddedTimecode, 1, true});
                    continue;
                }
            }
            // The camera curve is built only when some recorder actually needs a waveform
            // comparison.
            if (!cameraCurve) cameraCurve = media.envelope(*path);
            auto cached = recorderCurves.find(recorder.url.text);
            if (cached == recorderCurves.end())
                cached = recorderCurves.emplace(recorder.url.text, media.envelope(recorder.path)).first;
            // When correlation finds nothing, this recorder adds no candidate.
            if (const auto found = correlation(*cameraCurve, cached->second))
                candidates.push_back({clip.id, recorder.url, found->offset, SyncMethod::waveform, found->score, found->clear});
        }
        if (candidates.empty()) continue;
        // The stable sort keeps recorder order among equal scores, so the earlier entry in
        // `sounds` wins a tie.
        std::stable_sort(candidates.begin(), candidates.end(),
                         [](const SyncMatch& a, const SyncMatch& b) { return a.score > b.score; });
        SyncMatch chosen = candidates.front();
        // Example: scores of 0.90 and 0.85 differ by 0.05, which is below 0.07, so the 0.90 winner
        // is kept but left unapproved.
        if (candidates.size() >= 2 && chosen.score - candidates[1].score < kRunnerUpMargin) chosen.approved = false;
        result.push_back(std::move(chosen));
    }
    // Settling runs once, after every clip has its match, because a clip can be outdone by one
    // that comes later.
    settleStretches(result, rolled);
    return result;
}

}  // namespace orvane::ProductionSync
