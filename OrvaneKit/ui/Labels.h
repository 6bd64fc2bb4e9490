#pragma once

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QString>

#include <string_view>

class QHBoxLayout;

namespace orvane::ui {

// A label that shows its text as typed (data may hold "<b>" or "&"), in one font and colour.
QLabel* plainLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent);
// A section's heading: bold monospaced text in the subtle colour.
QLabel* sectionHeading(const QString& text, QWidget* parent, int pixels = 11);
// Sets the colour a plain label draws its text in.
void setTextColour(QLabel* label, const QColor& colour);
// A symbol drawn in one colour; its name and colour are kept as the properties "symbol" and "tint".
QLabel* symbolLabel(std::string_view symbol, const QColor& colour, int size, QWidget* parent);
void setSymbol(QLabel* label, std::string_view symbol, const QColor& colour, int size);
// A symbol and a text side by side, both in `colour`, the symbol sized to the font.
QWidget* titledSymbol(std::string_view symbol, const QString& text, const QFont& font, const QColor& colour,
                      QWidget* parent);

}  // namespace orvane::ui
