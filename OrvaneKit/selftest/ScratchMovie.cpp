#include "selftest/ScratchMovie.h"

#include "platform/core/Error.h"
#include "platform/media/MediaInfo.h"
#include "platform/media/PictureWithSound.h"

namespace orvane::selftest {
namespace fs = std::filesystem;

VideoClip writeScratchCameraMovie(const VideoClip& hero, const fs::path& scratchWave, double trim, const fs::path& file) {
    constexpr double kLength = 3.5;
    const fs::path picture = hero.playbackURL().path().value_or("");
    if (media::probeMedia(picture).videoTracks.empty() || media::probeMedia(scratchWave).audioTracks.empty())
        throw Error::failure("Missing scratch fixture media.");
    media::copyPictureWithSound(picture, scratchWave, trim, kLength - trim, file);

    VideoClip clip = hero;
    clip.id = Uuid::random();
    clip.primaryCopyURL = Url::fileURL(file.string());
    clip.relinkedURL.reset();
    clip.duration = kLength - trim;
    return clip;
}

}  // namespace orvane::selftest
