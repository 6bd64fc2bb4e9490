/*
 * Factory functions that build buttons, check boxes, steppers, dividers and list sections, keeping
 * their sizes, fonts and style sheets in one place. Each control size maps to a minimum height and
 * a point size, and a button's symbol is drawn three pixels larger than its font. rowsSection
 * stacks a divider, a heading and a rows layout for the caller to fill, and clearRows empties such
 * a layout again. Each widget is created under the parent it is given.
 */
#include "ui/Controls.h"

#include "ui/Labels.h"
#include "ui/QtTheme.h"
#include "ui/SymbolIcons.h"

#include <QCheckBox>
#include <QFrame>
#include <QLayout>
#include <QPalette>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <string>

namespace orvane::ui {
namespace Theme = app::OrvaneTheme;

namespace {

int heightOf(ControlSize size) {
    switch (size) {
        case ControlSize::mini: return 20;
        case ControlSize::small: return 24;
        case ControlSize::regular: return 28;
        case ControlSize::large: return 36;
    }
    // Reached only for a value outside the four enumerators, and answers as regular.
    return 28;
}

int fontOf(ControlSize size) {
    switch (size) {
        case ControlSize::mini: return 10;
        case ControlSize::small: return 11;
        case ControlSize::regular: return 13;
        case ControlSize::large: return 14;
    }
    return 13;
}

void setButtonSymbol(QPushButton* button, std::string_view symbol, const QColor& colour, ControlSize size) {
    if (symbol.empty()) return;
    // For example, 16 pixels for regular and 13 for mini.
    const int side = fontOf(size) + 3;
    button->setIcon(symbolIcon(symbol, colour, side));
    button->setIconSize(QSize(side, side));
    // The symbol's name stays readable from the button as its "symbol" property.
    button->setProperty("symbol", QString::fromUtf8(symbol.data(), static_cast<qsizetype>(symbol.size())));
}

}  // namespace

QPushButton* borderedButton(const QString& text, ControlSize size, QWidget* parent, std::string_view symbol) {
    auto* button = new QPushButton(text, parent);
    button->setFont(systemFont(fontOf(size), QFont::Medium));
    button->setMinimumHeight(heightOf(size));
    // Bordered buttons take a white symbol.
    setButtonSymbol(button, symbol, Qt::white, size);
    // The toolkit gives every text button a wide minimum; small ones fit their text.
    if (size == ControlSize::mini || size == ControlSize::small)
        button->setStyleSheet(QStringLiteral("QPushButton { padding: 2px 8px; }"));
    return button;
}

QPushButton* prominentButton(const QString& text, const QColor& tint, ControlSize size, QWidget* parent,
                             std::string_view symbol) {
    auto* button = new QPushButton(text, parent);
    button->setFont(systemFont(fontOf(size), QFont::DemiBold));
    button->setMinimumHeight(heightOf(size));
    button->setProperty("tint", tint);
    QColor faded = tint;
    // The disabled background is the tint at 35% alpha; it is written with HexArgb below, because
    // a plain name() drops the alpha.
    faded.setAlphaF(0.35f);
    const QColor ink(18, 20, 24);
    // Hover lightens the tint by 10% and pressed darkens it by 15%, while the text stays in the
    // near-black ink.
    button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 6px;"
                                         " padding: 4px 12px; }"
                                         "QPushButton:hover { background: %3; }"
                                         "QPushButton:pressed { background: %4; }"
                                         "QPushButton:disabled { background: %5; color: rgba(18,20,24,0.6); }")
                              .arg(tint.name(), ink.name(), tint.lighter(110).name(), tint.darker(115).name(),
                                   faded.name(QColor::HexArgb)));
    // The symbol is drawn in the same ink as the text.
    setButtonSymbol(button, symbol, ink, size);
    return button;
}

QPushButton* plainButton(QWidget* parent) {
    auto* button = new QPushButton(parent);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; padding: 0; }"));
    return button;
}

QCheckBox* checkBox(const std::string& label, const char* name, QWidget* parent) {
    auto* box = new QCheckBox(actionText(label), parent);
    box->setObjectName(name);
    box->setFont(systemFont(12));
    return box;
}

QSpinBox* stepper(const char* name, int minimum, int maximum, const QString& prefix, const QString& suffix, QWidget* parent) {
    auto* box = new QSpinBox(parent);
    box->setObjectName(name);
    box->setFont(systemFont(12));
    box->setRange(minimum, maximum);
    box->setSingleStep(1);
    box->setPrefix(prefix);
    box->setSuffix(suffix);
    return box;
}

QWidget* filled(QWidget* widget, const QColor& colour) {
    // The background must be filled automatically, otherwise the palette's Window colour set below
    // is never painted.
    widget->setAutoFillBackground(true);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, colour);
    widget->setPalette(palette);
    return widget;
}

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setObjectName("divider");
    line->setFixedHeight(1);
    // A fixed 1-pixel height whose background is the border colour, with border none, so the whole
    // widget is the line.
    line->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(qColor(Theme::border).name(QColor::HexArgb)));
    return line;
}

RowsSection rowsSection(const QString& heading, const char* headingName, QWidget* parent) {
    auto* section = new QWidget(parent);
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    // The divider, heading and list are spaced 12 pixels apart, the same as the rows inside the
    // list.
    column->setSpacing(12);
    column->addWidget(divider(section));
    auto* title = plainLabel(heading, monospacedFont(10, QFont::Bold), qColor(Theme::subtleText), section);
    title->setObjectName(headingName);
    column->addWidget(title);
    auto* list = new QWidget(section);
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(12);
    column->addWidget(list);
    return {section, rows};
}

void clearRows(QLayout* layout) {
    // Takes the first item each time until the layout returns none.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // Hidden at once, so the row disappears now even though deletion waits for the event
            // loop.
            widget->hide();
            widget->deleteLater();
        }
        // Only the layout item is deleted here; its widget goes through deleteLater.
        delete item;
    }
}

}  // namespace orvane::ui
