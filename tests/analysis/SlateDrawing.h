#pragma once

#include <cairo.h>

#include <string>
#include <vector>

#include "platform/media/Image.h"
#include "support/CairoImage.h"

namespace orvane::testing {

struct SlateText {
    std::string text;
    double x = 0;  // left edge of the text, pixels
    double baseline = 0;
    double size = 64;
};

// Black bold sans text on white, as RGBA; `bar` blacks out the top `bar` rows (the closed sticks).
inline media::Image drawSlate(int width, int height, const std::vector<SlateText>& texts, int bar = 0) {
    media::Image image = paintImage(width, height, [&](cairo_t* cr) {
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        cairo_set_source_rgb(cr, 0, 0, 0);
        if (bar > 0) {
            cairo_rectangle(cr, 0, 0, width, bar);
            cairo_fill(cr);
        }
        cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
        for (const auto& t : texts) {
            cairo_set_font_size(cr, t.size);
            cairo_move_to(cr, t.x, t.baseline);
            cairo_show_text(cr, t.text.c_str());
        }
    });
    return image;
}

}  // namespace orvane::testing
