#pragma once

#include "model/VideoClip.h"
#include "platform/media/PictureWithSound.h"

#include <cstddef>
#include <filesystem>
#include <memory>

namespace orvane::selftest {

// The media layer as the scratch camera movie writer uses it, one call per step that can fail. The
// standard one works on the platform's media layer; tests derive a stand-in that puts a fault into
// one step.
class ScratchMedia {
public:
    virtual ~ScratchMedia() = default;
    // Tracks of that kind in `source`; the platform's error when they cannot be loaded.
    virtual std::size_t trackCount(const std::filesystem::path& source, media::MediaKind kind);
    virtual bool addCompositionTrack(media::PassthroughComposition& composition, media::MediaKind kind);
    virtual void insertTimeRange(media::PassthroughComposition& composition, media::MediaKind kind,
                                 const std::filesystem::path& source, double start, double length);
    virtual std::unique_ptr<media::ExportSession> makeExportSession(const media::PassthroughComposition& composition,
                                                                    const std::filesystem::path& output);
};

// A camera movie that hears a scratch track: the hero take's picture from its start and the
// scratch WAV's sound from `trim` seconds, both 3.5 − `trim` seconds long, copied without
// re-encoding into a QuickTime movie at `file` with no timecode track. Returns a copy of the hero
// take with a new id that plays the new movie, lasting 3.5 − `trim` seconds. Throws "Missing scratch
// fixture media." when the hero take has no picture or the WAV no sound, "Cannot write scratch
// fixture." when no export can be made of them, the export's error or "Scratch fixture did not
// finish." when it fails, and the platform's error when a source cannot be read.
VideoClip writeScratchCameraMovie(const VideoClip& hero, const std::filesystem::path& scratchWave, double trim,
                                  const std::filesystem::path& file, ScratchMedia* mediaLayer = nullptr);

}  // namespace orvane::selftest
