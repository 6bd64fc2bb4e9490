#pragma once

#include "app/OrvaneTheme.h"

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QWidget>

#include <optional>
#include <string>

class QAbstractButton;
class QPushButton;

// Small painted pieces shared by the cull and ranker screens.
namespace orvane::ui::cull {

// A plain-text label on a capsule: fill, optional outline, text colour.
class Pill : public QLabel {
public:
    Pill(const QString& text, const QFont& font, const QColor& textColour, const QColor& fill,
         std::optional<QColor> outline, int horizontalPadding, int verticalPadding, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor fill_;
    std::optional<QColor> outline_;
};

// A label for text from data or fixed text: never rich text.
QLabel* plainLabel(const std::string& text, const QFont& font, const QColor& colour, QWidget* parent = nullptr);
// A button with its text shown as written ("&" stays "&") and tinted; `prominent` fills it.
QPushButton* tintedButton(const std::string& text, const QColor& tint, bool prominent, QWidget* parent = nullptr,
                          const char* symbol = nullptr);
// Removes every item of a widget's layout; the widgets are hidden and deleted once control is back
// in the event loop.
void clearLayout(QWidget* widget);

}  // namespace orvane::ui::cull
