/*
 * Maps each pixel's red, green and blue through a 3D lookup table by trilinear interpolation, in
 * place; alpha is left as it was. A 256-entry table, built once per call, gives each 8-bit value
 * its lattice cell and its offset in that cell. Large images are split into row bands filtered on
 * separate threads.
 */
#include "platform/media/ColorCube.h"

#include <algorithm>
#include <cmath>
#include <thread>
#include <vector>

#include "platform/concurrency/UsableCores.h"

namespace orvane::media {

namespace {

// The lattice index below a value and the distance from it toward the next index, from 0 up to
// just below 1.
struct Axis {
    int lower = 0;
    float fraction = 0;
};

// The table runs red fastest, then green, then blue, with 4 floats per entry. For a dimension of
// 17, strideG is 68 and strideB is 1156.
void filterRows(Image& image, int dimension, const float* table, const std::vector<Axis>& axis, int firstRow, int endRow) {
    const std::size_t n = static_cast<std::size_t>(dimension);
    const std::size_t strideG = n * 4;
    const std::size_t strideB = n * n * 4;
    for (int y = firstRow; y < endRow; ++y) {
        std::uint8_t* p = image.pixel(0, y);
        for (int x = 0; x < image.width; ++x, p += 4) {
            const Axis& r = axis[p[0]];
            const Axis& g = axis[p[1]];
            const Axis& b = axis[p[2]];
            const float* c000 = table + static_cast<std::size_t>(r.lower) * 4 + static_cast<std::size_t>(g.lower) * strideG +
                                static_cast<std::size_t>(b.lower) * strideB;
            // At the top lattice index the step is 0, so the same entry is reused instead of
            // reading past the table; the fraction there is 0.
            const std::size_t dr = r.lower + 1 < dimension ? 4 : 0;
            const std::size_t dg = g.lower + 1 < dimension ? strideG : 0;
            const std::size_t db = b.lower + 1 < dimension ? strideB : 0;
            for (int k = 0; k < 3; ++k) {
                const float v000 = c000[k], v100 = c000[dr + k], v010 = c000[dg + k], v110 = c000[dr + dg + k];
                const float v001 = c000[db + k], v101 = c000[dr + db + k], v011 = c000[dg + db + k], v111 = c000[dr + dg + db + k];
                const float c00 = v000 + (v100 - v000) * r.fraction;
                const float c10 = v010 + (v110 - v010) * r.fraction;
                const float c01 = v001 + (v101 - v001) * r.fraction;
                const float c11 = v011 + (v111 - v011) * r.fraction;
                const float c0 = c00 + (c10 - c00) * g.fraction;
                const float c1 = c01 + (c11 - c01) * g.fraction;
                // Adding 0.5 before truncation rounds to the nearest value.
                float v = (c0 + (c1 - c0) * b.fraction) * 255.0f + 0.5f;
                // A NaN in a table compares false both ways and ends up black.
                v = v > 0.0f ? (v < 255.0f ? v : 255.0f) : 0.0f;
                p[k] = static_cast<std::uint8_t>(v);
            }
        }
    }
}

}  // namespace

void applyColorCube(Image& image, int dimension, std::span<const float> rgba) {
    // Any mismatch in the table or image size leaves the image untouched.
    if (dimension < 2 || image.empty()) return;
    const std::size_t n = static_cast<std::size_t>(dimension);
    if (rgba.size() != n * n * n * 4) return;
    if (image.rgba.size() != static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 4) return;
    // The lattice cell and the position inside it depend on one 8-bit value only.
    std::vector<Axis> axis(256);
    for (int v = 0; v < 256; ++v) {
        // For example, a dimension of 17 and v = 128 give 8.03, so lower is 8 and fraction is
        // 0.03.
        const float position = static_cast<float>(v) * static_cast<float>(dimension - 1) / 255.0f;
        const int lower = std::min(static_cast<int>(position), dimension - 1);
        axis[static_cast<std::size_t>(v)] = {lower, position - static_cast<float>(lower)};
    }
    // Large frames are split into bands of rows, one per core it may use, so that a 4K frame does not hold up the encoder.
    const std::size_t pixels = static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);
    const int bands = pixels < 200'000 ? 1 : static_cast<int>(std::clamp<std::size_t>(usableCores(), 1, 8));
    if (bands == 1) {
        filterRows(image, dimension, rgba.data(), axis, 0, image.height);
        return;
    }
    std::vector<std::jthread> workers;
    // Rounds up; for example, 2160 rows in 8 bands gives 270 rows each.
    const int rowsPerBand = (image.height + bands - 1) / bands;
    for (int band = 1; band < bands; ++band) {
        const int first = band * rowsPerBand;
        const int end = std::min(image.height, first + rowsPerBand);
        if (first >= end) break;
        // Each band covers different rows, so no pixel is written twice. The jthreads join when
        // `workers` is destroyed, after the calling thread's own band, so the captured references
        // stay valid.
        workers.emplace_back([&, first, end] { filterRows(image, dimension, rgba.data(), axis, first, end); });
    }
    filterRows(image, dimension, rgba.data(), axis, 0, std::min(image.height, rowsPerBand));
}

}  // namespace orvane::media
