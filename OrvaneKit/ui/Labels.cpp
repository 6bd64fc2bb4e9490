/*
 * Small factories for plain-text labels and symbol labels. Each builds a QLabel, sets its font and
 * colour through the palette, and hands it to `parent`. titledSymbol combines a symbol label and a
 * text label in a row whose symbol size is derived from the font.
 */
#include "ui/Labels.h"

#include "ui/QtTheme.h"
#include "ui/SymbolIcons.h"

#include <QHBoxLayout>

#include <string>

namespace orvane::ui {

QLabel* plainLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent) {
    auto* label = new QLabel(parent);
    // Plain text shows "<b>" or "&" as typed rather than reading them as markup.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(font);
    setTextColour(label, colour);
    return label;
}

QLabel* sectionHeading(const QString& text, QWidget* parent, int pixels) {
    return plainLabel(text, monospacedFont(pixels, QFont::Bold), qColor(Theme::subtleText), parent);
}

void setTextColour(QLabel* label, const QColor& colour) {
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, colour);
    label->setPalette(p);
}

void setSymbol(QLabel* label, std::string_view symbol, const QColor& colour, int size) {
    // The name and colour stay on the label so other code can read them back.
    label->setProperty("symbol", QString::fromUtf8(symbol.data(), static_cast<qsizetype>(symbol.size())));
    label->setProperty("tint", colour);
    // The pixmap is drawn at the label's device pixel ratio so it stays sharp on high-density
    // screens.
    label->setPixmap(symbolPixmap(symbol, colour, size, label->devicePixelRatioF()));
}

QLabel* symbolLabel(std::string_view symbol, const QColor& colour, int size, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setAlignment(Qt::AlignCenter);
    setSymbol(label, symbol, colour, size);
    return label;
}

QWidget* titledSymbol(std::string_view symbol, const QString& text, const QFont& font, const QColor& colour,
                      QWidget* parent) {
    auto* holder = new QWidget(parent);
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    // For example, a 13-pixel font gives a symbol of 15; a font set in points has a pixelSize of
    // -1 and also gets 15.
    const int size = font.pixelSize() > 0 ? font.pixelSize() + 2 : 15;
    auto* icon = symbolLabel(symbol, colour, size, holder);
    icon->setObjectName("titleSymbol");
    auto* label = plainLabel(text, font, colour, holder);
    label->setObjectName("titleText");
    row->addWidget(icon);
    row->addWidget(label);
    // The stretch keeps the symbol and text packed at the left of the row.
    row->addStretch(1);
    return holder;
}

}  // namespace orvane::ui
