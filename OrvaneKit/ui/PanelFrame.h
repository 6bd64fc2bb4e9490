#pragma once

#include "ui/ChildWidgets.h"
#include <QColor>
#include <QWidget>

#include <optional>

class QBoxLayout;
class QHBoxLayout;
class QVBoxLayout;

namespace orvane::ui {

// A painted card: a rounded rectangle filled, optionally outlined 1 pixel inside its edge, with
// its content inset. The panels of every workspace, their rows and their slots use it.
class PanelFrame : public QWidget {
    ORVANE_NO_OWN_META_OBJECT
public:
    struct Style {
        QColor fill;
        // No outline when absent.
        std::optional<QColor> stroke;
        int radius = 12;
        int padding = 16;
    };
    // The workspace panel: `panelBg`, outlined in `border`, corner 12, inset 16.
    static Style panel();

    explicit PanelFrame(Style style, QWidget* parent = nullptr);
    // The layout of the content, made once: a column or a row with this spacing and no margins.
    QVBoxLayout* column(int spacing);
    QHBoxLayout* row(int spacing);
    const Style& style() const { return style_; }
    void setStroke(std::optional<QColor> stroke);
    void setFill(QColor fill);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Style style_;
};

}  // namespace orvane::ui
