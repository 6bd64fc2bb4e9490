#pragma once

#include "platform/media/Image.h"

// A slate picture made ready for text recognition: the board's lines turned upright and its rules
// taken out. Pure functions of the picture.
namespace orvane::SlateImage {

// The turn of the picture's strongest set of parallel lines (the board's writing and rules), in
// degrees counterclockwise, from -16 to 16; 0 when no turned set stands out from the upright one.
double skewDegrees(const media::Image& image);

// The picture turned clockwise by `degrees` about its centre, the same size; corners that come from
// outside are filled from the nearest edge.
media::Image turnedBack(const media::Image& image, double degrees);

// The picture with its long thin straight lines (the rules between a board's columns and rows,
// dark on light or light on dark) painted over with the board's colour beside them. Writing is left
// alone: a stroke is taken for a rule only when it is many times longer than it is thick.
media::Image withoutRules(const media::Image& image);

// The part of the picture from (x0, y0) to (x1, y1), pixels from the top left, scaled by `scale`
// (each new pixel the mean of the old ones under it). Bounds are clamped to the picture.
media::Image cropped(const media::Image& image, int x0, int y0, int x1, int y1, double scale);

}  // namespace orvane::SlateImage
