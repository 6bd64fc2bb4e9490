#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace orvane::qr {

// A QR code drawn as an 8-bit grey picture: black modules (0) on white (255), nothing in between.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> grey{};
};

inline constexpr int pixelsPerModule = 6;
inline constexpr int margin = 24;

// The text's bytes as a QR code at error correction level M, each module `pixelsPerModule`
// pixels square, inside a white border of `margin` pixels. Nothing when the text does not fit.
std::optional<Picture> encode(std::string_view text);

}  // namespace orvane::qr
