/*
 * Builds the whole rough cut of a shoot. Usable, speech-bearing clips on the primary camera become
 * dialogue, narrowed to grouped, interview or worded close-up clips when any qualify. Each take
 * group adds one clip, and the rest follow by capture date and file name. The second camera's
 * usable clips are synchronized against that order, the plan is assembled over all usable clips,
 * and each edit's clip is stamped with a start timecode looked up once per clip id.
 */
#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <unistd.h>

#include "platform/core/Error.h"
#include "production/RoughCut.h"

namespace orvane::RoughCut {

RoughPlan make(const ShootSession& shoot, const RoughSettings& settings, const NLEExportOptions& options,
               const std::function<bool()>& cancelled, const Media& media) {
    std::vector<VideoClip> usable;
    for (const auto& clip : shoot.clips)
        if (isUsable(clip)) usable.push_back(clip);
    const auto names = cameras(shoot);
    // An explicit primary wins; with no usable clips the primary is empty, no clip matches it and
    // the error below is thrown.
    const std::string primary = !settings.primary.empty() ? settings.primary : names.empty() ? std::string{} : names.front();

    std::set<Uuid> grouped;
    for (const auto& group : shoot.takeGroups) grouped.insert(group.clipIDs.begin(), group.clipIDs.end());

    std::vector<VideoClip> speech;
    for (const auto& clip : usable)
        if (cameraName(clip) == primary && bearsSpeech(clip)) speech.push_back(clip);
    std::vector<VideoClip> candidates;
    for (const auto& clip : speech)
        if (grouped.contains(clip.id) || clip.bin == ShotBin::interviews ||
            (clip.bin == ShotBin::closeUp && !clip.audio.words.empty()))
            candidates.push_back(clip);
    if (candidates.empty()) candidates = speech;

    std::set<Uuid> used;
    std::vector<VideoClip> order;
    for (const auto& group : shoot.takeGroups) {
        // The hero is tried first, so it stands for the group when it is a candidate, else the
        // first member that is one does. All found members are marked used, so the group's other
        // takes never join the cut.
        std::vector<Uuid> ids{group.heroClipID};
        ids.insert(ids.end(), group.clipIDs.begin(), group.clipIDs.end());
        std::vector<const VideoClip*> members;
        for (const auto& id : ids) {
            const auto found = std::find_if(candidates.begin(), candidates.end(), [&](const auto& c) { return c.id == id; });
            if (found != candidates.end()) members.push_back(&*found);
        }
        if (members.empty() || used.contains(members.front()->id)) continue;
        order.push_back(*members.front());
        for (const auto* m : members) used.insert(m->id);
    }
    std::vector<VideoClip> rest;
    for (const auto& clip : candidates)
        if (!used.contains(clip.id)) rest.push_back(clip);
    std::stable_sort(rest.begin(), rest.end(), [](const VideoClip& a, const VideoClip& b) {
        if (a.captureDate != b.captureDate) return a.captureDate < b.captureDate;
        return a.fileName < b.fileName;
    });
    order.insert(order.end(), rest.begin(), rest.end());
    if (order.empty()) throw Error("Orvane.Offload", 8, "Choose a primary camera with analyzed dialogue or interview footage.");

    std::string secondary = settings.secondary;
    if (secondary.empty())
        for (const auto& name : names)
            if (name != primary) {
                secondary = name;
                break;
            }
    std::vector<VideoClip> seconds;
    // A secondary that equals the primary, or no other ranked camera, leaves no second angles.
    if (!secondary.empty() && secondary != primary)
        for (const auto& clip : usable)
            if (cameraName(clip) == secondary) seconds.push_back(clip);

    const auto angles = synchronized(order, seconds, shoot, cancelled, media);
    RoughPlan plan = assemble(order, usable, angles, settings, options);

    std::map<Uuid, std::string> stamps;
    for (auto& edit : plan.edits) {
        auto found = stamps.find(edit.clip.id);
        if (found == stamps.end()) {
            std::string label = edit.clip.startTimecode;
            const auto path = edit.clip.playbackURL().path();
            // A readable playback file replaces the stored timecode with its embedded label. The
            // label is 00:00:00:00 when there is none or the lookup throws orvane::Error.
            if (path && ::access(path->c_str(), R_OK) == 0) {
                label = "00:00:00:00";
                try {
                    if (const auto tc = media.timecode(edit.clip.playbackURL())) label = tc->second;
                } catch (const Error&) {
                }
            }
            found = stamps.emplace(edit.clip.id, label).first;
        }
        edit.clip.startTimecode = found->second;
    }
    return plan;
}

}  // namespace orvane::RoughCut
