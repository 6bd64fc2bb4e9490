// Whatever a ".cube" file holds, reading it either gives a complete table or one of the user's
// sentences, and a table it gives filters a picture without reading past its end.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>

#include "dailies/ViewingLook.h"
#include "platform/core/Error.h"
#include "platform/media/ColorCube.h"

using namespace orvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        const ViewingLook look = ViewingLook::cube(std::span<const std::uint8_t>(data, size));
        const auto n = static_cast<std::size_t>(look.dimension);
        if (look.dimension < 2 || look.dimension > 128 || look.rgba.size() != n * n * n * 16) __builtin_trap();
        if (look.dimension <= 16) {
            media::Image picture = media::Image::filled(8, 2, 0, 128, 255);
            look.apply(picture);
        }
    } catch (const Error& e) {
        const std::string& m = e.message();
        if (m != "Choose a UTF-8 3D .cube LUT." && m != "This LUT requires a nonstandard input domain." &&
            m != "Invalid 3D LUT size." && m != "Invalid 3D LUT row." && m != "Incomplete 3D LUT.")
            __builtin_trap();
    }
    return 0;
}
