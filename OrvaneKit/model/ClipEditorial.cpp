#include "model/ClipEditorial.h"

namespace orvane {

std::string editorialName(const VideoClip& clip) { return clip.editorialName(); }

std::vector<DirectorNote> editorialNotes(const VideoClip& clip) {
    std::vector<DirectorNote> notes;
    forEachEditorialNote(clip, [&](const DirectorNote& note) { notes.push_back(note); });
    return notes;
}

}  // namespace orvane
