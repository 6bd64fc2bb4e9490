#pragma once

#include <filesystem>

#include "platform/media/Image.h"

namespace orvane::media {

// Encodes the picture as a baseline JPEG at `quality` (0 worst to 1 best) and writes it in place of
// any file at `path`, through a staging file. The folder must exist. Throws orvane::Error
// (Orvane.Media cannotWrite, or the file system's error).
void writeJPEG(const Image& image, const std::filesystem::path& path, double quality);

}  // namespace orvane::media
