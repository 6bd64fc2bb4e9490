#pragma once

#include "app/OrvaneTheme.h"
#include "ui/WindowContent.h"

#include <QColor>
#include <QFont>
#include <QString>

#include <string>

class QApplication;
class QWidget;

namespace orvane::ui {

QColor qColor(app::Colour colour, double opacityScale = 1.0);
QColor qColor(const Tint& tint, double opacityScale = 1.0);
// The toolkit's secondary text colour: the palette's `subtleText`.
QColor secondaryColour();
QColor systemOrange();

// Legibility as the accessibility guidelines measure it: the relative luminance of an opaque
// colour, the contrast ratio of two (1 to 21), and `top` drawn over an opaque `bottom`.
double relativeLuminance(const QColor& colour);
double contrastRatio(const QColor& a, const QColor& b);
QColor over(const QColor& top, const QColor& bottom);
// `text` moved towards white (or black on a light background) just enough to reach `ratio` on `background`.
QColor legibleOn(const QColor& text, const QColor& background, double ratio = 4.5);

// Fusion with the dark palette, whatever the desktop theme says.
void applyDarkTheme(QApplication& application);

// Sizes are logical pixels, so the layout does not follow the desktop's point size.
QFont systemFont(int pixels, QFont::Weight weight = QFont::Normal);
QFont monospacedFont(int pixels, QFont::Weight weight = QFont::Normal);

QString qText(const std::string& text);
// A text for a menu item or button: "&" shows as itself instead of marking a mnemonic.
QString actionText(const std::string& text);

}  // namespace orvane::ui
