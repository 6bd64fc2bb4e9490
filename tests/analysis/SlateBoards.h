#pragma once

#include <cairo.h>
#include <pango/pangocairo.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

#include "platform/media/Image.h"
#include "support/CairoImage.h"

// Slate boards as a camera sees them: drawn with Cairo and Pango over a dim set, in the layouts
// found on real boards.
namespace orvane::testing {

enum class BoardStyle {
    ruledGrid,       // ruled cells: ROLL | SCENE | TAKE labels over their values
    wideColumns,     // the same columns without rules, far apart
    inlineText,      // "SCENE 14 TAKE 2" written on one line
    whiteOnBlack,    // a black board with white rules and writing
    thirdOfFrame,    // a ruled board a third of the frame, slightly turned
};

struct Board {
    BoardStyle style;
    std::string roll;
    std::string scene;
    std::string take;
};

namespace boards {

inline void text(cairo_t* cr, const std::string& s, double x, double y, double px, bool centred = false) {
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* font = pango_font_description_from_string("DejaVu Sans Bold");
    pango_font_description_set_absolute_size(font, px * PANGO_SCALE);
    pango_layout_set_font_description(layout, font);
    pango_layout_set_text(layout, s.c_str(), -1);
    int w = 0, h = 0;
    pango_layout_get_pixel_size(layout, &w, &h);
    cairo_move_to(cr, centred ? x - w / 2.0 : x, y);
    pango_cairo_show_layout(cr, layout);
    pango_font_description_free(font);
    g_object_unref(layout);
}

// The sticks: a band of diagonal stripes across the board's top.
inline void sticks(cairo_t* cr, double w, double h, bool dark) {
    cairo_save(cr);
    cairo_rectangle(cr, 0, 0, w, h);
    cairo_clip(cr);
    cairo_set_source_rgb(cr, dark ? 0.95 : 0.05, dark ? 0.95 : 0.05, dark ? 0.95 : 0.05);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, dark ? 0.1 : 0.97, dark ? 0.1 : 0.97, dark ? 0.1 : 0.97);
    for (double x = -h; x < w + h; x += 2 * h) {
        cairo_move_to(cr, x, h);
        cairo_line_to(cr, x + h, 0);
        cairo_line_to(cr, x + 2 * h, 0);
        cairo_line_to(cr, x + h, h);
        cairo_close_path(cr);
    }
    cairo_fill(cr);
    cairo_restore(cr);
}

// The board at the origin, w × h units.
inline void board(cairo_t* cr, const Board& b, double w, double h) {
    const bool dark = b.style == BoardStyle::whiteOnBlack;
    const double ink = dark ? 0.96 : 0.06;
    cairo_set_source_rgb(cr, dark ? 0.07 : 0.96, dark ? 0.07 : 0.96, dark ? 0.07 : 0.95);
    cairo_rectangle(cr, 0, 0, w, h);
    cairo_fill(cr);
    const double stickHeight = h * 0.13;
    sticks(cr, w, stickHeight, dark);
    cairo_set_source_rgb(cr, ink, ink, ink);
    const double top = stickHeight + h * 0.04;
    const double unit = h / 100;  // font sizes in hundredths of the board height

    text(cr, "PROD.", w * 0.04, top, 4 * unit);
    text(cr, "NIGHT FERRY", w * 0.2, top - unit, 7 * unit);
    const double rowTop = top + 11 * unit;
    const double rowBottom = rowTop + 40 * unit;
    const double column = w / 3;
    const std::string labels[3] = {"ROLL", "SCENE", "TAKE"};
    const std::string values[3] = {b.roll, b.scene, b.take};
    if (b.style == BoardStyle::inlineText) {
        text(cr, "ROLL " + b.roll, w * 0.06, rowTop + 2 * unit, 13 * unit);
        text(cr, "SCENE " + b.scene + " TAKE " + b.take, w * 0.06, rowTop + 20 * unit, 13 * unit);
    } else {
        const bool ruled = b.style != BoardStyle::wideColumns;
        for (int i = 0; i < 3; ++i) {
            const double mid = column * (i + 0.5);
            text(cr, labels[i], mid, rowTop + 3 * unit, 5 * unit, true);
            text(cr, values[i], mid, rowTop + 11 * unit, 16 * unit, true);
        }
        if (ruled) {
            cairo_set_line_width(cr, 0.6 * unit);
            cairo_move_to(cr, 0, rowTop);
            cairo_line_to(cr, w, rowTop);
            cairo_move_to(cr, 0, rowBottom);
            cairo_line_to(cr, w, rowBottom);
            for (int i = 1; i < 3; ++i) {
                cairo_move_to(cr, column * i, rowTop);
                cairo_line_to(cr, column * i, rowBottom);
            }
            cairo_stroke(cr);
        }
    }
    const double lower = rowBottom + 5 * unit;
    text(cr, "DIRECTOR", w * 0.04, lower, 4 * unit);
    text(cr, "J. MARLOW", w * 0.2, lower - unit, 7 * unit);
    text(cr, "CAMERA", w * 0.04, lower + 14 * unit, 4 * unit);
    text(cr, "B. OKAFOR", w * 0.2, lower + 13 * unit, 7 * unit);
    text(cr, "DATE", w * 0.6, lower + 14 * unit, 4 * unit);
    text(cr, "12/03/26", w * 0.7, lower + 13 * unit, 7 * unit);
}

// A dim room: a vertical gradient with a darker doorway.
inline void set(cairo_t* cr, int width, int height) {
    cairo_pattern_t* wall = cairo_pattern_create_linear(0, 0, 0, height);
    cairo_pattern_add_color_stop_rgb(wall, 0, 0.16, 0.17, 0.2);
    cairo_pattern_add_color_stop_rgb(wall, 1, 0.32, 0.28, 0.24);
    cairo_set_source(cr, wall);
    cairo_paint(cr);
    cairo_pattern_destroy(wall);
    cairo_set_source_rgb(cr, 0.08, 0.07, 0.07);
    cairo_rectangle(cr, width * 0.08, height * 0.25, width * 0.14, height * 0.75);
    cairo_fill(cr);
}

}  // namespace boards

// The set alone, as RGBA.
inline media::Image drawSet(int width, int height) {
    return paintImage(width, height, [&](cairo_t* cr) { boards::set(cr, width, height); });
}

// The board held up in front of the set, as RGBA: most of the frame, or a third of it and turned
// by three degrees.
inline media::Image drawBoard(const Board& b, int width, int height) {
    return paintImage(width, height, [&](cairo_t* cr) {
        boards::set(cr, width, height);
        const bool small = b.style == BoardStyle::thirdOfFrame;
        const double bh = height * (small ? 0.56 : 0.9);
        const double bw = bh * 1.65;
        cairo_translate(cr, (width - bw) / 2, (height - bh) / 2);
        if (small) {
            cairo_translate(cr, bw / 2, bh / 2);
            cairo_rotate(cr, -3 * std::numbers::pi / 180);
            cairo_translate(cr, -bw / 2, -bh / 2);
        }
        boards::board(cr, b, bw, bh);
    });
}

}  // namespace orvane::testing
