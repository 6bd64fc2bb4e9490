#include "ui/FittedText.h"

#include <QAbstractTextDocumentLayout>

#include <cmath>

namespace orvane::ui {

FittedText::FittedText(QWidget* parent) : QTextEdit(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this, [this] { fit(); });
}

void FittedText::resizeEvent(QResizeEvent* event) {
    QTextEdit::resizeEvent(event);
    fit();
}

void FittedText::fit() {
    document()->setTextWidth(viewport()->width());
    const int height = static_cast<int>(std::ceil(document()->size().height())) + frameWidth() * 2;
    if (height != this->height()) setFixedHeight(height);
}

}  // namespace orvane::ui
