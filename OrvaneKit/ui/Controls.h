#pragma once

#include <QColor>
#include <QString>

#include <string_view>

class QFrame;
class QLayout;
class QPushButton;
class QWidget;

namespace orvane::ui {

enum class ControlSize { mini, small, regular, large };

// A push button with a text (its "&" kept) and an optional symbol, in the toolkit's bordered look.
QPushButton* borderedButton(const QString& text, ControlSize size, QWidget* parent, std::string_view symbol = {});
// The filled button of a main action, tinted; the text is drawn dark on the tint.
QPushButton* prominentButton(const QString& text, const QColor& tint, ControlSize size, QWidget* parent,
                             std::string_view symbol = {});
// A button without chrome: a symbol or a small text.
QPushButton* plainButton(QWidget* parent);
// A horizontal line in the palette's border colour.
QFrame* divider(QWidget* parent);
// Empties a layout of rebuilt rows. The widgets go once control returns to the event loop: one of
// them may be the button whose click caused the rebuild.
void clearRows(QLayout* layout);

}  // namespace orvane::ui
