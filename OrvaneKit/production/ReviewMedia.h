#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "model/ShotMoment.h"
#include "model/VideoClip.h"
#include "platform/core/Uuid.h"
#include "platform/media/Image.h"

// Small preview movies of clips, and the moments seen in them, for work without the camera media.
namespace orvane::ProductionMedia {

// What one look at a frame found.
struct FrameFindings {
    // Scene classifications with their confidence 0 to 1, best first.
    std::vector<std::pair<std::string, double>> scenes{};
    // One entry per face in detector order: its yaw in radians when known.
    std::vector<std::optional<double>> faceYaws{};
    // Lines of recognised text.
    std::vector<std::string> text{};
};

struct ReviewTools {
    // Writes the upright preview of `source` to `destination`; throws orvane::Error, or
    // orvane::Cancelled once `cancelled` answers true.
    std::function<void(const std::filesystem::path& source, const std::filesystem::path& destination,
                       const std::function<bool()>& cancelled)>
        transcode;
    // Looks at one decoded frame.
    std::function<FrameFindings(const media::Image& frame)> look;
};

// The media layer's H.264/AAC encoder and the picture-analysis stand-ins.
ReviewTools reviewTools();

// `<folder>/<UUID>.mp4`; the folder is "Review Media" in the support folder unless given.
std::filesystem::path previewURL(const Uuid& clip, const std::optional<std::filesystem::path>& directory = {});

// The clip's own viewing file when it exists, else its preview when that exists.
std::optional<std::filesystem::path> playback(const VideoClip& clip,
                                              const std::optional<std::filesystem::path>& directory = {});

// Sample instants of a preview: every max(duration ÷ 180, 2) seconds from 0.
std::vector<double> sampleTimes(double duration);

// Writes the clip's preview unless one exists (never replacing one that appears meanwhile), then
// returns the clip's stored moments, or the moments seen in the preview when it has none.
// Throws orvane::Error, or orvane::Cancelled once `cancelled` answers true.
std::vector<ShotMoment> prepare(const VideoClip& clip, const std::optional<std::filesystem::path>& directory = {},
                                const std::function<bool()>& cancelled = {}, const ReviewTools& tools = reviewTools());

}  // namespace orvane::ProductionMedia
