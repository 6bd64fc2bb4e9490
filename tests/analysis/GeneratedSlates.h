#pragma once

#include <cairo.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

#include "analysis/SlateLayouts.h"
#include "platform/media/Image.h"
#include "support/CairoImage.h"

// Slate boards made from a few choices (board and lettering colours, font, arrangement, turn and
// size) rather than drawn one by one: two sets of them, one with the colours and fonts the reader is
// checked on, one with colours and fonts kept apart from it.
namespace orvane::testing::generated {

struct Colour {
    const char* name;
    double r, g, b;
};

enum class Arrangement {
    stackedLines,  // "SCENE 31" / "TAKE  4" / "ROLL  A012", labels padded to one width
    sharedLine,    // "ROLL A012   SCENE 31" on one line, "TAKE 4" below
    ruledCells,    // ruled cells ROLL | SCENE | TAKE, small labels over big values
    ruledRows,     // a ruled table of label | value rows
};

struct Board {
    Colour paper;
    Colour ink;
    const char* font;  // a Pango font description
    Arrangement arrangement;
    double degrees;  // counterclockwise
    double width;    // board width over frame width
    std::string scene, take, roll;
};

inline const char* name(Arrangement a) {
    switch (a) {
    case Arrangement::stackedLines: return "stacked lines";
    case Arrangement::sharedLine: return "shared line";
    case Arrangement::ruledCells: return "ruled cells";
    case Arrangement::ruledRows: return "ruled rows";
    }
    return "";
}

inline std::string describe(const Board& b) {
    char text[160];
    std::snprintf(text, sizeof text, "%s on %s, %s, %s, %+.0f deg, %.0f %%", b.ink.name, b.paper.name, b.font,
                  name(b.arrangement), b.degrees, b.width * 100);
    return text;
}

namespace paint {

using layouts::draw::Rgb;

inline Rgb rgb(const Colour& c) { return {c.r, c.g, c.b}; }

// The board at the origin, w × h.
inline void board(cairo_t* cr, const Board& b, double w, double h) {
    namespace d = layouts::draw;
    const Rgb paper = rgb(b.paper), ink = rgb(b.ink);
    d::colour(cr, paper);
    cairo_rectangle(cr, 0, 0, w, h);
    cairo_fill(cr);
    d::stripes(cr, 0, 0, w, h * 0.12, ink, paper);
    d::colour(cr, ink);
    const double u = h / 100;
    d::text(cr, "PROD.  GREY HARBOUR", w * 0.05, 16 * u, 6 * u, b.font);
    const std::string labels[3] = {"ROLL", "SCENE", "TAKE"};
    const std::string values[3] = {b.roll, b.scene, b.take};
    switch (b.arrangement) {
    case Arrangement::stackedLines: {
        const std::string padded[3] = {"SCENE ", "TAKE  ", "ROLL  "};
        const std::string stacked[3] = {b.scene, b.take, b.roll};
        for (int i = 0; i < 3; ++i) d::text(cr, padded[i] + stacked[i], w * 0.06, (27 + 16 * i) * u, 12 * u, b.font);
        break;
    }
    case Arrangement::sharedLine:
        d::text(cr, "ROLL " + b.roll + "   SCENE " + b.scene, w * 0.06, 28 * u, 11 * u, b.font, 0, w * 0.88);
        d::text(cr, "TAKE " + b.take, w * 0.06, 47 * u, 11 * u, b.font);
        break;
    case Arrangement::ruledCells: {
        const double top = 27 * u, bottom = 66 * u, column = w / 3;
        for (int i = 0; i < 3; ++i) {
            const double mid = column * (i + 0.5);
            d::text(cr, labels[i], mid, top + 3 * u, 7 * u, b.font, 0.5);
            d::text(cr, values[i], mid, top + 13 * u, 18 * u, b.font, 0.5, 0.8 * column);
        }
        d::line(cr, 0, top, w, top, 0.7 * u);
        d::line(cr, 0, bottom, w, bottom, 0.7 * u);
        for (int i = 1; i < 3; ++i) d::line(cr, column * i, top, column * i, bottom, 0.7 * u);
        break;
    }
    case Arrangement::ruledRows: {
        const double top = 25 * u, row = 15 * u, split = w * 0.38;
        for (int i = 0; i < 3; ++i) {
            d::text(cr, labels[i], w * 0.06, top + i * row + 3.5 * u, 8 * u, b.font);
            d::text(cr, values[i], split + w * 0.05, top + i * row + 1.5 * u, 11 * u, b.font);
        }
        for (int i = 0; i <= 3; ++i) d::line(cr, w * 0.03, top + i * row, w * 0.97, top + i * row, 0.7 * u);
        d::line(cr, split, top, split, top + 3 * row, 0.7 * u);
        break;
    }
    }
    d::text(cr, "DIRECTOR  N. ASHBY", w * 0.05, 74 * u, 6 * u, b.font);
    d::text(cr, "DATE  09/05/26", w * 0.55, 74 * u, 6 * u, b.font);
    d::text(cr, "CAMERA  R. QUILL", w * 0.05, 85 * u, 6 * u, b.font);
}

}  // namespace paint

// The board held up in front of a room, centred, as RGBA.
inline media::Image draw(const Board& b, int width, int height) {
    return paintImage(width, height, [&](cairo_t* cr) {
        layouts::draw::room(cr, width, height, {0.25, 0.23, 0.21}, {0.45, 0.4, 0.34});
        const double bw = width * b.width, bh = bw / 1.7;
        cairo_translate(cr, width / 2.0, height / 2.0);
        cairo_rotate(cr, -b.degrees * std::numbers::pi / 180);
        cairo_translate(cr, -bw / 2, -bh / 2);
        paint::board(cr, b, bw, bh);
    });
}

// A repeatable spread of boards: every arrangement in every font and every pair of colours, turns
// from -10° to 10° (about a third of the boards level) and widths from a quarter of the frame to all of it.
inline std::vector<Board> spread(const std::vector<std::pair<Colour, Colour>>& colours, const std::vector<const char*>& fonts,
                                 std::size_t count, std::uint32_t seed) {
    std::uint32_t state = seed;
    auto next = [&] {
        state = state * 1664525u + 1013904223u;
        return static_cast<double>(state >> 8) / 16777216.0;  // 0 to 1
    };
    auto digits = [&](int from, int to) { return std::to_string(from + static_cast<int>(next() * (to - from + 1))); };
    const Arrangement arrangements[4] = {Arrangement::stackedLines, Arrangement::sharedLine, Arrangement::ruledCells,
                                         Arrangement::ruledRows};
    std::vector<Board> out;
    for (std::size_t i = 0; i < count; ++i) {
        const auto& [paper, ink] = colours[i % colours.size()];
        Board b{.paper = paper,
                .ink = ink,
                .font = fonts[i % fonts.size()],
                .arrangement = arrangements[(i / fonts.size()) % 4],
                .degrees = next() < 0.3 ? 0.0 : std::round(-100 + 200 * next()) / 10,
                .width = std::round(25 + 75 * next()) / 100,
                .scene = digits(1, 140),
                .take = digits(1, 15),
                .roll = {}};
        const std::string reel = digits(1, 120);
        b.roll = std::string(1, static_cast<char>('A' + static_cast<int>(next() * 6))) + std::string(3 - reel.size(), '0') + reel;
        if (next() < 0.3) b.scene += static_cast<char>('A' + static_cast<int>(next() * 3));
        out.push_back(std::move(b));
    }
    return out;
}

// White, black, blue, red, green and yellow boards in both polarities, in a sans, a serif and a
// monospaced font.
inline const std::vector<Board>& ownSet() {
    static const std::vector<Board> boards = spread(
        {
            {{"white", 0.96, 0.96, 0.94}, {"black", 0.05, 0.05, 0.06}},
            {{"black", 0.06, 0.06, 0.07}, {"white", 0.96, 0.96, 0.96}},
            {{"blue", 0.05, 0.15, 0.7}, {"white", 0.97, 0.97, 0.97}},
            {{"red", 0.8, 0.05, 0.05}, {"white", 0.97, 0.97, 0.97}},
            {{"green", 0.05, 0.45, 0.15}, {"white", 0.97, 0.97, 0.97}},
            {{"yellow", 0.98, 0.85, 0.1}, {"black", 0.08, 0.06, 0.04}},
            {{"light green", 0.55, 0.85, 0.45}, {"black", 0.05, 0.05, 0.05}},
            {{"blue", 0.1, 0.2, 0.55}, {"yellow", 1.0, 0.88, 0.2}},
        },
        {"DejaVu Sans Bold", "DejaVu Serif Bold", "DejaVu Sans Mono Bold"}, 36, 7);
    return boards;
}

// Colours and fonts the reader was not checked on while it was made.
inline const std::vector<Board>& heldOut() {
    static const std::vector<Board> boards = spread(
        {
            {{"orange", 0.95, 0.5, 0.05}, {"black", 0.05, 0.04, 0.04}},
            {{"purple", 0.35, 0.1, 0.5}, {"white", 0.97, 0.97, 0.97}},
            {{"teal", 0.0, 0.45, 0.45}, {"white", 0.97, 0.97, 0.97}},
            {{"grey", 0.55, 0.55, 0.55}, {"black", 0.04, 0.04, 0.04}},
            {{"magenta", 0.8, 0.1, 0.55}, {"white", 0.97, 0.97, 0.97}},
            {{"cream", 0.95, 0.9, 0.75}, {"brown", 0.35, 0.2, 0.1}},
            {{"sky blue", 0.5, 0.75, 0.95}, {"navy", 0.05, 0.1, 0.35}},
            {{"maroon", 0.45, 0.05, 0.1}, {"cream", 0.98, 0.92, 0.75}},
        },
        {"Liberation Sans Bold", "Liberation Serif Bold", "Liberation Mono Bold"}, 36, 4242);
    return boards;
}

}  // namespace orvane::testing::generated
