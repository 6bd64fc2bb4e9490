#pragma once

#include "ui/QtTheme.h"

#include <QImage>
#include <QPushButton>
#include <QRect>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>

namespace orvane::ui::testing {

// What a filled button shows, measured on its rendering: its fill, the strongest contrast of any
// pixel on it against the fill (its text), and the inset of that text from the left and right.
struct FilledLook {
    QColor fill;
    double textContrast = 1;
    int leftInset = 0;
    int rightInset = 0;
    bool roundedCorners = false;
};

inline FilledLook filledLook(QWidget& button) {
    // Drawn as on screen, over nothing: what the button itself leaves unpainted stays clear.
    QImage image(button.size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    button.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    FilledLook look;
    look.fill = image.pixelColor(image.width() / 2, 2);
    int first = image.width(), last = -1;
    for (int y = 3; y < image.height() - 3; ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.alpha() < 255) continue;
            const double ratio = contrastRatio(pixel, look.fill);
            look.textContrast = std::max(look.textContrast, ratio);
            if (ratio >= 3) {
                first = std::min(first, x);
                last = std::max(last, x);
            }
        }
    look.leftInset = first;
    look.rightInset = image.width() - 1 - last;
    look.roundedCorners = image.pixelColor(1, 1) != look.fill;
    return look;
}

// The strongest contrast inside `area` of `widget` as its parent draws it, against the colour at
// the area's top-left corner (the background).
inline double strongestContrast(QWidget& widget, const QRect& area) {
    QWidget& parent = *widget.parentWidget();
    const QImage image = parent.grab(QRect(widget.mapTo(&parent, area.topLeft()), area.size())).toImage();
    const QColor background = image.pixelColor(0, 0);
    double best = 1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) best = std::max(best, contrastRatio(image.pixelColor(x, y), background));
    return best;
}

// Dark text on the light fills, readable (4.5:1), padded and rounded like the other main actions.
inline void expectReadableFill(QPushButton& button) {
    SCOPED_TRACE(button.text().toStdString());
    ASSERT_TRUE(button.isVisible());
    const FilledLook look = filledLook(button);
    EXPECT_GE(look.textContrast, 4.5);
    EXPECT_GE(look.leftInset, 8);
    EXPECT_GE(look.rightInset, 8);
    EXPECT_TRUE(look.roundedCorners);
}

}  // namespace orvane::ui::testing
