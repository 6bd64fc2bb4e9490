#pragma once

#include "ui/ChildWidgets.h"
#include <QColor>
#include <QLabel>

namespace orvane::ui {

// A plain-text label on a filled capsule: badges, the "CARD" mark and the verification tag.
class Capsule : public QLabel {
    ORVANE_NO_OWN_META_OBJECT
public:
    // Padding around the text, in logical pixels.
    Capsule(int horizontalPadding, int verticalPadding, QWidget* parent = nullptr);
    // Text and symbol drawn in `colour`, the capsule filled with it at `fillOpacity`.
    void show(const QString& text, const QColor& colour, double fillOpacity, const QString& symbol = {});
    QColor colour() const { return colour_; }
    QString symbolName() const { return symbol_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor colour_;
    double fillOpacity_ = 0.2;
    QString symbol_;
    int horizontal_;
    int vertical_;
};

}  // namespace orvane::ui
