/*
 * Converts between RgbImage and encoded bytes: libjpeg-turbo does JPEG encoding and decoding, and
 * libpng's simplified API reads PNG. Each turbojpeg handle is held in a unique_ptr whose deleter
 * calls tjDestroy, so every return path releases it. writeJpeg encodes in memory first, then
 * writes, flushes and fsyncs a staging file before committing it. readImageFile picks JPEG by its
 * leading bytes and otherwise tries PNG.
 */
#include "platform/vision/ImageCodec.h"

#include <png.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>

#include "platform/fs/StagingFile.h"

namespace orvane::vision {
namespace {

struct TjDeleter {
    void operator()(void* handle) const noexcept { tjDestroy(handle); }
};
using TjHandle = std::unique_ptr<void, TjDeleter>;

}  // namespace

std::optional<Bytes> encodeJpeg(const RgbImage& image, double quality) {
    // The buffer must hold exactly three bytes per pixel, e.g. a 4x2 image needs 24 bytes;
    // anything else is refused rather than read past its end.
    if (image.empty() || image.pixels.size() != static_cast<std::size_t>(image.width) * image.height * 3) return std::nullopt;
    const TjHandle handle(tjInitCompress());
    if (!handle) return std::nullopt;
    // Maps 0..1 onto turbojpeg's 1..100: 0.72 gives 72, 1.5 clamps to 100, 0 clamps to 1, and NaN
    // or infinity falls back to 75.
    const int q = std::isfinite(quality) ? std::clamp(static_cast<int>(std::lround(quality * 100)), 1, 100) : 75;
    unsigned char* out = nullptr;
    unsigned long size = 0;
    const int rc = tjCompress2(handle.get(), image.pixels.data(), image.width, image.width * 3, image.height, TJPF_RGB,
                               &out, &size, TJSAMP_420, q, TJFLAG_ACCURATEDCT);
    std::optional<Bytes> result;
    if (rc == 0 && out != nullptr) result = Bytes(out, out + size);
    // The encoder's output buffer is released after its bytes are copied, on success and failure
    // alike.
    tjFree(out);
    return result;
}

bool writeJpeg(const RgbImage& image, const std::filesystem::path& path, double quality) {
    const auto jpeg = encodeJpeg(image, quality);
    if (!jpeg) return false;
    FileSystem::StagingFile staging(path);
    bool ok = false;
    if (std::FILE* f = std::fopen(staging.path().c_str(), "wb")) {
        ok = std::fwrite(jpeg->data(), 1, jpeg->size(), f) == jpeg->size();
        // Each later step runs even after an earlier failure, so the file is still flushed, synced
        // and closed; ok stays true only if every step succeeded.
        ok = (std::fflush(f) == 0) && ok;
        ok = (::fsync(fileno(f)) == 0) && ok;
        ok = (std::fclose(f) == 0) && ok;
    }
    // The staging file is committed only after all its bytes reached the disk, and commit must
    // return 0 for success.
    return ok && staging.commit() == 0;
}

std::optional<RgbImage> decodeJpeg(const Bytes& jpeg) {
    if (jpeg.empty()) return std::nullopt;
    const TjHandle handle(tjInitDecompress());
    if (!handle) return std::nullopt;
    int width = 0, height = 0, subsampling = 0, colourspace = 0;
    if (tjDecompressHeader3(handle.get(), jpeg.data(), jpeg.size(), &width, &height, &subsampling, &colourspace) != 0)
        return std::nullopt;
    // Refuse absurd sizes before allocating for them.
    if (width <= 0 || height <= 0 || static_cast<long long>(width) * height > 100'000'000LL) return std::nullopt;
    // Allocated from the header's size, which is capped at 100 million pixels (at most 300 MB of
    // RGB).
    RgbImage image(width, height);
    if (tjDecompress2(handle.get(), jpeg.data(), jpeg.size(), image.pixels.data(), width, width * 3, height, TJPF_RGB,
                      TJFLAG_ACCURATEDCT) != 0)
        return std::nullopt;
    return image;
}

std::optional<RgbImage> readImageFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // FF D8 FF opens every JPEG; any other file is handed to the PNG reader, which refuses non-PNG
    // data.
    if (bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) return decodeJpeg(bytes);

    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size())) return std::nullopt;
    // Set after begin_read so that finish_read converts any PNG layout to packed RGB, composing
    // alpha over the black background passed below.
    png.format = PNG_FORMAT_RGB;
    if (png.width == 0 || png.height == 0 || static_cast<unsigned long long>(png.width) * png.height > 100'000'000ULL) {
        // The png_image must be freed by hand on paths that leave before or fail in finish_read.
        png_image_free(&png);
        return std::nullopt;
    }
    RgbImage image(static_cast<int>(png.width), static_cast<int>(png.height));
    const png_color black{0, 0, 0};
    if (!png_image_finish_read(&png, &black, image.pixels.data(), image.width * 3, nullptr)) {
        png_image_free(&png);
        return std::nullopt;
    }
    return image;
}

}  // namespace orvane::vision
