#pragma once

#include <string>
#include <vector>

#include "model/DirectorNote.h"
#include "model/VideoClip.h"

namespace orvane {

// The name under which a clip is shown in every project, page and report: the file name, followed
// by the slate's scene, take and roll when it has a slate.
std::string editorialName(const VideoClip& clip);

// The clip's director notes, then a note at the slate's clap when one was heard.
std::vector<DirectorNote> editorialNotes(const VideoClip& clip);

// The same notes handed to `visit` one by one, without copying them.
template <class Visit>
void forEachEditorialNote(const VideoClip& clip, Visit&& visit) {
    if (clip.directorNotes)
        for (const auto& note : *clip.directorNotes) visit(note);
    if (clip.slate && clip.slate->clap)
        visit(DirectorNote{.id = Uuid::random(), .second = *clip.slate->clap,
                           .text = "Slate clap \xC2\xB7 " + editorialName(clip), .circled = false});
}

}  // namespace orvane
