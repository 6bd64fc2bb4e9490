#pragma once

#include <string>
#include <string_view>

namespace orvane::player {

// `value` as one option value of a filter inside a filter graph: escaped for the option parser
// (':' '\'' '\\'), and that result again for the graph parser ('[' ']' ',' ';' '\'' '\\').
std::string lavfiGraphValue(std::string_view value);

// The graph that shows a picture through a ".cube" table with trilinear interpolation.
std::string lut3dGraph(std::string_view cubePath);

// A picture wider than a preview pane is brought down to 960 pixels before its look, so a look
// costs a quarter as much on a 1080p clip; narrower pictures pass unchanged.
inline constexpr std::string_view lookPreviewScale = "scale=w=min(960\\,iw):h=-2";

// The preview's graph for a look applied by the filter: the scale above, then the table.
std::string lookGraph(std::string_view cubePath);

}  // namespace orvane::player
