#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace orvane::Graphics {

// Decoded pixels, 4 bytes each in the order blue, green, red, unused (the native layout of a
// 32-bit RGB drawing surface), rows `stride` bytes apart.
struct Bitmap {
    int width = 0;
    int height = 0;
    int stride = 0;
    std::vector<std::uint8_t> pixels{};
};

// Largest file and picture a thumbnail may be; anything bigger is not a thumbnail.
inline constexpr std::size_t maxThumbnailFileBytes = 16 * 1024 * 1024;
inline constexpr std::int64_t maxThumbnailPixels = 4096LL * 4096LL;

// A JPEG decoded from memory; nothing when the bytes are not a JPEG or the picture is too large.
std::optional<Bitmap> decodeJpeg(const std::uint8_t* bytes, std::size_t size) noexcept;

// A JPEG read from a path that comes from stored data: only a regular file of at most
// `maxBytes` is read (never a device, pipe or folder, which could block or be endless).
// Nothing on any failure.
std::optional<Bitmap> readJpegFile(const std::filesystem::path& path,
                                   std::size_t maxBytes = maxThumbnailFileBytes) noexcept;

}  // namespace orvane::Graphics
