/*
 * Paints synthetic slate boards as RGBA images through paintImage. Each Slate names a Layout, its
 * roll, scene and take, and optional overrides for turn and size. all() and heldOut() give two
 * fixed sets of slates, and name() and turn() describe any of them. drawSlate paints the room,
 * rotates about the frame centre by turn(s) and then calls the routine for the layout. Every
 * routine in draw paints a board at the origin in w by h units, with u = h/100 as the unit for
 * positions and font sizes.
 */
#pragma once

#include <cairo.h>
#include <pango/pangocairo.h>

#include <cmath>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "platform/media/Image.h"
#include "support/CairoImage.h"

// More slate boards, in layouts the boards of SlateBoards.h leave out: rules between labels and
// values, labels below or beside their values, slanted dividers, boards turned by up to 15°.
namespace orvane::testing::layouts {

// Every switch over Layout in drawSlate, name and turn lists all ten values, so a new value must
// be added to each of them.
enum class Layout {
    ruledRowsBeside,      // a ruled table: each row a label, a rule, then its value
    blackLabelsBelow,     // white on black, big values over small labels, ruled columns
    turned12,             // a ruled board, labels over values, turned 12° to the left
    coloursTurned15,      // "SCENE: 64" lines on a bright board, turned 15° to the right
    slantedDividers,      // values parted by slanted strokes that look like "/"
    blackStackedBeside,   // white on black: ROLL, SCENE, TAKE stacked, each value beside its label
    fourColumns,          // ROLL | SCENE | TAKE | CAM, striped bands above and below
    smallSerifTurned,     // a serif board a third of the frame, turned 8° to the right
    blueLabelsBelowTurned,// yellow on blue, labels under values, turned 6° to the left
    condensedRowsTurned,  // a ruled table of label | value rows, condensed, turned 10° to the right
};

// degrees and scale, when set, take the place of turn's per-layout angle and drawSlate's
// per-layout height fraction.
struct Slate {
    Layout layout;
    std::string roll;
    std::string scene;
    std::string take;
    // The board's turn, counterclockwise, and its height over the frame's, when not the layout's own.
    std::optional<double> degrees{};
    std::optional<double> scale{};
};

// Each layout once, with its own values.
inline const std::vector<Slate>& all() {
    // Built on the first call and returned by reference on every later call; the order follows the
    // enum.
    static const std::vector<Slate> slates = {
        {Layout::ruledRowsBeside, "B014", "42", "7"},
        {Layout::blackLabelsBelow, "A021", "118", "3"},
        {Layout::turned12, "C003", "9C", "12"},
        {Layout::coloursTurned15, "D102", "64", "2"},
        {Layout::slantedDividers, "A007", "23", "4"},
        {Layout::blackStackedBeside, "E011", "57B", "6"},
        {Layout::fourColumns, "A112", "31", "10"},
        {Layout::smallSerifTurned, "B009", "15", "1"},
        {Layout::blueLabelsBelowTurned, "F204", "76A", "9"},
        {Layout::condensedRowsTurned, "G015", "103", "8"},
    };
    return slates;
}

// The same layouts with other values, turns and sizes: held out from the tuning of the reader.
inline const std::vector<Slate>& heldOut() {
    // Some entries reverse a layout's own turn: turned12 normally turns 12° but is drawn at -13°
    // here, and blueLabelsBelowTurned moves from 6° to -9°.
    static const std::vector<Slate> slates = {
        {Layout::ruledRowsBeside, "C021", "7", "3", 4.0, std::nullopt},
        {Layout::blackLabelsBelow, "B102", "44A", "12", std::nullopt, std::nullopt},
        {Layout::turned12, "A030", "86", "5", -13.0, std::nullopt},
        {Layout::coloursTurned15, "E204", "19", "7", 14.0, std::nullopt},
        {Layout::slantedDividers, "D055", "130", "2", std::nullopt, 0.6},
        {Layout::blackStackedBeside, "A004", "8", "11", std::nullopt, std::nullopt},
        {Layout::fourColumns, "B230", "62", "4", std::nullopt, std::nullopt},
        {Layout::smallSerifTurned, "C117", "27B", "6", 11.0, 0.45},
        {Layout::blueLabelsBelowTurned, "G008", "35", "14", -9.0, std::nullopt},
        {Layout::condensedRowsTurned, "A118", "91C", "1", 15.0, std::nullopt},
    };
    return slates;
}

// These labels are for naming a case in messages, and several differ from the enum names, for
// example turned12 reads "ruled columns, labels above".
inline const char* name(Layout l) {
    switch (l) {
    case Layout::ruledRowsBeside: return "ruled rows, label | value";
    case Layout::blackLabelsBelow: return "white on black, labels below";
    case Layout::turned12: return "ruled columns, labels above";
    case Layout::coloursTurned15: return "label: value lines on yellow";
    case Layout::slantedDividers: return "slanted dividers";
    case Layout::blackStackedBeside: return "white on black, stacked labels beside";
    case Layout::fourColumns: return "four ruled columns, striped bands";
    case Layout::smallSerifTurned: return "small serif board";
    case Layout::blueLabelsBelowTurned: return "yellow on blue, labels below";
    case Layout::condensedRowsTurned: return "condensed ruled rows";
    }
    // Reached only by a value outside the enum, since the switch covers every layout.
    return "";
}

// The board's turn in degrees, counterclockwise.
inline double turn(const Slate& s) {
    // An explicit angle always wins, even 0, because the optional is tested for presence and not
    // for a non-zero value.
    if (s.degrees) return *s.degrees;
    switch (s.layout) {
    case Layout::turned12: return 12;
    // A negative angle is a clockwise turn, matching "to the right" in the enum's comment.
    case Layout::coloursTurned15: return -15;
    case Layout::smallSerifTurned: return -8;
    case Layout::blueLabelsBelowTurned: return 6;
    case Layout::condensedRowsTurned: return -10;
    case Layout::ruledRowsBeside:
    case Layout::blackLabelsBelow:
    case Layout::slantedDividers:
    case Layout::blackStackedBeside:
    case Layout::fourColumns: return 0;
    }
    // Reached only by a value outside the enum.
    return 0;
}

namespace draw {

struct Rgb {
    double r, g, b;
};

inline void colour(cairo_t* cr, Rgb c) { cairo_set_source_rgb(cr, c.r, c.g, c.b); }

// Text of `px` pixels in `font`, its top left at (x, y), or centred on x when `align` is 0.5; smaller
// when it would be wider than `fit`.
inline void text(cairo_t* cr, const std::string& s, double x, double y, double px, const char* font = "DejaVu Sans Bold",
                 double align = 0, double fit = 0) {
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* desc = pango_font_description_from_string(font);
    pango_font_description_set_absolute_size(desc, px * PANGO_SCALE);
    pango_layout_set_font_description(layout, desc);
    pango_layout_set_text(layout, s.c_str(), -1);
    int w = 0, h = 0;
    pango_layout_get_pixel_size(layout, &w, &h);
    // Shrinks the text only when a limit is given and the measured width exceeds it; a fit of 0
    // never shrinks.
    if (fit > 0 && w > fit) {
        // The font scales by fit over width: at 18 px, a width of 200 and a fit of 160, the font
        // becomes 14.4 px.
        const double smaller = px * fit / w;
        pango_font_description_set_absolute_size(desc, smaller * PANGO_SCALE);
        pango_layout_set_font_description(layout, desc);
        pango_layout_get_pixel_size(layout, &w, &h);
        // Moves the smaller text down by half the lost size (1.8 px in that example), so it stays
        // centred on the line the full size would have filled.
        y += (px - smaller) / 2;
    }
    // Alignment uses the width after any shrinking, so an align of 0.5 centres the shrunk text on
    // x.
    cairo_move_to(cr, x - align * w, y);
    pango_cairo_show_layout(cr, layout);
    pango_font_description_free(desc);
    g_object_unref(layout);
}

inline void line(cairo_t* cr, double x0, double y0, double x1, double y1, double width) {
    cairo_set_line_width(cr, width);
    cairo_move_to(cr, x0, y0);
    cairo_line_to(cr, x1, y1);
    cairo_stroke(cr);
}

// Diagonal stripes of two colours over a band.
inline void stripes(cairo_t* cr, double x, double y, double w, double h, Rgb a, Rgb b, double slope = 1) {
    // Saving first lets the clip be dropped afterwards; restore also brings back the source colour
    // from before the call, which is why callers set their ink again afterwards.
    cairo_save(cr);
    cairo_rectangle(cr, x, y, w, h);
    cairo_clip(cr);
    colour(cr, a);
    cairo_paint(cr);
    colour(cr, b);
    // Stripes repeat every 2h and start 2h before the band, so the leaning shapes also cover its
    // left edge.
    for (double s = x - 2 * h; s < x + w + 2 * h; s += 2 * h) {
        cairo_move_to(cr, s, y + h);
        cairo_line_to(cr, s + h * slope, y);
        // Each shape is h wide at top and bottom, so the two colours alternate in equal widths; a
        // slope of -1 leans them the other way.
        cairo_line_to(cr, s + h * slope + h, y);
        cairo_line_to(cr, s + h, y + h);
        cairo_close_path(cr);
    }
    cairo_fill(cr);
    cairo_restore(cr);
}

// A room behind the board: a lit wall, a shelf and a window frame.
inline void room(cairo_t* cr, int width, int height, Rgb top, Rgb bottom) {
    // The gradient runs corner to corner, from top at the top left to bottom at the bottom right.
    cairo_pattern_t* wall = cairo_pattern_create_linear(0, 0, width, height);
    cairo_pattern_add_color_stop_rgb(wall, 0, top.r, top.g, top.b);
    cairo_pattern_add_color_stop_rgb(wall, 1, bottom.r, bottom.g, bottom.b);
    cairo_set_source(cr, wall);
    cairo_paint(cr);
    cairo_pattern_destroy(wall);
    // The window frame is the top colour at 60% brightness, on the right side of the frame.
    cairo_set_source_rgb(cr, top.r * 0.6, top.g * 0.6, top.b * 0.6);
    cairo_rectangle(cr, width * 0.78, height * 0.1, width * 0.18, height * 0.5);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 0.55, 0.5, 0.42);
    // A shelf 3% of the height deep, starting at 82% of the height.
    cairo_rectangle(cr, 0, height * 0.82, width, height * 0.03);
    cairo_fill(cr);
}

// The parts of the boards below, in board units: w × h, origin at the top left.

inline void ruledRows(cairo_t* cr, const Slate& s, double w, double h, const char* font, bool condensed) {
    const Rgb ink{0.05, 0.05, 0.08};
    colour(cr, {0.95, 0.95, 0.93});
    cairo_rectangle(cr, 0, 0, w, h);
    cairo_fill(cr);
    stripes(cr, 0, 0, w, h * 0.12, ink, {0.95, 0.95, 0.93});
    colour(cr, ink);
    const double u = h / 100;
    text(cr, "PRODUCTION  SALT MARSH", w * 0.05, 15 * u, 6 * u, font);
    // Three rows of 17u from 25u end the table at 76u, and the label column ends at 40% of the
    // width, or at 36% when condensed.
    const double top = 25 * u, row = 17 * u, split = w * (condensed ? 0.36 : 0.4);
    const std::string labels[3] = {"ROLL", "SCENE", "TAKE"};
    const std::string values[3] = {s.roll, s.scene, s.take};
    for (int i = 0; i < 3; ++i) {
        const double y = top + i * row;
        text(cr, labels[i], w * 0.06, y + 4.5 * u, 8 * u, font);
        // Values are set 3u higher than labels because they are 12u tall against the labels' 8u,
        // which puts both near the middle of the row.
        text(cr, values[i], split + w * 0.05, y + 1.5 * u, 12 * u, font);
    }
    // The bounds include 3, so four rules close the three rows top and bottom.
    for (int i = 0; i <= 3; ++i) line(cr, w * 0.03, top + i * row, w * 0.97, top + i * row, 0.8 * u);
    line(cr, split, top, split, top + 3 * row, 0.8 * u);
    text(cr, "DIRECTOR  H. VOSS", w * 0.05, top + 3 * row + 5 * u, 6 * u, font);
    text(cr, "CAMERA  P. LINDQVIST", w * 0.05, top + 3 * row + 14 * u, 6 * u, font);
}

// Columns of big values with small labels under them; the board's colours are given.
inline void labelsBelow(cairo_t* cr, const Slate& s, double w, double h, Rgb paper, Rgb ink, const char* font) {
    colour(cr, paper);
    cairo_rectangle(cr, 0, 0, w, h);
    cairo_fill(cr);
    stripes(cr, 0, 0, w, h * 0.13, ink, paper);
    colour(cr, ink);
    const double u = h / 100;
    text(cr, "PROD.  LONG WINTER", w * 0.05, 17 * u, 6 * u, font);
    // Values sit in the 42u between the rules at 28u and 70u, with their labels 24u below the
    // values.
    const double top = 28 * u, bottom = 70 * u, column = w / 3;
    const std::string labels[3] = {"ROLL", "SCENE", "TAKE"};
    const std::string values[3] = {s.roll, s.scene, s.take};
    for (int i = 0; i < 3; ++i) {
        const double mid = column * (i + 0.5);
        // Values are limited to 80% of a column, so long entries such as scene 44A shrink instead
        // of crossing the rules.
        text(cr, values[i], mid, top + 6 * u, 18 * u, font, 0.5, 0.8 * column);
        text(cr, labels[i], mid, top + 30 * u, 6 * u, font, 0.5);
    }
    line(cr, 0, top, w, top, 0.7 * u);
    line(cr, 0, bottom, w, bottom, 0.7 * u);
    for (int i = 1; i < 3; ++i) line(cr, column * i, top, column * i, bottom, 0.7 * u);
    text(cr, "DIR.  M. ABARA", w * 0.05, bottom + 6 * u, 6 * u, font);
    text(cr, "DATE  04/09/26", w * 0.55, bottom + 6 * u, 6 * u, font);
    text(cr, "DAY / NIGHT   INT / EXT", w * 0.05, bottom + 17 * u, 5 * u, font);
}

// Labels over values in ruled columns.
inline void labelsAbove(cairo_t* cr, const std::vector<std::pair<std::string, std::string>>& cells, double w, double h,
                        Rgb paper, Rgb ink, const char* font, bool bottomBand) {
    colour(cr, paper);
    cairo_rectangle(cr, 0, 0, w, h);
    cairo_fill(cr);
    stripes(cr, 0, 0, w, h * 0.12, ink, paper);
    // A second band at the bottom uses the opposite lean.
    if (bottomBand) stripes(cr, 0, h * 0.9, w, h * 0.1, ink, paper, -1);
    colour(cr, ink);
    const double u = h / 100;
    text(cr, "ORCHARD ROAD", w * 0.05, 15 * u, 7 * u, font);
    // The column width divides by the cell count, and the callers pass three or four cells.
    const double top = 27 * u, bottom = 64 * u, column = w / static_cast<double>(cells.size());
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const double mid = column * (static_cast<double>(i) + 0.5);
        text(cr, cells[i].first, mid, top + 3 * u, 6 * u, font, 0.5);
        text(cr, cells[i].second, mid, top + 13 * u, 17 * u, font, 0.5, 0.8 * column);
    }
    line(cr, 0, top, w, top, 0.7 * u);
    line(cr, 0, bottom, w, bottom, 0.7 * u);
    for (std::size_t i = 1; i < cells.size(); ++i)
        line(cr, column * static_cast<double>(i), top, column * static_cast<double>(i), bottom, 0.7 * u);
    text(cr, "DIRECTOR  R. FENN", w * 0.05, bottom + 5 * u, 6 * u, font);
    text(cr, "DATE  21/10/26", w * 0.55, bottom + 5 * u, 6 * u, font);
    // The camera line is drawn only when there is no bottom band.
    if (!bottomBand) text(cr, "CAMERA  T. OYELARAN", w * 0.05, bottom + 15 * u, 6 * u, font);
}

inline void colonsOnColour(cairo_t* cr, const Slate& s, double w, double h) {
    // The paper and ink colours are fixed here, and the text uses text's default font.
    const Rgb paper{0.97, 0.86, 0.3}, ink{0.1, 0.08, 0.05};
    colour(cr, paper);
    cairo_rectangle(cr, 0, 0, w, h);
    cairo_fill(cr);
    stripes(cr, 0, 0, w, h * 0.12, ink, paper);
    colour(cr, ink);
    const double u = h / 100;
    text(cr, "HARBOUR LIGHTS", w * 0.06, 17 * u, 7 * u);
    // SCENE and TAKE share one line, at 6% and 58% of the width, with ROLL on the line below.
    text(cr, "SCENE: " + s.scene, w * 0.06, 30 * u, 13 * u);
    text(cr, "TAKE: " + s.take, w * 0.58, 30 * u, 13 * u);
    text(cr, "ROLL: " + s.roll, w * 0.06, 50 * u, 13 * u);
    text(cr, "DIRECTOR  K. ITO", w * 0.06, 74 * u, 6 * u);
    text(cr, "CAMERA  S. MENSAH", w * 0.06, 84 * u, 6 * u);
}

inline void slanted(cairo_t* cr, const Slate& s, double w, double h) {
    const Rgb paper{0.96, 0.96, 0.96}, ink{0.02, 0.02, 0.02};
    colour(cr, paper);
    cairo_rectangle(cr, 0, 0, w, h);
    cairo_fill(cr);
    stripes(cr, 0, 0, w, h * 0.14, ink, paper);
    colour(cr, ink);
    const double u = h / 100;
    text(cr, "THE QUIET HOUR", w * 0.05, 18 * u, 7 * u);
    const double column = w / 3;
    const std::string labels[3] = {"ROLL", "SCENE", "TAKE"};
    const std::string values[3] = {s.roll, s.scene, s.take};
    for (int i = 0; i < 3; ++i) {
        const double mid = column * (i + 0.5);
        text(cr, labels[i], mid, 31 * u, 6 * u, "DejaVu Sans Bold", 0.5);
        text(cr, values[i], mid, 40 * u, 16 * u, "DejaVu Sans Bold", 0.5, 0.75 * column);
    }
    line(cr, 0, 29 * u, w, 29 * u, 0.8 * u);
    // Each divider runs from 3u right of the column boundary at the top to 3u left of it at the
    // bottom, so it leans like "/".
    for (int i = 1; i < 3; ++i) line(cr, column * i + 3 * u, 32 * u, column * i - 3 * u, 62 * u, 1.2 * u);
    text(cr, "DIRECTOR  A. NOWAK", w * 0.05, 70 * u, 6 * u);
    text(cr, "CAMERA  L. DUARTE", w * 0.05, 80 * u, 6 * u);
}

inline void stackedBeside(cairo_t* cr, const Slate& s, double w, double h) {
    const Rgb paper{0.06, 0.06, 0.07}, ink{0.95, 0.95, 0.95};
    colour(cr, paper);
    cairo_rectangle(cr, 0, 0, w, h);
    cairo_fill(cr);
    stripes(cr, 0, 0, w, h * 0.12, ink, paper);
    colour(cr, ink);
    const double u = h / 100;
    text(cr, "PROD.  IRON COAST", w * 0.05, 16 * u, 6 * u);
    const std::string labels[3] = {"ROLL", "SCENE", "TAKE"};
    const std::string values[3] = {s.roll, s.scene, s.take};
    for (int i = 0; i < 3; ++i) {
        // Rows are 17u apart from 27u; each label is set 4u lower than its 13u value.
        const double y = 27 * u + i * 17 * u;
        text(cr, labels[i], w * 0.06, y + 4 * u, 6 * u);
        text(cr, values[i], w * 0.3, y, 13 * u);
    }
    // Credits form a second column at 60% of the width, beside the stacked values.
    text(cr, "DIR.  C. BRANDT", w * 0.6, 30 * u, 5 * u);
    text(cr, "CAM.  E. OKOYE", w * 0.6, 40 * u, 5 * u);
    text(cr, "DATE  17/02/26", w * 0.6, 50 * u, 5 * u);
    text(cr, "INT  DAY", w * 0.06, 84 * u, 6 * u);
}

}  // namespace draw

// The slate on its own board, held up in front of a room, as RGBA.
inline media::Image drawSlate(const Slate& s, int width, int height) {
    return paintImage(width, height, [&](cairo_t* cr) {
        using namespace draw;
        const double degrees = turn(s);
        // The layouts named in the switch below change this value, and s.scale overrides it
        // afterwards.
        double scale = 0.82;  // board height over frame height
        Rgb wallTop{0.22, 0.2, 0.18}, wallBottom{0.42, 0.36, 0.3};
        switch (s.layout) {
        case Layout::turned12: scale = 0.7; break;
        // The comma operator sets both the scale and the wall colour in one statement.
        case Layout::coloursTurned15: scale = 0.66, wallTop = {0.3, 0.33, 0.38}; break;
        case Layout::smallSerifTurned: scale = 0.4; break;
        case Layout::blueLabelsBelowTurned: scale = 0.74, wallTop = {0.5, 0.48, 0.44}; break;
        case Layout::condensedRowsTurned: scale = 0.7; break;
        case Layout::blackLabelsBelow:
        case Layout::blackStackedBeside: wallTop = {0.45, 0.42, 0.4}, wallBottom = {0.6, 0.55, 0.5}; break;
        case Layout::ruledRowsBeside:
        case Layout::slantedDividers:
        case Layout::fourColumns: break;
        }
        // An explicit scale overrides the layout's own, including the 0.4 of smallSerifTurned,
        // which heldOut sets to 0.45.
        scale = s.scale.value_or(scale);
        room(cr, width, height, wallTop, wallBottom);
        // The board is 1.5 times as wide as it is tall: at a height of 720 and a scale of 0.82 it
        // is 590.4 by 885.6 pixels.
        const double bh = height * scale, bw = bh * 1.5;
        cairo_translate(cr, width / 2.0, height / 2.0);
        // In cairo's y-down space a negative angle turns counterclockwise on screen, so a positive
        // turn() shows as a counterclockwise board.
        cairo_rotate(cr, -degrees * std::numbers::pi / 180);
        // Shifting by half the board after the rotation centres the turned board on the frame
        // centre.
        cairo_translate(cr, -bw / 2, -bh / 2);
        switch (s.layout) {
        case Layout::ruledRowsBeside: ruledRows(cr, s, bw, bh, "DejaVu Sans Bold", false); break;
        case Layout::condensedRowsTurned: ruledRows(cr, s, bw, bh, "DejaVu Sans Condensed Bold", true); break;
        case Layout::blackLabelsBelow: labelsBelow(cr, s, bw, bh, {0.05, 0.05, 0.05}, {0.96, 0.96, 0.96}, "DejaVu Sans Bold"); break;
        case Layout::blueLabelsBelowTurned: labelsBelow(cr, s, bw, bh, {0.1, 0.2, 0.55}, {1.0, 0.88, 0.2}, "DejaVu Sans Condensed Bold"); break;
        case Layout::turned12:
            // This layout orders its columns SCENE, TAKE, ROLL instead of the usual ROLL first.
            labelsAbove(cr, {{"SCENE", s.scene}, {"TAKE", s.take}, {"ROLL", s.roll}}, bw, bh, {0.95, 0.94, 0.9}, {0.08, 0.08, 0.1},
                        "DejaVu Sans Bold", false);
            break;
        case Layout::fourColumns:
            // The fourth column always reads CAM A, whatever the slate.
            labelsAbove(cr, {{"ROLL", s.roll}, {"SCENE", s.scene}, {"TAKE", s.take}, {"CAM", "A"}}, bw, bh, {0.97, 0.97, 0.97},
                        {0.0, 0.0, 0.0}, "DejaVu Sans Bold", true);
            break;
        case Layout::smallSerifTurned:
            labelsAbove(cr, {{"ROLL", s.roll}, {"SCENE", s.scene}, {"TAKE", s.take}}, bw, bh, {0.93, 0.93, 0.9}, {0.05, 0.05, 0.05},
                        "DejaVu Serif Bold", false);
            break;
        case Layout::coloursTurned15: colonsOnColour(cr, s, bw, bh); break;
        case Layout::slantedDividers: slanted(cr, s, bw, bh); break;
        case Layout::blackStackedBeside: stackedBeside(cr, s, bw, bh); break;
        }
    });
}

}  // namespace orvane::testing::layouts
