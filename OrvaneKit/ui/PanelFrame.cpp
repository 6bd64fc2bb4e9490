/*
 * Draws its own rounded card instead of relying on a style sheet. The style's padding becomes the
 * widget's contents margins, so the single layout that `column` or `row` installs sits inside the
 * padding with no margins of its own. `setStroke` and `setFill` change the stored style and
 * schedule a repaint. `paintEvent` fills the rounded shape and outlines it only when a stroke
 * colour is present.
 */
#include "ui/PanelFrame.h"

#include "ui/QtTheme.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace orvane::ui {
namespace Theme = app::OrvaneTheme;

PanelFrame::Style PanelFrame::panel() { return {qColor(Theme::panelBg), qColor(Theme::border), 12, 16}; }

PanelFrame::PanelFrame(Style style, QWidget* parent) : QWidget(parent), style_(std::move(style)) {
    // The padding is applied as contents margins, which the layout made by `column` or `row`
    // respects; that is why those layouts use zero margins.
    setContentsMargins(style_.padding, style_.padding, style_.padding, style_.padding);
    // The background comes only from `paintEvent`, not from any style sheet.
    setAttribute(Qt::WA_StyledBackground, false);
}

QVBoxLayout* PanelFrame::column(int spacing) {
    // Constructing a layout with `this` installs it on the frame, and a widget holds only one
    // layout, so call either `column` or `row` once.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    layout->setAlignment(Qt::AlignTop);
    return layout;
}

QHBoxLayout* PanelFrame::row(int spacing) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

void PanelFrame::setStroke(std::optional<QColor> stroke) {
    style_.stroke = std::move(stroke);
    // A changed stroke or fill shows only after the next paint; `update` schedules one.
    update();
}

void PanelFrame::setFill(QColor fill) {
    style_.fill = std::move(fill);
    update();
}

void PanelFrame::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The 1-pixel line lies on the half-pixel inside the edge, so it is drawn whole.
    const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(area, style_.radius, style_.radius);
    // The fill is drawn first, so the outline lies on top of the filled edge.
    painter.fillPath(shape, style_.fill);
    if (style_.stroke) {
        painter.setPen(QPen(*style_.stroke, 1));
        painter.drawPath(shape);
    }
}

}  // namespace orvane::ui
