/*
 * Wraps a cairo ARGB32 image surface whose context is flipped so that y grows upwards, and offers
 * filled shapes, stroked lines, text and a copy of the pixels. State owns the surface and context
 * and frees them together. A failed setup leaves the context null, which makes valid() false and
 * every drawing call return at once.
 */
#include "platform/graphics/Canvas.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <cmath>
#include <cstring>

namespace orvane::Graphics {

struct Canvas::State {
    int width = 0;
    int height = 0;
    cairo_surface_t* surface = nullptr;
    cairo_t* cr = nullptr;

    ~State() {
        if (cr) cairo_destroy(cr);
        if (surface) cairo_surface_destroy(surface);
    }

    void setColour(Colour c) const { cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha); }
};

Canvas::Canvas(int width, int height) : state_(std::make_unique<State>()) {
    State& s = *state_;
    // A non-positive size leaves the canvas invalid, with no surface at all.
    if (width <= 0 || height <= 0) return;
    s.surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    // A failed create returns cairo's error surface rather than null, so it is destroyed and the
    // pointer cleared to keep valid() false.
    if (cairo_surface_status(s.surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s.surface);
        s.surface = nullptr;
        return;
    }
    s.cr = cairo_create(s.surface);
    if (cairo_status(s.cr) != CAIRO_STATUS_SUCCESS) {
        cairo_destroy(s.cr);
        s.cr = nullptr;
        return;
    }
    s.width = width;
    s.height = height;
    // Cairo's rows run downwards; the callers think in a y axis that grows upwards.
    cairo_translate(s.cr, 0, height);
    cairo_scale(s.cr, 1, -1);
    // Paints opaque black so that an undrawn canvas is not transparent.
    cairo_set_source_rgb(s.cr, 0, 0, 0);
    cairo_paint(s.cr);
}

Canvas::~Canvas() = default;

bool Canvas::valid() const noexcept { return state_->cr != nullptr; }

void Canvas::fill(Colour colour) {
    if (!valid()) return;
    state_->setColour(colour);
    // Covers the whole surface; a colour with alpha below 1 blends over what is already there
    // instead of replacing it.
    cairo_paint_with_alpha(state_->cr, 1.0);
}

void Canvas::fillRect(double x, double y, double width, double height, Colour colour) {
    if (!valid()) return;
    cairo_t* cr = state_->cr;
    state_->setColour(colour);
    cairo_rectangle(cr, x, y, width, height);
    cairo_fill(cr);
}

void Canvas::fillEllipse(double x, double y, double width, double height, Colour colour) {
    if (!valid() || width <= 0 || height <= 0) return;
    cairo_t* cr = state_->cr;
    state_->setColour(colour);
    cairo_save(cr);
    // Scaling the unit circle by half the width and height gives the inscribed ellipse: a 10 by 4
    // box at (0,0) gives radii 5 and 2 around (5,2).
    cairo_translate(cr, x + width / 2, y + height / 2);
    cairo_scale(cr, width / 2, height / 2);
    cairo_new_path(cr);
    cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
    // The path keeps its scaled shape after the restore, because cairo stores paths in device
    // space; only the transform is undone.
    cairo_restore(cr);
    cairo_fill(cr);
}

void Canvas::fillPolygon(const std::vector<Point>& corners, Colour colour) {
    if (!valid() || corners.size() < 3) return;
    cairo_t* cr = state_->cr;
    state_->setColour(colour);
    cairo_new_path(cr);
    cairo_move_to(cr, corners.front().x, corners.front().y);
    for (std::size_t i = 1; i < corners.size(); ++i) cairo_line_to(cr, corners[i].x, corners[i].y);
    cairo_close_path(cr);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    cairo_fill(cr);
}

void Canvas::fillLinearGradient(Point from, Colour fromColour, Point to, Colour toColour) {
    if (!valid()) return;
    // The pattern is taken in the current user space, which is the flipped one, so from and to are
    // canvas coordinates.
    cairo_pattern_t* pattern = cairo_pattern_create_linear(from.x, from.y, to.x, to.y);
    cairo_pattern_add_color_stop_rgba(pattern, 0, fromColour.red, fromColour.green, fromColour.blue, fromColour.alpha);
    cairo_pattern_add_color_stop_rgba(pattern, 1, toColour.red, toColour.green, toColour.blue, toColour.alpha);
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_NONE);
    cairo_set_source(state_->cr, pattern);
    cairo_paint(state_->cr);
    // The context keeps its own reference to the source, so the pattern can be released right
    // after painting.
    cairo_pattern_destroy(pattern);
}

void Canvas::strokeLines(const std::vector<std::pair<Point, Point>>& lines, Colour colour, double lineWidth) {
    if (!valid() || lines.empty()) return;
    cairo_t* cr = state_->cr;
    state_->setColour(colour);
    cairo_new_path(cr);
    // Each pair starts its own subpath, so segments are never joined, and one stroke draws them
    // all at the same width.
    for (const auto& [a, b] : lines) {
        cairo_move_to(cr, a.x, a.y);
        cairo_line_to(cr, b.x, b.y);
    }
    cairo_set_line_width(cr, lineWidth);
    cairo_stroke(cr);
}

void Canvas::drawText(const std::string& text, Point origin, double pixelSize, bool bold, Colour colour) {
    if (!valid()) return;
    cairo_t* cr = state_->cr;
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* font = pango_font_description_new();
    pango_font_description_set_family(font, "DejaVu Sans");
    pango_font_description_set_weight(font, bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_absolute_size(font, pixelSize * PANGO_SCALE);
    pango_layout_set_font_description(layout, font);
    pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
    cairo_save(cr);
    state_->setColour(colour);
    // The canvas counts y upwards; the text is laid out downwards from its top edge.
    cairo_translate(cr, origin.x, origin.y);
    cairo_scale(cr, 1, -1);
    // In the flipped local space, the layout's top goes one baseline-height above the origin, so
    // its baseline lands exactly on origin.y.
    cairo_move_to(cr, 0, -static_cast<double>(pango_layout_get_baseline(layout)) / PANGO_SCALE);
    pango_cairo_show_layout(cr, layout);
    cairo_restore(cr);
    pango_font_description_free(font);
    g_object_unref(layout);
}

Bitmap Canvas::bitmap() const {
    Bitmap out;
    if (!valid()) return out;
    // Flushing makes all pending drawing reach the data before it is copied; the copy keeps
    // cairo's row stride.
    cairo_surface_flush(state_->surface);
    out.width = state_->width;
    out.height = state_->height;
    out.stride = cairo_image_surface_get_stride(state_->surface);
    const unsigned char* data = cairo_image_surface_get_data(state_->surface);
    out.pixels.assign(data, data + static_cast<std::size_t>(out.stride) * static_cast<std::size_t>(out.height));
    return out;
}

}  // namespace orvane::Graphics
