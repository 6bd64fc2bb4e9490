/*
 * Paints a label on a rounded capsule filled with its own text colour at reduced opacity, with an
 * optional symbol at the left padding. show stores the colour, opacity and symbol and widens the
 * left margin to make room for the icon. paintEvent draws the fill and the icon first, then lets
 * QLabel draw the text over them.
 */
#include "ui/Capsule.h"

#include "ui/SymbolIcons.h"

#include <QPainter>
#include <QPainterPath>

namespace orvane::ui {

Capsule::Capsule(int horizontalPadding, int verticalPadding, QWidget* parent)
    : QLabel(parent), horizontal_(horizontalPadding), vertical_(verticalPadding) {
    setContentsMargins(horizontal_, vertical_, horizontal_, vertical_);
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignCenter);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void Capsule::show(const QString& text, const QColor& colour, double fillOpacity, const QString& symbol) {
    colour_ = colour;
    fillOpacity_ = fillOpacity;
    symbol_ = symbol;
    // A style sheet, so that a list's own sheet does not recolour the text.
    setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(colour.name(QColor::HexArgb)));
    // One line height plus a 3-pixel gap: a 16-pixel line adds 19 pixels to the left margin.
    const int iconRoom = symbol.isEmpty() ? 0 : fontMetrics().height() + 3;
    setContentsMargins(horizontal_ + iconRoom, vertical_, horizontal_, vertical_);
    setText(text);
    setVisible(true);
    update();
}

void Capsule::paintEvent(QPaintEvent* event) {
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // The half-pixel inset keeps the antialiased edge inside the widget, and a radius of half
        // the height gives round ends.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        path.addRoundedRect(r, r.height() / 2, r.height() / 2);
        QColor fill = colour_;
        // Opacity multiplies the colour's own alpha: 0.2 on an opaque colour gives alpha 0.2.
        fill.setAlphaF(static_cast<float>(colour_.alphaF() * fillOpacity_));
        painter.fillPath(path, fill);
        if (!symbol_.isEmpty()) {
            const int side = fontMetrics().height();
            const QPixmap icon = symbolPixmap(symbol_.toStdString(), colour_, side, devicePixelRatioF());
            // The icon sits at the left padding, centred vertically, in the room that show
            // reserved.
            painter.drawPixmap(horizontal_, (height() - side) / 2, icon);
        }
    }
    QLabel::paintEvent(event);
}

}  // namespace orvane::ui
