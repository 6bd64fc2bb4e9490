#pragma once

#include "ui/ChildWidgets.h"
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

}  // namespace orvane::ui
