#pragma once

#include <string>
#include <string_view>

namespace orvane::player {

// `value` as one option value of a filter inside a filter graph: escaped for the option parser
// (':' '\'' '\\'), and that result again for the graph parser ('[' ']' ',' ';' '\'' '\\').
std::string lavfiGraphValue(std::string_view value);

// The graph that shows a picture through a ".cube" table with trilinear interpolation.
std::string lut3dGraph(std::string_view cubePath);

}  // namespace orvane::player
