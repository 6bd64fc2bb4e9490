#include "ui/ElidedLabel.h"

#include "ui/Labels.h"

#include <QEvent>
#include <QPainter>

namespace orvane::ui {

ElidedLabel::ElidedLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setText(text);
    setFont(font);
    setTextColour(this, colour);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void ElidedLabel::setElideMode(Qt::TextElideMode mode) {
    mode_ = mode;
    update();
}

QString ElidedLabel::shownText() const { return fontMetrics().elidedText(text(), mode_, contentsRect().width()); }

QSize ElidedLabel::minimumSizeHint() const {
    const QFontMetrics metrics = fontMetrics();
    const QMargins m = contentsMargins();
    return {metrics.horizontalAdvance(text().left(3) + QStringLiteral("\u2026")) + m.left() + m.right(),
            metrics.height() + m.top() + m.bottom()};
}

QString ElidedLabel::hoverTip() const {
    if (!toolTip().isEmpty() && toolTip() != ownTip_) return toolTip();
    return shownText() != text() ? text() : QString();
}

void ElidedLabel::syncToolTip() {
    const bool cut = shownText() != text();
    const bool ours = toolTip() == ownTip_;
    if (!ours && !toolTip().isEmpty()) return;
    ownTip_ = cut ? text() : QString();
    if (toolTip() != ownTip_) setToolTip(ownTip_);
}

bool ElidedLabel::event(QEvent* event) {
    // The text may have changed since the label was last drawn.
    if (event->type() == QEvent::ToolTip) syncToolTip();
    return QLabel::event(event);
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    syncToolTip();
}

void ElidedLabel::paintEvent(QPaintEvent* event) {
    syncToolTip();
    const QString shown = shownText();
    // Whole text that can be selected is drawn by the label itself, which draws the selection too.
    if (shown == text() && (textInteractionFlags() & Qt::TextSelectableByMouse)) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(palette().color(isEnabled() ? QPalette::Normal : QPalette::Disabled, QPalette::WindowText));
    painter.drawText(contentsRect(), static_cast<int>(alignment() | Qt::TextSingleLine), shown);
}

}  // namespace orvane::ui
