/*
 * Encodes the text's bytes into a QR symbol with libqrencode, then draws it into a grey picture:
 * each dark module becomes a black square of `pixelsPerModule` pixels, shifted by `margin` on a
 * white background. The symbol is freed by `QRcode_free` through the unique_ptr on every return.
 */
#include "platform/qr/QrCode.h"

#include <qrencode.h>

#include <memory>

namespace orvane::qr {

std::optional<Picture> encode(std::string_view text) {
    // Empty text gives nothing rather than a symbol.
    if (text.empty()) return std::nullopt;
    // Version 0: the smallest symbol that holds the bytes.
    std::unique_ptr<QRcode, void (*)(QRcode*)> code(
        QRcode_encodeData(static_cast<int>(text.size()), reinterpret_cast<const unsigned char*>(text.data()), 0,
                          QR_ECLEVEL_M),
        QRcode_free);
    // A null symbol means encoding failed, for example when the bytes exceed what level M can
    // hold.
    if (!code || code->width <= 0) return std::nullopt;
    const int modules = code->width;
    Picture picture;
    // For a version 1 symbol of 21 modules: 21 × 6 + 2 × 24 = 174 pixels each way.
    picture.width = picture.height = modules * pixelsPerModule + 2 * margin;
    picture.grey.assign(static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height), 255);
    for (int y = 0; y < modules; ++y) {
        for (int x = 0; x < modules; ++x) {
            // The lowest bit of each byte is the module's colour: 1 is dark.
            if ((code->data[y * modules + x] & 1) == 0) continue;
            for (int dy = 0; dy < pixelsPerModule; ++dy) {
                const std::size_t row = static_cast<std::size_t>(margin + y * pixelsPerModule + dy) *
                                        static_cast<std::size_t>(picture.width);
                for (int dx = 0; dx < pixelsPerModule; ++dx)
                    picture.grey[row + static_cast<std::size_t>(margin + x * pixelsPerModule + dx)] = 0;
            }
        }
    }
    return picture;
}

}  // namespace orvane::qr
