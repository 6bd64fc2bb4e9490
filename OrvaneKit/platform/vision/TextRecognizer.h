#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvane::vision {

// A box normalised to the image, 0 to 1, origin at the lower left.
struct TextBox {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    double midX() const noexcept { return x + width / 2; }
    double midY() const noexcept { return y + height / 2; }
    friend bool operator==(const TextBox&, const TextBox&) = default;
};

// One word of a block, with its own box.
struct TextWord {
    std::string text{};
    TextBox boundingBox{};
    friend bool operator==(const TextWord&, const TextWord&) = default;
};

// One block of text found in an image (a line, or the part of a line standing apart from the rest),
// with its best reading.
struct TextObservation {
    std::string text{};
    // 0 to 1.
    double confidence = 0;
    TextBox boundingBox{};
    // The block's words in order; their texts joined with spaces give `text`.
    std::vector<TextWord> words{};
};

// 8-bit pixels, rows from the top: 1 byte per pixel (grey), 3 (RGB) or 4 (RGBA).
struct TextImage {
    const std::uint8_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    int bytesPerPixel = 4;
    int bytesPerRow = 0;
};

// Printed English text scattered over a picture (a slate, a sign), read line by line without
// dictionary correction, so that codes such as "14B" or "A004" come back as written. A line is cut
// where its words stand far apart, as the columns of a board do, and each part comes back with its
// own box. Blocks come in reading order, top to bottom. Never throws: an engine that cannot start,
// or an image it refuses, gives no blocks. Safe to call from several threads at once.
std::vector<TextObservation> recognizeText(const TextImage& image);

// A small crop that holds one short line (a board's cell), read as that line: a lone character,
// which the scattered reading above takes for a speck, is read too. With `characters`, the reading
// holds those characters only; with `oneCharacter`, the crop is read as a single character, which
// the engine finds more surely than a line of one. Nothing when no text is found.
std::optional<TextObservation> recognizeLine(const TextImage& image, const std::string& characters = {},
                                             bool oneCharacter = false);

}  // namespace orvane::vision
