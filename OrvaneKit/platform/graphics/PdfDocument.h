#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/graphics/Bitmap.h"

namespace orvane::Graphics {

struct Rgb {
    double red = 0;
    double green = 0;
    double blue = 0;
};

enum class Typeface { regular, bold, monospaced };

// A PDF drawn in memory, page after page. Coordinates are PDF points with the origin at the
// bottom-left corner and y growing upwards. Text is one line of plain text (never markup) in the
// system font (DejaVu Sans, or DejaVu Sans Mono), placed by its baseline origin.
class PdfDocument {
public:
    PdfDocument(double width, double height);
    ~PdfDocument();
    PdfDocument(const PdfDocument&) = delete;
    PdfDocument& operator=(const PdfDocument&) = delete;

    // False when the drawing surface could not be made; every call below then does nothing.
    bool valid() const noexcept;

    void fillRect(double x, double y, double width, double height, Rgb colour);
    void drawText(double x, double baseline, std::string_view text, Typeface face, double size, Rgb colour);
    // The same line cut short with an ellipsis when it is wider than `maxWidth`.
    void drawText(double x, double baseline, std::string_view text, Typeface face, double size, Rgb colour,
                  double maxWidth);
    // The text broken into lines no wider than `width`, between words where it can, inside a word
    // only where one word alone is wider. Nothing is drawn.
    std::vector<std::string> wrapLines(std::string_view text, Typeface face, double size, double width);
    // How wide the text is on one line.
    double textWidth(std::string_view text, Typeface face, double size);
    // The whole bitmap scaled into the rectangle, aspect ratio not kept.
    void drawBitmap(const Bitmap& bitmap, double x, double y, double width, double height);
    void endPage();

    // Ends the document and returns its bytes; nothing when drawing failed anywhere.
    std::optional<std::string> finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace orvane::Graphics
