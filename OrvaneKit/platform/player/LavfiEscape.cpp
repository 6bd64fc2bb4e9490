/*
 * Builds lavfi filter strings for a look. Values are escaped twice, so a path a:b becomes a\\:b,
 * the option parser's backslash itself escaped for the graph parser.
 */
#include "platform/player/LavfiEscape.h"

namespace orvane::player {
namespace {

// Each character found in special gets a backslash before it.
std::string escaped(std::string_view text, std::string_view special) {
    std::string out;
    out.reserve(text.size() * 2);
    for (const char c : text) {
        if (special.find(c) != std::string_view::npos) out += '\\';
        out += c;
    }
    return out;
}

}  // namespace

std::string lavfiGraphValue(std::string_view value) {
    return escaped(escaped(value, ":'\\"), "[],;'\\");
}

std::string lut3dGraph(std::string_view cubePath) {
    return "lut3d=file=" + lavfiGraphValue(cubePath) + ":interp=trilinear";
}

std::string lookGraph(std::string_view cubePath) { return std::string(lookPreviewScale) + "," + lut3dGraph(cubePath); }

}  // namespace orvane::player
