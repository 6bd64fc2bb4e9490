/*
 * Builds a clip's display name from its file name and slate texts, and collects the notes that
 * `forEachEditorialNote` yields, including a generated slate-clap note.
 */
#include "model/ClipEditorial.h"

namespace orvane {

std::string editorialName(const VideoClip& clip) {
    std::string name = clip.fileName;
    if (!clip.slate) return name;
    const auto add = [&](const char* label, const std::string& value) {
        // Empty slate texts add nothing, so a slate with no text leaves the bare file name.
        if (value.empty()) return;
        name += " \xC2\xB7 ";
        name += label;
        name += value;
    };
    add("Scene ", clip.slate->scene);
    add("Take ", clip.slate->take);
    add("Roll ", clip.slate->roll);
    return name;
}

std::vector<DirectorNote> editorialNotes(const VideoClip& clip) {
    std::vector<DirectorNote> notes;
    forEachEditorialNote(clip, [&](const DirectorNote& note) { notes.push_back(note); });
    return notes;
}

}  // namespace orvane
