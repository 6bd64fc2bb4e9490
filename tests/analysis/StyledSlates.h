#pragma once

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

#include "analysis/GeneratedSlates.h"
#include "analysis/SlateLayouts.h"
#include "platform/media/Image.h"
#include "support/CairoImage.h"

// Slate boards in styles that neither generated set has: hand-lettered, marker-like and sketched
// fonts, chalk on a dark board, values in drawn boxes, values above their labels, "SC." and "TK."
// for scene and take, boards seen at a slant from below (the top edge shorter), blur and noise.
namespace orvane::testing::styled {

using generated::Colour;

enum class Arrangement {
    stackedLines,  // "SCENE 31" / "TAKE 4" / "ROLL A012"
    sharedLine,    // "ROLL A012   SCENE 31" on one line, "TAKE 4" below
    boxedRows,     // each label with its value in a drawn box to its right
    valuesAbove,   // three columns of values in drawn boxes, small labels under them
};

struct Board {
    Colour paper;
    Colour ink;
    const char* font;  // a Pango font description
    Arrangement arrangement;
    bool abbreviated;  // "SC." and "TK." for SCENE and TAKE
    bool chalk;        // strokes broken up as chalk leaves them
    double degrees;    // counterclockwise
    double keystone;   // the top edge shorter than the bottom by this part of it
    double width;      // board width over frame width
    double blur;       // radius in frame pixels
    double noise;      // grey levels either way
    std::string scene, take, roll;
};

inline const char* name(Arrangement a) {
    switch (a) {
    case Arrangement::stackedLines: return "stacked lines";
    case Arrangement::sharedLine: return "shared line";
    case Arrangement::boxedRows: return "boxed rows";
    case Arrangement::valuesAbove: return "boxed values above labels";
    }
    return "";
}

inline std::string describe(const Board& b) {
    char text[200];
    std::snprintf(text, sizeof text, "%s on %s, %s, %s%s%s, %+.0f deg, keystone %.0f %%, %.0f %%, blur %.0f, noise %.0f",
                  b.ink.name, b.paper.name, b.font, name(b.arrangement), b.abbreviated ? ", SC./TK." : "", b.chalk ? ", chalk" : "",
                  b.degrees, b.keystone * 100, b.width * 100, b.blur, b.noise);
    return text;
}

namespace paint {

namespace d = layouts::draw;

inline void box(cairo_t* cr, double x, double y, double w, double h, double line) {
    cairo_set_line_width(cr, line);
    cairo_rectangle(cr, x, y, w, h);
    cairo_stroke(cr);
}

// The board, w × h, at the origin.
inline void board(cairo_t* cr, const Board& b, double w, double h) {
    const d::Rgb paper = generated::paint::rgb(b.paper), ink = generated::paint::rgb(b.ink);
    d::colour(cr, paper);
    cairo_paint(cr);
    d::stripes(cr, 0, 0, w, h * 0.12, ink, paper);
    d::colour(cr, ink);
    const double u = h / 100;
    d::text(cr, "PROD.  THE LONG FIELD", w * 0.05, 15 * u, 6 * u, b.font);
    const std::string scene = b.abbreviated ? "SC." : "SCENE", take = b.abbreviated ? "TK." : "TAKE";
    const std::string labels[3] = {"ROLL", scene, take};
    const std::string values[3] = {b.roll, b.scene, b.take};
    switch (b.arrangement) {
    case Arrangement::stackedLines:
        d::text(cr, scene + " " + b.scene, w * 0.06, 26 * u, 12 * u, b.font);
        d::text(cr, take + " " + b.take, w * 0.06, 42 * u, 12 * u, b.font);
        d::text(cr, "ROLL " + b.roll, w * 0.06, 58 * u, 12 * u, b.font);
        break;
    case Arrangement::sharedLine:
        d::text(cr, "ROLL " + b.roll + "   " + scene + " " + b.scene, w * 0.06, 27 * u, 11 * u, b.font, 0, w * 0.88);
        d::text(cr, take + " " + b.take, w * 0.06, 46 * u, 11 * u, b.font);
        break;
    case Arrangement::boxedRows:
        for (int i = 0; i < 3; ++i) {
            const double y = 24 * u + i * 16 * u;
            d::text(cr, labels[i], w * 0.06, y + 3 * u, 8 * u, b.font);
            d::text(cr, values[i], w * 0.36, y + 1.5 * u, 11 * u, b.font);
            box(cr, w * 0.33, y, w * 0.34, 14 * u, 0.8 * u);
        }
        break;
    case Arrangement::valuesAbove: {
        const double column = w / 3;
        for (int i = 0; i < 3; ++i) {
            const double mid = column * (i + 0.5);
            d::text(cr, values[i], mid, 28 * u, 16 * u, b.font, 0.5, 0.7 * column);
            box(cr, mid - 0.4 * column, 25 * u, 0.8 * column, 23 * u, 0.8 * u);
            d::text(cr, labels[i], mid, 51 * u, 7 * u, b.font, 0.5);
        }
        break;
    }
    }
    d::text(cr, "DIRECTOR  J. ARDEN", w * 0.05, 74 * u, 6 * u, b.font);
    d::text(cr, "DATE  12/03/26", w * 0.55, 74 * u, 6 * u, b.font);
    d::text(cr, "CAMERA  O. FALK", w * 0.05, 85 * u, 6 * u, b.font);
}

// A repeatable value from 0 to 1 for a point.
inline double hash(int x, int y, std::uint32_t seed) {
    std::uint32_t h = static_cast<std::uint32_t>(x) * 73856093u ^ static_cast<std::uint32_t>(y) * 19349663u ^ seed * 83492791u;
    h ^= h >> 13, h *= 0x5bd1e995u, h ^= h >> 15;
    return static_cast<double>(h & 0xffffff) / 16777216.0;
}

// Chalk: the ink broken into grains, about a third of it gone, in clumps of 2 × 2 board pixels.
inline void chalk(media::Image& image, const Board& b) {
    const double pr = b.paper.r * 255, pg = b.paper.g * 255, pb = b.paper.b * 255;
    const double ir = b.ink.r * 255, ig = b.ink.g * 255, ib = b.ink.b * 255;
    const double span = std::max(std::hypot(ir - pr, ig - pg, ib - pb), 1.0);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            std::uint8_t* p = image.pixel(x, y);
            const double inked = std::hypot(p[0] - pr, p[1] - pg, p[2] - pb) / span;
            if (inked < 0.2) continue;
            const double grain = hash(x / 2, y / 2, 17);
            const double keep = grain < 0.33 ? 0.15 : 0.75 + 0.25 * hash(x, y, 5);
            const double a = std::clamp(inked * keep, 0.0, 1.0);
            p[0] = static_cast<std::uint8_t>(std::lround(pr + (ir - pr) * a));
            p[1] = static_cast<std::uint8_t>(std::lround(pg + (ig - pg) * a));
            p[2] = static_cast<std::uint8_t>(std::lround(pb + (ib - pb) * a));
        }
}

// A box blur of radius r, along rows then columns.
inline void blur(media::Image& image, int r) {
    if (r <= 0) return;
    const int w = image.width, h = image.height;
    std::vector<int> line;
    for (int pass = 0; pass < 2; ++pass) {
        const int n = pass == 0 ? w : h, lines = pass == 0 ? h : w;
        line.assign(static_cast<std::size_t>(n) * 3, 0);
        for (int l = 0; l < lines; ++l) {
            auto at = [&](int i) { return pass == 0 ? image.pixel(i, l) : image.pixel(l, i); };
            for (int i = 0; i < n; ++i)
                for (int c = 0; c < 3; ++c) line[static_cast<std::size_t>(i) * 3 + static_cast<std::size_t>(c)] = at(i)[c];
            for (int i = 0; i < n; ++i) {
                const int from = std::max(0, i - r), to = std::min(n - 1, i + r);
                for (int c = 0; c < 3; ++c) {
                    int sum = 0;
                    for (int k = from; k <= to; ++k) sum += line[static_cast<std::size_t>(k) * 3 + static_cast<std::size_t>(c)];
                    at(i)[c] = static_cast<std::uint8_t>(sum / (to - from + 1));
                }
            }
        }
    }
}

}  // namespace paint

// The board held up in front of a room, centred, turned and keystoned, then blurred and noised, as RGBA.
inline media::Image draw(const Board& b, int width, int height) {
    const int bw = static_cast<int>(std::lround(width * b.width)), bh = static_cast<int>(std::lround(bw / 1.7));
    media::Image face = paintImage(bw, bh, [&](cairo_t* cr) { paint::board(cr, b, bw, bh); });
    if (b.chalk) paint::chalk(face, b);
    media::Image out = paintImage(width, height, [&](cairo_t* cr) {
        layouts::draw::room(cr, width, height, {0.3, 0.27, 0.24}, {0.5, 0.44, 0.36});
    });
    const double t = b.degrees * std::numbers::pi / 180, c = std::cos(t), s = std::sin(t);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Back through the turn (counterclockwise on screen), then through the keystone.
            const double dx = x - width / 2.0, dy = y - height / 2.0;
            const double qx = dx * c - dy * s, qy = dx * s + dy * c;
            const double v = qy / bh + 0.5;
            if (v < 0 || v >= 1) continue;
            const double half = bw / 2.0 * (1 - b.keystone * (1 - v));
            const double u = qx / (2 * half) + 0.5;
            if (u < 0 || u >= 1) continue;
            const double fx = u * (bw - 1), fy = v * (bh - 1);
            const int x0 = static_cast<int>(fx), y0 = static_cast<int>(fy);
            const int x1 = std::min(x0 + 1, bw - 1), y1 = std::min(y0 + 1, bh - 1);
            const double ax = fx - x0, ay = fy - y0;
            std::uint8_t* o = out.pixel(x, y);
            for (int ch = 0; ch < 3; ++ch) {
                const double top = face.pixel(x0, y0)[ch] * (1 - ax) + face.pixel(x1, y0)[ch] * ax;
                const double bottom = face.pixel(x0, y1)[ch] * (1 - ax) + face.pixel(x1, y1)[ch] * ax;
                o[ch] = static_cast<std::uint8_t>(std::lround(top * (1 - ay) + bottom * ay));
            }
        }
    paint::blur(out, static_cast<int>(std::lround(b.blur)));
    if (b.noise > 0)
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const double n = (paint::hash(x, y, 99) - 0.5) * 2 * b.noise;
                std::uint8_t* p = out.pixel(x, y);
                for (int ch = 0; ch < 3; ++ch) p[ch] = static_cast<std::uint8_t>(std::clamp(std::lround(p[ch] + n), 0L, 255L));
            }
    return out;
}

// Boards of every arrangement in every font, half of them abbreviated, chalk on the dark boards,
// turns from -8° to 8°, keystones up to a fifth, widths from 40 % of the frame to 95 %, blur up to
// 2 pixels and noise up to 14 levels; takes mostly of one digit.
inline std::vector<Board> spread(std::size_t count, std::uint32_t seed) {
    const std::vector<std::pair<Colour, Colour>> colours = {
        {{"white", 0.97, 0.97, 0.95}, {"black marker", 0.08, 0.08, 0.1}},
        {{"slate green", 0.12, 0.22, 0.16}, {"chalk", 0.92, 0.92, 0.88}},
        {{"white", 0.96, 0.96, 0.96}, {"blue marker", 0.05, 0.2, 0.7}},
        {{"black", 0.07, 0.07, 0.08}, {"chalk", 0.9, 0.9, 0.9}},
        {{"white", 0.97, 0.96, 0.94}, {"red marker", 0.75, 0.05, 0.05}},
        {{"cream", 0.95, 0.91, 0.8}, {"brown", 0.3, 0.18, 0.08}},
    };
    const std::vector<const char*> fonts = {"Comic Neue Bold", "Humor Sans", "Cabin Sketch Bold", "DkgHandwriting Bold"};
    const Arrangement arrangements[4] = {Arrangement::stackedLines, Arrangement::sharedLine, Arrangement::boxedRows,
                                         Arrangement::valuesAbove};
    std::uint32_t state = seed;
    auto next = [&] {
        state = state * 1664525u + 1013904223u;
        return static_cast<double>(state >> 8) / 16777216.0;
    };
    auto digits = [&](int from, int to) { return std::to_string(from + static_cast<int>(next() * (to - from + 1))); };
    std::vector<Board> out;
    for (std::size_t i = 0; i < count; ++i) {
        const auto& [paper, ink] = colours[i % colours.size()];
        Board b{.paper = paper,
                .ink = ink,
                .font = fonts[(i + i / colours.size()) % fonts.size()],
                .arrangement = arrangements[(i / colours.size()) % 4],
                .abbreviated = (i / 2) % 2 == 1,
                .chalk = paper.r < 0.2,
                .degrees = next() < 0.4 ? 0.0 : std::round(-80 + 160 * next()) / 10,
                .keystone = next() < 0.5 ? 0.0 : std::round(5 + 15 * next()) / 100,
                .width = std::round(40 + 55 * next()) / 100,
                .blur = std::floor(3 * next()),
                .noise = std::round(14 * next()),
                .scene = digits(1, 140),
                .take = next() < 0.8 ? digits(1, 9) : digits(10, 15),
                .roll = {}};
        const std::string reel = digits(1, 120);
        b.roll = std::string(1, static_cast<char>('A' + static_cast<int>(next() * 6))) + std::string(3 - reel.size(), '0') + reel;
        if (next() < 0.3) b.scene += static_cast<char>('A' + static_cast<int>(next() * 3));
        out.push_back(std::move(b));
    }
    return out;
}

inline const std::vector<Board>& newStyles() {
    static const std::vector<Board> boards = spread(36, 2027);
    return boards;
}

}  // namespace orvane::testing::styled
