/*
 * Builds the space-joined search text for one clip: the names of the named people on its face
 * tracks, its scene labels, its moment labels, its face-track person ids, then expression words.
 * Names are sorted and deduplicated by composed form, and ids by their text.
 */
#include "catalog/SearchTags.h"

#include <set>
#include <vector>

#include "platform/core/Unicode.h"

namespace orvane::PeopleBins {

std::string tags(const VideoClip& clip, const std::map<Uuid, std::string>& names) {
    std::vector<std::string> entries;
    const std::vector<FaceTrack> noTracks;
    const auto& tracks = clip.faceTracks ? *clip.faceTracks : noTracks;

    // Keyed by the composed form: names equal but for composition are one name, and byte order of
    // UTF-8 is code-point order.
    std::map<std::string, std::string> namesByComposed;
    for (const auto& track : tracks) {
        if (!track.person) continue;
        const auto named = names.find(*track.person);
        // emplace keeps the first spelling met when two names compose alike.
        if (named != names.end()) namesByComposed.emplace(Unicode::nfc(named->second), named->second);
    }
    for (const auto& [composed, name] : namesByComposed) entries.push_back(name);

    for (const auto& label : clip.visual.sceneLabels) entries.push_back(label);
    if (clip.shotMoments)
        for (const auto& moment : *clip.shotMoments)
            for (const auto& label : moment.labels) entries.push_back(label);

    // A person on several tracks adds one id; a named person appears both by name and by id.
    std::set<std::string> personIDs;
    for (const auto& track : tracks)
        if (track.person) personIDs.insert(track.person->text());
    entries.insert(entries.end(), personIDs.begin(), personIDs.end());

    if (clip.visual.faceFrameRatio > 0) {
        // With faces seen, a facialEnergyScore of 64 gives "face" and 65 gives the expressive
        // words.
        entries.emplace_back(clip.visual.facialEnergyScore >= 65 ? "expressive high facial energy" : "face");
        if (clip.visual.eyesOpenScore >= 75) entries.emplace_back("eyes open");
        if (clip.visual.eyeLineStabilityScore >= 75) entries.emplace_back("steady eye line");
    }

    std::string text;
    // No entries gives an empty string.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i > 0) text += ' ';
        text += entries[i];
    }
    return text;
}

}  // namespace orvane::PeopleBins
