#pragma once

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QString>

namespace orvane::ui {

// One line of plain text that ends in an ellipsis only when its width is too small for it. It
// asks for its whole text but gives way down to a few letters.
class ElidedLabel : public QLabel {
public:
    ElidedLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent);
    // Where the ellipsis goes; the end by default.
    void setElideMode(Qt::TextElideMode mode);
    // The text as drawn at the present width.
    QString shownText() const;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Qt::TextElideMode mode_ = Qt::ElideRight;
};

}  // namespace orvane::ui
