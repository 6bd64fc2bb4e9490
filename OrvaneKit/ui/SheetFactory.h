#pragma once

#include <QDialog>

#include <functional>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace orvane::app {
class OrvaneViewModel;
}

namespace orvane::ui {

// Builds the content of a sheet afresh for each presentation, so its own state starts at its
// defaults. `done` closes the sheet.
using SheetFactory = std::function<QWidget*(app::OrvaneViewModel& model, std::function<void()> done, QWidget* parent)>;

// A window-modal sheet over `window` holding what `factory` builds; `dismissed` runs once when it
// closes, however it closes. The sheet deletes itself after that.
QDialog* presentSheet(QWidget* window, app::OrvaneViewModel& model, const SheetFactory& factory,
                      std::function<void()> dismissed);

// The row every sheet panel opens with: its title, one action and "Done" (which Escape presses),
// then the busy line under them, added to `column`. The caller connects the action.
struct SheetHeader {
    QLabel* title;
    QPushButton* action;
    QLabel* busy;
};
SheetHeader addSheetHeader(QWidget* sheet, QVBoxLayout* column, const QString& title, const QString& actionText,
                           const QString& actionName, std::function<void()> done);

// The gate review panel of the offload page, with a player that shows no picture until a preview
// player is given to it (`GateReviewView::sheet`).
SheetFactory gateReviewSheet();

}  // namespace orvane::ui
