/*
 * Decodes JPEG thumbnails with libjpeg-turbo into BGRX rows laid out like a cairo RGB24 surface.
 * readJpegFile checks the file's type and size before reading, then hands the bytes to decodeJpeg.
 * decodeJpeg checks the header's dimensions before allocating pixels. Any failure or exception
 * yields nothing.
 */
#include "platform/graphics/Bitmap.h"

#include <cairo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <cerrno>

namespace orvane::Graphics {

std::optional<Bitmap> decodeJpeg(const std::uint8_t* bytes, std::size_t size) noexcept {
    // The size must fit the unsigned long the decoder takes; where that type is 32 bits, a larger
    // buffer is refused rather than truncated.
    if (!bytes || size == 0 || size > static_cast<std::size_t>(static_cast<unsigned long>(-1))) return std::nullopt;
    tjhandle handle = tjInitDecompress();
    if (!handle) return std::nullopt;
    std::optional<Bitmap> out;
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    if (tjDecompressHeader3(handle, bytes, static_cast<unsigned long>(size), &width, &height, &subsampling,
                            &colorspace) == 0 &&
        width > 0 && height > 0 && static_cast<std::int64_t>(width) * height <= maxThumbnailPixels) {
        try {
            Bitmap bitmap;
            bitmap.width = width;
            bitmap.height = height;
            bitmap.stride = cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, width);
            bitmap.pixels.resize(static_cast<std::size_t>(bitmap.stride) * static_cast<std::size_t>(height));
            if (tjDecompress2(handle, bytes, static_cast<unsigned long>(size), bitmap.pixels.data(), width,
                              bitmap.stride, height, TJPF_BGRX, 0) == 0)
                out = std::move(bitmap);
        } catch (...) {
            out.reset();
        }
    }
    tjDestroy(handle);
    return out;
}

std::optional<Bitmap> readJpegFile(const std::filesystem::path& path, std::size_t maxBytes) noexcept {
    // O_NONBLOCK: opening a FIFO must not wait for a writer before the type check refuses it.
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return std::nullopt;
    std::optional<Bitmap> out;
    struct stat info {};
    // The positive-size test also turns away empty files, and the bound refuses oversized ones
    // before any allocation.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0 &&
        static_cast<std::uint64_t>(info.st_size) <= maxBytes) {
        try {
            std::vector<std::uint8_t> bytes(static_cast<std::size_t>(info.st_size));
            std::size_t filled = 0;
            while (filled < bytes.size()) {
                const ssize_t n = ::read(fd, bytes.data() + filled, bytes.size() - filled);
                if (n < 0 && errno == EINTR) continue;
                // A read error or an early end, such as a file that shrank, stops the loop;
                // whatever was read is still decoded.
                if (n <= 0) break;
                filled += static_cast<std::size_t>(n);
            }
            if (filled > 0) out = decodeJpeg(bytes.data(), filled);
        } catch (...) {
            out.reset();
        }
    }
    ::close(fd);
    return out;
}

}  // namespace orvane::Graphics
