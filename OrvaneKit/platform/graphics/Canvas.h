#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/graphics/Bitmap.h"

namespace orvane::Graphics {

struct Colour {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;
};

struct Point {
    double x = 0;
    double y = 0;
};

// A picture drawn in memory, starting opaque black. Coordinates are pixels with the origin at
// the bottom-left corner and y growing upwards; shapes are antialiased.
class Canvas {
public:
    Canvas(int width, int height);
    ~Canvas();
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    // False when the drawing surface could not be made; every call below then does nothing.
    bool valid() const noexcept;

    void fill(Colour colour);
    void fillRect(double x, double y, double width, double height, Colour colour);
    // The ellipse inscribed in the rectangle.
    void fillEllipse(double x, double y, double width, double height, Colour colour);
    // A closed polygon, filled by the non-zero winding rule.
    void fillPolygon(const std::vector<Point>& corners, Colour colour);
    // A linear gradient from `from` to `to`, painted only between the lines through its end
    // points (not extended beyond them).
    void fillLinearGradient(Point from, Colour fromColour, Point to, Colour toColour);
    // Straight lines stroked as one path.
    void strokeLines(const std::vector<std::pair<Point, Point>>& lines, Colour colour, double lineWidth);

    // One line of text in DejaVu Sans (bold when asked) `pixelSize` high, its baseline starting
    // at `origin`.
    void drawText(const std::string& text, Point origin, double pixelSize, bool bold, Colour colour);
    // The pixels as they stand; empty when the canvas is not valid.
    Bitmap bitmap() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace orvane::Graphics
