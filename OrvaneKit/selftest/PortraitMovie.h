#pragma once

#include "platform/vision/RgbImage.h"

#include <filesystem>

namespace orvane::selftest {

// A QuickTime movie of one still: H.264 (libx264), 512 × 512, the image scaled to fill the whole
// square (its aspect ratio is not kept), three frames at 0, 1 and 2 s, 3 s long, no sound and no
// timecode. Throws "Missing portrait frame." when the picture cannot be drawn (an empty image),
// otherwise the movie writer's error.
void writePortraitMovie(const vision::RgbImage& image, const std::filesystem::path& file);

}  // namespace orvane::selftest
