#pragma once

#include <QColor>
#include <QString>

#include <string>
#include <string_view>

class QCheckBox;
class QFrame;
class QLayout;
class QPushButton;
class QSpinBox;
class QVBoxLayout;
class QWidget;

namespace orvane::ui {

enum class ControlSize { mini, small, regular, large };

// A push button with a text (its "&" kept) and an optional symbol, in the toolkit's bordered look.
QPushButton* borderedButton(const QString& text, ControlSize size, QWidget* parent, std::string_view symbol = {});
// The filled button of a main action, tinted; the text is drawn dark on the tint.
QPushButton* prominentButton(const QString& text, const QColor& tint, ControlSize size, QWidget* parent,
                             std::string_view symbol = {});
// A check box named `name` in the 12-point system font; its label is data, "&" shows as itself.
QCheckBox* checkBox(const std::string& label, const char* name, QWidget* parent);
// A whole-number stepper named `name` in the 12-point system font, its value between a prefix and a suffix.
QSpinBox* stepper(const char* name, int minimum, int maximum, const QString& prefix, const QString& suffix, QWidget* parent);
// A button without chrome: a symbol or a small text.
QPushButton* plainButton(QWidget* parent);
// A horizontal line in the palette's border colour.
QFrame* divider(QWidget* parent);
// Paints the widget's background in one colour; returns the widget.
QWidget* filled(QWidget* widget, const QColor& colour);
// A list under a divider and a small-capitals heading named `headingName`; its owner fills `rows`.
struct RowsSection {
    QWidget* widget;
    QVBoxLayout* rows;
};
RowsSection rowsSection(const QString& heading, const char* headingName, QWidget* parent);
// Empties a layout of rebuilt rows. The widgets go once control returns to the event loop: one of
// them may be the button whose click caused the rebuild.
void clearRows(QLayout* layout);

}  // namespace orvane::ui
