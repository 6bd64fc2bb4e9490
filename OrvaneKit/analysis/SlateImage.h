#pragma once

#include "platform/media/Image.h"

// A slate picture made ready for text recognition: the board's lines turned upright and its rules
// taken out. Pure functions of the picture.
namespace orvane::SlateImage {

// The picture in one grey channel with the lettering dark on white, whatever the colours of board
// and lettering: the colours are taken along the direction in which the picture's fine detail
// (writing, rules) differs most from its surroundings, so that white on red or black on yellow keeps
// the contrast that a luminance channel loses; light writing is turned dark; and each pixel is
// measured against the lightest of its neighbourhood, so that a small board in a room of other
// brightness comes out as white paper too.
media::Image lettering(const media::Image& image);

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

// A crop of the lettering (dark on white) made ready to be read alone: the ink that touches its
// edges or lies wholly above row `fromRow` or below row `toRow` (a rule's end, a neighbouring cell's
// writing caught in the margin) painted white, and a white border a quarter of its height wide
// around it. The recogniser drops a lone character that has such specks or the crop's edge close to
// it.
media::Image padded(const media::Image& crop, int fromRow = 0, int toRow = 1 << 30);

}  // namespace orvane::SlateImage
