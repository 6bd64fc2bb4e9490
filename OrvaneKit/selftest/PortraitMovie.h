#pragma once

#include "platform/vision/RgbImage.h"
#include "selftest/FixtureMovies.h"

#include <filesystem>

namespace orvane::selftest {

// A QuickTime movie of one still: H.264, 512 × 512, the image scaled to fill the whole square (its
// aspect ratio is not kept), three frames at 0, 1 and 2 s, 3 s long, no sound and no timecode.
// Throws "Missing portrait frame." when the picture cannot be drawn (an empty image) or the writer
// gives no frame, "Portrait encoder stalled." when it has no room for a frame for 5 s, otherwise
// the writer's error or the movie's own sentence when the writer gives none.
void writePortraitMovie(const vision::RgbImage& image, const std::filesystem::path& file, const FrameWriting& writing = {});

}  // namespace orvane::selftest
