#pragma once

#include <string_view>

#include "platform/media/Image.h"

namespace orvane::label {

// Draws one line of text in bold sans with tabular digits, white on a black box whose lower-left
// corner sits `inset` pixels in from the picture's lower-left corner. `pixelSize` is the font's em
// size. The box is clipped to the picture. Thread-safe; each call lays the text out afresh.
void drawLabel(media::Image& picture, std::string_view text, double pixelSize, double inset);

}  // namespace orvane::label
