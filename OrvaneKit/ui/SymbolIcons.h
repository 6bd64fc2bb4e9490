#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>

#include <string_view>

namespace orvane::ui {

// The symbol names the screens use, drawn from SVG shapes bundled in the program.
bool hasSymbol(std::string_view name);
// The symbol drawn in one colour at a logical size; an unknown name gives an empty pixmap.
QPixmap symbolPixmap(std::string_view name, const QColor& colour, int size, qreal devicePixelRatio = 1.0);
QIcon symbolIcon(std::string_view name, const QColor& colour, int size = 16);

}  // namespace orvane::ui
