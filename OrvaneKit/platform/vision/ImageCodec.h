#pragma once

#include <filesystem>
#include <optional>

#include "platform/core/Base64.h"
#include "platform/vision/RgbImage.h"

namespace orvane::vision {

// JPEG at a quality between 0 and 1 (0.72 and 0.84 are the product's two settings); nothing when the
// image is empty or the encoder refuses it.
std::optional<Bytes> encodeJpeg(const RgbImage& image, double quality);

// Writes a JPEG through a hidden staging file in the same folder, then renames it into place.
// False when encoding or writing fails; no staging file is left behind.
bool writeJpeg(const RgbImage& image, const std::filesystem::path& path, double quality);

std::optional<RgbImage> decodeJpeg(const Bytes& jpeg);

// A PNG or JPEG file as RGB (alpha is composed over black); nothing when it cannot be read.
std::optional<RgbImage> readImageFile(const std::filesystem::path& path);

}  // namespace orvane::vision
