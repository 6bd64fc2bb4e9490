/*
 * Draws one line of white bold text on a black box into a media::Image, inset pixels from the left
 * edge and from the picture's last row. Pango first measures the text on a throwaway one-pixel
 * surface. Cairo then renders it into an RGB24 box of that size plus a margin, and the box's
 * pixels are copied into the picture, clipped to its bounds. The Freer structs act as unique_ptr
 * deleters, so every early return frees what was made.
 */
#include "platform/label/TextLabel.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include <cairo.h>
#include <pango/pangocairo.h>

namespace orvane::label {

namespace {

struct SurfaceFreer {
    void operator()(cairo_surface_t* s) const noexcept { cairo_surface_destroy(s); }
};
struct CairoFreer {
    void operator()(cairo_t* c) const noexcept { cairo_destroy(c); }
};
struct ObjectFreer {
    void operator()(void* o) const noexcept { g_object_unref(o); }
};
struct FontFreer {
    void operator()(PangoFontDescription* f) const noexcept { pango_font_description_free(f); }
};
struct AttrFreer {
    void operator()(PangoAttrList* a) const noexcept { pango_attr_list_unref(a); }
};

}  // namespace

void drawLabel(media::Image& picture, std::string_view text, double pixelSize, double inset) {
    // NaN fails the greater-than-zero test and infinity is refused, since both would break the
    // size arithmetic below.
    if (picture.empty() || text.empty() || !(pixelSize > 0) || !std::isfinite(pixelSize)) return;
    // The label is laid out on a small surface of its own and blended in, so that the frame never
    // has to change its pixel layout for Cairo.
    std::unique_ptr<cairo_surface_t, SurfaceFreer> probe(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1));
    std::unique_ptr<cairo_t, CairoFreer> probeCairo(cairo_create(probe.get()));
    std::unique_ptr<PangoLayout, ObjectFreer> layout(pango_cairo_create_layout(probeCairo.get()));
    std::unique_ptr<PangoFontDescription, FontFreer> font(pango_font_description_from_string("DejaVu Sans Bold"));
    pango_font_description_set_absolute_size(font.get(), pixelSize * PANGO_SCALE);
    pango_layout_set_font_description(layout.get(), font.get());
    std::unique_ptr<PangoAttrList, AttrFreer> attributes(pango_attr_list_new());
    // Tabular figures give every digit the same advance, so changing numbers keep a steady box
    // width.
    pango_attr_list_insert(attributes.get(), pango_attr_font_features_new("tnum=1"));
    pango_layout_set_attributes(layout.get(), attributes.get());
    const std::string line(text);
    pango_layout_set_text(layout.get(), line.c_str(), static_cast<int>(line.size()));

    PangoRectangle logical{};
    pango_layout_get_pixel_extents(layout.get(), nullptr, &logical);
    // A little black around the glyphs, as a text image generator leaves.
    const int margin = std::max(2, static_cast<int>(std::lround(pixelSize * 0.15)));
    const int boxWidth = std::max(1, logical.width + 2 * margin);
    const int boxHeight = std::max(1, logical.height + 2 * margin);

    std::unique_ptr<cairo_surface_t, SurfaceFreer> surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, boxWidth, boxHeight));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return;
    std::unique_ptr<cairo_t, CairoFreer> cairo(cairo_create(surface.get()));
    cairo_set_source_rgb(cairo.get(), 0, 0, 0);
    cairo_paint(cairo.get());
    cairo_set_source_rgb(cairo.get(), 1, 1, 1);
    // Subtracting the logical origin cancels any offset in the layout's rectangle, so the text
    // starts exactly at the margin.
    cairo_move_to(cairo.get(), margin - logical.x, margin - logical.y);
    // The layout was made on the probe context, so its font settings are refreshed for this
    // surface before showing.
    pango_cairo_update_layout(cairo.get(), layout.get());
    pango_cairo_show_layout(cairo.get(), layout.get());
    cairo_surface_flush(surface.get());

    const unsigned char* data = cairo_image_surface_get_data(surface.get());
    const int stride = cairo_image_surface_get_stride(surface.get());
    const int left = static_cast<int>(std::lround(inset));
    // Negative when the box is taller than the room left; rows outside the picture are skipped by
    // the clip below.
    const int top = picture.height - static_cast<int>(std::lround(inset)) - boxHeight;
    for (int y = 0; y < boxHeight; ++y) {
        const int py = top + y;
        if (py < 0 || py >= picture.height) continue;
        const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
        for (int x = 0; x < boxWidth; ++x) {
            const int px = left + x;
            if (px < 0 || px >= picture.width) continue;
            // White text on black: the grey level of the surface is the pixel.
            const std::uint32_t v = row[x];
            std::uint8_t* p = picture.pixel(px, py);
            // The red, green and blue fields of the surface go to bytes 0, 1 and 2, and the fourth
            // byte is set opaque.
            p[0] = static_cast<std::uint8_t>((v >> 16) & 0xFF);
            p[1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
            p[2] = static_cast<std::uint8_t>(v & 0xFF);
            p[3] = 255;
        }
    }
}

}  // namespace orvane::label
