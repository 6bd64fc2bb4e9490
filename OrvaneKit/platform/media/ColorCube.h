#pragma once

#include <cstdint>
#include <span>

#include "platform/media/Image.h"

namespace orvane::media {

// Filters an 8-bit picture through a 3D colour table by trilinear interpolation, in place, with no
// colour management: stored values go in, table values come out (clamped to 0…1, rounded).
// `rgba` holds dimension³ entries of red, green, blue, alpha floats, red index fastest; alpha is
// ignored and the picture keeps its own. Does nothing when the sizes do not agree.
void applyColorCube(Image& image, int dimension, std::span<const float> rgba);

}  // namespace orvane::media
