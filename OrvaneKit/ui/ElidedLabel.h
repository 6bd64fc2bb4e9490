#pragma once

#include "ui/ChildWidgets.h"
#include <QColor>
#include <QFont>
#include <QLabel>
#include <QString>

namespace orvane::ui {

// One line of plain text that ends in an ellipsis only when its width is too small for it. It
// asks for its whole text but gives way down to a few letters. While cut, its whole text is its
// tooltip unless the caller gave it one of its own.
class ElidedLabel : public QLabel {
    ORVANE_NO_OWN_META_OBJECT
public:
    ElidedLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent);
    // Where the ellipsis goes; the end by default.
    void setElideMode(Qt::TextElideMode mode);
    // The text as drawn at the present width.
    QString shownText() const;
    QSize minimumSizeHint() const override;
    // The tooltip a pointer resting on the label gets now: the owner's, or the whole text while cut.
    QString hoverTip() const;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Gives the whole text as tooltip while it is cut, and takes it back once it shows whole; a
    // tooltip its owner set is never touched.
    void syncToolTip();

    Qt::TextElideMode mode_ = Qt::ElideRight;
    // The tooltip the owner set last, told apart from the label's own as it is set: an owner may
    // well give the whole text, which the label also gives itself.
    QString ownerTip_;
    bool settingOwnTip_ = false;
};

}  // namespace orvane::ui
