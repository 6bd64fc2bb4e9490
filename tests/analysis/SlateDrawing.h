#pragma once

#include <cairo.h>

#include <string>
#include <vector>

#include "platform/media/Image.h"

namespace orvane::testing {

struct SlateText {
    std::string text;
    double x = 0;  // left edge of the text, pixels
    double baseline = 0;
    double size = 64;
};

// Black bold sans text on white, as RGBA; `bar` blacks out the top `bar` rows (the closed sticks).
inline media::Image drawSlate(int width, int height, const std::vector<SlateText>& texts, int bar = 0) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t* cr = cairo_create(surface);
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
    cairo_surface_flush(surface);
    media::Image image = media::Image::filled(width, height, 0, 0, 0);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Native-endian 0xXXRRGGBB words.
            const auto px = *reinterpret_cast<const std::uint32_t*>(data + y * stride + x * 4);
            std::uint8_t* out = image.pixel(x, y);
            out[0] = static_cast<std::uint8_t>(px >> 16);
            out[1] = static_cast<std::uint8_t>(px >> 8);
            out[2] = static_cast<std::uint8_t>(px);
        }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return image;
}

}  // namespace orvane::testing
