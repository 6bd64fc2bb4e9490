/*
 * Builds a short scratch camera movie from two sources: video from the hero take and audio from a
 * scratch WAV. The writer adds both sources to a passthrough composition and exports it. Every
 * media step goes through a ScratchMedia layer whose default methods forward straight to the
 * platform media functions, so a caller can pass its own layer to change one step. The loop
 * handles video first and then audio. Next it makes an export session from the finished
 * composition, and last it returns a copy of the hero clip that refers to the new file.
 */
#include "selftest/ScratchMovie.h"

#include "platform/core/Error.h"
#include "platform/media/MediaInfo.h"

#include <tuple>
#include <utility>

namespace orvane::selftest {
namespace fs = std::filesystem;

std::size_t ScratchMedia::trackCount(const fs::path& source, media::MediaKind kind) {
    const media::MediaInfo info = media::probeMedia(source);
    return kind == media::MediaKind::video ? info.videoTracks.size() : info.audioTracks.size();
}

bool ScratchMedia::addCompositionTrack(media::PassthroughComposition& composition, media::MediaKind kind) {
    return composition.addTrack(kind);
}

void ScratchMedia::insertTimeRange(media::PassthroughComposition& composition, media::MediaKind kind, const fs::path& source,
                                   double start, double length) {
    composition.insertTimeRange(kind, source, start, length);
}

std::unique_ptr<media::ExportSession> ScratchMedia::makeExportSession(const media::PassthroughComposition& composition,
                                                                      const fs::path& output) {
    return media::makePassthroughExportSession(composition, output);
}

VideoClip writeScratchCameraMovie(const VideoClip& hero, const fs::path& scratchWave, double trim, const fs::path& file,
                                  ScratchMedia* mediaLayer) {
    constexpr double kLength = 3.5;
    ScratchMedia standard;
    // A null mediaLayer falls back to the local default layer, which lives until the function
    // returns.
    ScratchMedia& layer = mediaLayer ? *mediaLayer : standard;

    media::PassthroughComposition composition;
    const fs::path picture = hero.playbackURL().path().value_or("");
    // Video starts at 0 and audio at `trim`, but both ranges last kLength − trim: with trim 0.5,
    // each track covers 3.0 seconds and they end together.
    for (const auto& [kind, source, start] : {std::tuple{media::MediaKind::video, picture, 0.0},
                                             std::tuple{media::MediaKind::audio, scratchWave, trim}}) {
        // The track count is checked first, so a source lacking that kind fails with the fixture
        // sentence, and short-circuiting means no track is added for it.
        if (layer.trackCount(source, kind) == 0 || !layer.addCompositionTrack(composition, kind))
            throw Error::failure("Missing scratch fixture media.");
        layer.insertTimeRange(composition, kind, source, start, kLength - trim);
    }
    const auto session = layer.makeExportSession(composition, file);
    if (!session) throw Error::failure("Cannot write scratch fixture.");
    session->exportMovie();
    // The session's own error is thrown when it reports one; otherwise the generic sentence is
    // used.
    if (session->status() != media::WriterStatus::completed)
        throw session->error().value_or(Error::failure("Scratch fixture did not finish."));

    VideoClip clip = hero;
    clip.id = Uuid::random();
    clip.primaryCopyURL = Url::fileURL(file.string());
    // The copy keeps the hero's other fields but drops any relink and gets a fresh id, so it
    // points only at the new file.
    clip.relinkedURL.reset();
    clip.duration = kLength - trim;
    return clip;
}

}  // namespace orvane::selftest
