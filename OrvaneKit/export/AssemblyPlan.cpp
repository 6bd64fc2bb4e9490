/*
 * Turns a shoot into the ordered slots of the best-take sequence. Each take group with at least
 * one pooled clip becomes a slot: its hero is the group's stored hero or, failing that, its first
 * pooled member, and its other pooled members become alternates when stacking is on. Non-garbage
 * clips that no group used then follow as single slots, sorted by bin and then capture date. The
 * session is read through pointers, and the plan holds copies.
 */
#include "export/AssemblyPlan.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <unordered_set>

namespace orvane::NLEProjectExporter {

namespace {

// A date that is not a number sorts first instead of breaking the ordering.
double dateKey(const VideoClip& clip) noexcept {
    const double d = clip.captureDate.secondsSince2001;
    // With negative infinity, every NaN date ties with the others and sorts below every real date,
    // so the stable sort keeps their stored order.
    return std::isnan(d) ? -std::numeric_limits<double>::infinity() : d;
}

}  // namespace

AssemblyPlan buildAssemblyPlan(const ShootSession& session, const NLEExportOptions& options) {
    // The pool and the kept clips are looked at in place; only the plan holds copies.
    std::unordered_map<Uuid, const VideoClip*> byID;
    byID.reserve(session.clips.size());
    // The pool holds every non-garbage clip, plus garbage clips when the reject-bin option is on;
    // with a duplicate identifier, emplace keeps the first clip.
    for (const auto& clip : session.clips)
        if (options.includeGarbageInRejectBin || !clip.isGarbage()) byID.emplace(clip.id, &clip);

    AssemblyPlan plan;
    plan.slots.reserve(session.takeGroups.size() + session.clips.size());
    std::unordered_set<Uuid> used;
    used.reserve(session.clips.size());
    for (const auto& group : session.takeGroups) {
        const VideoClip* hero = nullptr;
        // If the stored hero is not in the pool, the loop below takes the first pooled member of
        // clipIDs instead.
        if (const auto it = byID.find(group.heroClipID); it != byID.end()) hero = it->second;
        for (std::size_t i = 0; !hero && i < group.clipIDs.size(); ++i)
            if (const auto it = byID.find(group.clipIDs[i]); it != byID.end()) hero = it->second;
        // A group with no pooled clip gives no slot.
        if (!hero) continue;
        used.insert(hero->id);
        TimelineSlot slot{.label = group.label, .hero = *hero, .alternates = {}};
        if (options.stackAlternatesOnUpperTracks) slot.alternates.reserve(group.clipIDs.size());
        for (const auto& id : group.clipIDs) {
            if (id == hero->id) continue;
            const auto it = byID.find(id);
            if (it == byID.end()) continue;
            // Members count as used even when alternates are not stacked, so they never come back
            // as loose slots.
            used.insert(id);
            if (options.stackAlternatesOnUpperTracks) slot.alternates.push_back(*it->second);
        }
        plan.slots.push_back(std::move(slot));
    }

    // Loose clips always leave out garbage, whatever the option, so a garbage clip reaches the
    // plan only through a take group.
    std::vector<const VideoClip*> loose;
    for (const auto& clip : session.clips)
        if (!clip.isGarbage() && !used.contains(clip.id)) loose.push_back(&clip);
    std::stable_sort(loose.begin(), loose.end(), [](const VideoClip* a, const VideoClip* b) {
        if (a->bin != b->bin) return a->bin < b->bin;
        return dateKey(*a) < dateKey(*b);
    });
    // A loose slot is labelled with its bin's raw value and has no alternates.
    for (const VideoClip* clip : loose)
        plan.slots.push_back(TimelineSlot{.label = std::string(rawValue(clip->bin)), .hero = *clip, .alternates = {}});
    return plan;
}

}  // namespace orvane::NLEProjectExporter
