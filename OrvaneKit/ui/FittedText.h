#pragma once

#include "ui/ChildWidgets.h"
#include <QColor>
#include <QFont>
#include <QString>
#include <QTextEdit>

namespace orvane::ui {

// Read-only text as tall as its lines at its present width: no scrolling, no empty space. The
// caller chooses where lines may break (a link without spaces breaks anywhere).
class FittedText : public QTextEdit {
    ORVANE_NO_OWN_META_OBJECT
public:
    explicit FittedText(QWidget* parent);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void fit();
};

// Plain text drawn as a label is, that can be selected whole: lines break between words, and inside
// a word (a long name or path) only where it is wider than the room, so that no text widens a page.
FittedText* wrappingText(const QString& text, const QFont& font, const QColor& colour, QWidget* parent);

}  // namespace orvane::ui
