/*
 * Turns the text of a .cube colour table into mpv user-shader source. The table is parsed into a
 * size and RGB triples and rejected unless it is a plain 3D table over 0…1. It is then written as
 * a hex rgba8 3D texture plus a hook that looks each output pixel up in it. writeCubeShader reads
 * the file, converts it, and writes the result under a fresh name in the given folder.
 */
#include "platform/player/CubeShader.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

namespace orvane::player {

std::optional<std::string> cubeShader(std::string_view cubeText) {
    std::istringstream in{std::string(cubeText)};
    std::string line;
    int size = 0;
    std::vector<float> values;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const auto first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#') continue;
        std::istringstream fields(line.substr(first));
        std::string head;
        fields >> head;
        if (head == "TITLE") continue;
        if (head == "LUT_3D_SIZE") {
            // Sizes outside 2…256 are refused; a table with no size line leaves size at 0 and
            // fails the count check below.
            if (!(fields >> size) || size < 2 || size > 256) return std::nullopt;
            continue;
        }
        if (head == "DOMAIN_MIN" || head == "DOMAIN_MAX") {
            const float expected = head == "DOMAIN_MIN" ? 0.0f : 1.0f;
            float r = 0, g = 0, b = 0;
            if (!(fields >> r >> g >> b) || r != expected || g != expected || b != expected) return std::nullopt;
            continue;
        }
        // LUT_1D_SIZE, LUT_3D_INPUT_RANGE and anything else unknown: left to the filter.
        if (!(head[0] == '-' || head[0] == '+' || head[0] == '.' || (head[0] >= '0' && head[0] <= '9'))) return std::nullopt;
        float r = 0, g = 0, b = 0;
        std::istringstream triple(line.substr(first));
        // The first three numbers are the entry; NaN or infinity rejects the whole table.
        if (!(triple >> r >> g >> b) || !std::isfinite(r) || !std::isfinite(g) || !std::isfinite(b)) return std::nullopt;
        values.insert(values.end(), {r, g, b});
    }
    const auto texels = static_cast<std::size_t>(size) * static_cast<std::size_t>(size) * static_cast<std::size_t>(size);
    // For size 33 that is 35937 texels, so exactly 107811 values must have been read.
    if (size == 0 || values.size() != texels * 3) return std::nullopt;

    // Red varies fastest in the file, as x does in the texture.
    std::string shader;
    // Eight hex digits per texel, plus room for the fixed text.
    shader.reserve(texels * 8 + 1024);
    shader += "//!TEXTURE ORVANE_LOOK\n";
    shader += "//!SIZE " + std::to_string(size) + ' ' + std::to_string(size) + ' ' + std::to_string(size) + '\n';
    shader += "//!FORMAT rgba8\n//!FILTER LINEAR\n//!BORDER CLAMP\n";
    static constexpr char digits[] = "0123456789abcdef";
    for (std::size_t texel = 0; texel < texels; ++texel) {
        for (int channel = 0; channel < 4; ++channel) {
            const float value = channel < 3 ? values[texel * 3 + static_cast<std::size_t>(channel)] : 1.0f;
            // Clamped to 0…1 and rounded: 0.5 gives 127.5, which rounds to 128 and is written
            // "80"; alpha is always 1.0, written "ff".
            const auto byte = static_cast<std::uint8_t>(std::lround(std::clamp(value, 0.0f, 1.0f) * 255.0f));
            shader += digits[byte >> 4];
            shader += digits[byte & 0xf];
        }
    }
    // "33.0" for size 33 keeps GLSL in floats; with it, input 0 samples 0.5/33 and input 1 samples
    // 32.5/33, the centres of the end texels.
    const std::string n = std::to_string(size) + ".0";
    shader += "\n\n//!HOOK OUTPUT\n//!BIND HOOKED\n//!BIND ORVANE_LOOK\n//!DESC look\n";
    shader += "vec4 hook() {\n";
    shader += "    vec4 colour = HOOKED_texOff(0);\n";
    // Texel centres: 0 and 1 land on the first and last entries, as the filter's trilinear does.
    shader += "    vec3 at = clamp(colour.rgb, 0.0, 1.0) * ((" + n + " - 1.0) / " + n + ") + 0.5 / " + n + ";\n";
    shader += "    colour.rgb = texture(ORVANE_LOOK, at).rgb;\n";
    shader += "    return colour;\n}\n";
    return shader;
}

std::optional<std::filesystem::path> writeCubeShader(const std::filesystem::path& cube,
                                                     const std::filesystem::path& folder) {
    std::ifstream in(cube, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    const auto shader = cubeShader(text.str());
    if (!shader) return std::nullopt;
    // Shared by every call in the process, so each shader gets a new name: look-1.glsl,
    // look-2.glsl and so on.
    static std::atomic<std::uint64_t> counter{0};
    const auto path = folder / ("look-" + std::to_string(++counter) + ".glsl");
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << *shader;
    out.close();
    // Checked after close, so a failure while flushing also counts.
    if (!out) return std::nullopt;
    return path;
}

}  // namespace orvane::player
