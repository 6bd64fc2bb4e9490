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
    if (!ownerTip_.isEmpty()) return ownerTip_;
    return shownText() != text() ? text() : QString();
}

void ElidedLabel::syncToolTip() {
    if (!ownerTip_.isEmpty()) return;
    const QString own = shownText() != text() ? text() : QString();
    if (toolTip() == own) return;
    settingOwnTip_ = true;
    setToolTip(own);
    settingOwnTip_ = false;
}

bool ElidedLabel::event(QEvent* event) {
    // Sent as the tooltip is set: one the label did not set itself is its owner's.
    if (event->type() == QEvent::ToolTipChange && !settingOwnTip_) ownerTip_ = toolTip();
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
