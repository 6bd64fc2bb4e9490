#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "model/VideoTechnicalMetadata.h"
#include "platform/media/Image.h"

// Technical facts of media files: the clip probe, the start timecode of a timecode track, codec
// names and the JPEG writer of thumbnails. Every operation is stateless and may run on any thread.
namespace orvane::VideoMetadataReader {

// The timecode of a movie's first timecode track at the movie's time zero.
struct EmbeddedTimecode {
    std::int64_t frameNumber = 0;   // timecode frames at time zero, never negative
    double frameDuration = 0;       // seconds per timecode frame
    std::int64_t framesPerSecond = 0;  // frame quanta, 1 to 1000
    bool dropFrame = false;

    double startSeconds() const noexcept { return static_cast<double>(frameNumber) * frameDuration; }
    // "HH:MM:SS:FF", ";" before the frames when drop-frame; drop-frame counts renumbered at 30 and 60.
    std::string label() const;

    friend bool operator==(const EmbeddedTimecode&, const EmbeddedTimecode&) = default;
};

// Probes one media file; never fails: every fact that cannot be read keeps its default.
VideoTechnicalMetadata inspect(const std::filesystem::path& file, std::string_view cardName);

// The start timecode of the movie's first timecode track; nothing when it has none or no sample of it
// is usable. Throws orvane::Error when the file cannot be read as a movie.
std::optional<EmbeddedTimecode> embeddedTimecode(const std::filesystem::path& file);

// The name shown for a video codec's four-character code ('apco' gives "ProRes 422 Proxy").
std::string friendlyCodecName(std::uint32_t fourCC);

// Writes the picture as a JPEG, creating the folder first; false when it could not be written.
bool saveJPEG(const media::Image& image, const std::filesystem::path& file, double quality);

}  // namespace orvane::VideoMetadataReader
