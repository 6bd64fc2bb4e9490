#pragma once

#include <cairo.h>

#include <cstdint>
#include <cstring>

#include "platform/media/Image.h"

namespace orvane::testing {

// Runs `paint` on a fresh width × height Cairo surface and returns what it drew as an RGB image.
template <class Paint>
media::Image paintImage(int width, int height, Paint&& paint) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t* cr = cairo_create(surface);
    paint(cr);
    cairo_surface_flush(surface);
    media::Image image = media::Image::filled(width, height, 0, 0, 0);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Native-endian 0xXXRRGGBB words.
            std::uint32_t px;
            std::memcpy(&px, data + y * stride + x * 4, 4);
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
