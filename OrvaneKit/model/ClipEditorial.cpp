#include "model/ClipEditorial.h"

namespace orvane {

std::string editorialName(const VideoClip& clip) {
    std::string name = clip.fileName;
    if (!clip.slate) return name;
    const auto add = [&](const char* label, const std::string& value) {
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
    std::vector<DirectorNote> notes = clip.directorNotes.value_or(std::vector<DirectorNote>{});
    if (clip.slate && clip.slate->clap) {
        // Not stored, so it needs no identity of its own; a fixed one keeps output deterministic.
        notes.push_back(DirectorNote{.id = Uuid{}, .second = *clip.slate->clap,
                                     .text = "Slate clap \xC2\xB7 " + editorialName(clip), .circled = false});
    }
    return notes;
}

}  // namespace orvane
