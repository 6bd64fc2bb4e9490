#include "ui/cull/CullWidgets.h"

#include "ui/QtTheme.h"
#include "ui/SymbolIcons.h"

#include <QLayout>
#include <QPainter>
#include <QPushButton>

namespace orvane::ui::cull {

Pill::Pill(const QString& text, const QFont& font, const QColor& textColour, const QColor& fill,
           std::optional<QColor> outline, int horizontalPadding, int verticalPadding, QWidget* parent)
    : QLabel(parent), fill_(fill), outline_(outline) {
    setTextFormat(Qt::PlainText);
    setText(text);
    setFont(font);
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, textColour);
    setPalette(palette);
    setContentsMargins(horizontalPadding, verticalPadding, horizontalPadding, verticalPadding);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void Pill::paintEvent(QPaintEvent* event) {
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const double radius = box.height() / 2;
        painter.setBrush(fill_);
        painter.setPen(outline_ ? QPen(*outline_, 1) : Qt::NoPen);
        painter.drawRoundedRect(box, radius, radius);
    }
    QLabel::paintEvent(event);
}

QLabel* plainLabel(const std::string& text, const QFont& font, const QColor& colour, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(qText(text));
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

QPushButton* tintedButton(const std::string& text, const QColor& tint, bool prominent, QWidget* parent, const char* symbol) {
    auto* button = new QPushButton(actionText(text), parent);
    QPalette palette = button->palette();
    if (prominent) {
        palette.setColor(QPalette::Button, tint);
        palette.setColor(QPalette::ButtonText, QColor(tint.lightnessF() > 0.6 ? Qt::black : Qt::white));
    } else {
        palette.setColor(QPalette::ButtonText, tint);
    }
    button->setPalette(palette);
    if (symbol && hasSymbol(symbol))
        button->setIcon(symbolIcon(symbol, palette.color(QPalette::ButtonText), 14));
    return button;
}

void clearLayout(QWidget* widget) {
    QLayout* layout = widget->layout();
    if (!layout) return;
    while (QLayoutItem* item = layout->takeAt(0)) {
        // Later: the widget may be the one whose click led here.
        if (QWidget* child = item->widget()) {
            child->hide();
            child->deleteLater();
        }
        delete item;
    }
}

}  // namespace orvane::ui::cull
