/*
 * A QTextEdit that fixes its own height to the height of its document laid out at the viewport's
 * width. It refits whenever the document's size changes or the widget is resized. wrappingText
 * sets one up as a borderless, read-only, selectable block of plain text.
 */
#include "ui/FittedText.h"

#include <QAbstractTextDocumentLayout>

#include <cmath>

namespace orvane::ui {

FittedText::FittedText(QWidget* parent) : QTextEdit(parent) {
    // A fixed vertical policy stops layouts from stretching the widget past its fitted height.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this, [this] { fit(); });
}

void FittedText::resizeEvent(QResizeEvent* event) {
    QTextEdit::resizeEvent(event);
    fit();
}

void FittedText::fit() {
    // The layout is redone at the present width, so the measured height matches the wrapping.
    document()->setTextWidth(viewport()->width());
    // The frame is counted twice, once for the top and once for the bottom.
    const int height = static_cast<int>(std::ceil(document()->size().height())) + frameWidth() * 2;
    // setFixedHeight causes a resize that calls fit() again; the equal height then stops the loop.
    if (height != this->height()) setFixedHeight(height);
}

FittedText* wrappingText(const QString& text, const QFont& font, const QColor& colour, QWidget* parent) {
    auto* shown = new FittedText(parent);
    shown->setReadOnly(true);
    shown->setFrameShape(QFrame::NoFrame);
    shown->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    shown->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    shown->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    shown->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    shown->setAutoFillBackground(false);
    shown->viewport()->setAutoFillBackground(false);
    shown->document()->setDocumentMargin(0);
    shown->setFont(font);
    QPalette palette = shown->palette();
    // QTextEdit draws its text in the Text role, not in WindowText.
    palette.setColor(QPalette::Text, colour);
    shown->setPalette(palette);
    shown->setPlainText(text);
    return shown;
}

}  // namespace orvane::ui
