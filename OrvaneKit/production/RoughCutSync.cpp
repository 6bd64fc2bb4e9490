/*
 * Places second-camera clips on primary clips. Each pair tries three sources in order: an approved
 * recorder match, embedded timecode and a sound-envelope correlation. An offset is kept only when
 * the clips overlap. Timecode starts are read up front for every clip. Envelopes are read on first
 * need and cached per clip id, failures included. An orvane::Error from the media layer counts as
 * no answer.
 */
#include <cmath>
#include <map>

#include "analysis/VideoMetadataReader.h"
#include "platform/core/Error.h"
#include "production/RoughCut.h"
#include "soundalign/ProductionSync.h"

namespace orvane::RoughCut {

namespace {

// The file a clip's stored URL names; a URL of another scheme cannot be opened as media.
std::string mediaPath(const Url& url) {
    auto path = url.path();
    // The callers below catch this orvane::Error and treat it as no answer.
    if (!path) throw Error("Orvane.Media", 1, "Cannot open " + url.text + ".");
    return std::move(*path);
}

}  // namespace

Media mediaLayer() {
    return Media{
        .timecode = [](const Url& url) -> std::optional<std::pair<double, std::string>> {
            const auto found = VideoMetadataReader::embeddedTimecode(mediaPath(url));
            if (!found) return std::nullopt;
            return std::pair{found->startSeconds(), found->label()};
        },
        .envelope = [](const Url& url) { return ProductionSync::envelope(mediaPath(url), 0, std::nullopt); },
    };
}

std::map<Uuid, std::vector<Angle>> synchronized(const std::vector<VideoClip>& primary,
                                                const std::vector<VideoClip>& secondary, const ShootSession& shoot,
                                                const std::function<bool()>& cancelled, const Media& media) {
    std::vector<SyncMatch> matches;
    for (const auto& m : shoot.syncMatches.value_or(std::vector<SyncMatch>{}))
        if (m.approved) matches.push_back(m);

    std::map<Uuid, double> starts;
    for (const auto* list : {&primary, &secondary}) {
        for (const VideoClip& clip : *list) {
            try {
                if (const auto tc = media.timecode(clip.playbackURL())) starts[clip.id] = tc->first;
            } catch (const Error&) {
            }
        }
    }

    std::map<Uuid, std::vector<float>> envelopes;
    // References into a std::map stay valid across later insertions, so the primary envelope held
    // below survives adding the secondary's.
    auto envelopeOf = [&](const VideoClip& clip) -> const std::vector<float>& {
        auto found = envelopes.find(clip.id);
        if (found != envelopes.end()) return found->second;
        std::vector<float> curve;
        try {
            curve = media.envelope(clip.playbackURL());
        } catch (const Error&) {
            curve.clear();
        }
        return envelopes.emplace(clip.id, std::move(curve)).first->second;
    };
    // With a recorder given, only that recorder's match counts; otherwise the clip's first
    // approved match is taken.
    auto firstMatch = [&](const Uuid& id, const Url* recorder) -> const SyncMatch* {
        for (const auto& m : matches)
            if (m.clipID == id && (!recorder || m.recorder == *recorder)) return &m;
        return nullptr;
    };

    std::map<Uuid, std::vector<Angle>> angles;
    for (const VideoClip& p : primary) {
        for (const VideoClip& s : secondary) {
            if (s.id == p.id) continue;
            if (cancelled && cancelled()) throw Cancelled();
            std::optional<double> offset;
            if (const SyncMatch* pm = firstMatch(p.id, nullptr)) {
                // Both offsets lie on one recorder, so their difference places the secondary on
                // the primary: 12.0 − 5.0 gives 7.0 s.
                if (const SyncMatch* sm = firstMatch(s.id, &pm->recorder)) offset = sm->offset - pm->offset;
            }
            if (!offset) {
                const auto ps = starts.find(p.id);
                const auto ss = starts.find(s.id);
                if (ps != starts.end() && ss != starts.end()) {
                    const double t = ss->second - ps->second;
                    // A day either way covers midnight. A primary starting at 86390 s and a
                    // secondary at 10 s give t = −86380, and t + 86400 lands at 20 s. The first
                    // candidate that overlaps the primary wins.
                    for (const double c : {t, t + 86400, t - 86400}) {
                        if (c < p.duration && c + s.duration > 0) {
                            offset = c;
                            break;
                        }
                    }
                }
            }
            if (!offset) {
                const auto& sound = envelopeOf(p);
                const auto& camera = envelopeOf(s);
                if (const auto found = ProductionSync::correlation(camera, sound); found && found->clear)
                    offset = found->offset;
            }
            // Overlap is rechecked for every source, so a non-finite or missing offset from a
            // recorder or waveform match adds no angle.
            if (offset && std::isfinite(*offset) && *offset < p.duration && *offset + s.duration > 0)
                angles[p.id].push_back(Angle{s, *offset});
        }
    }
    return angles;
}

}  // namespace orvane::RoughCut
