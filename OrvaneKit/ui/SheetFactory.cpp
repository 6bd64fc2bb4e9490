/*
 * Shows a panel built by a factory in a window-modal dialog that deletes itself on close, and
 * keeps that dialog inside its parent window with a helper object the dialog owns. The helper
 * watches resize, move and show events on both the window and the sheet and fits the sheet's size
 * and position each time. addSheetHeader builds the shared title row and busy line that panels
 * place at their top.
 */
#include "ui/SheetFactory.h"

#include "ui/Controls.h"
#include "ui/Labels.h"
#include "ui/QtTheme.h"
#include "ui/windows/GateReviewView.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace orvane::ui {

namespace {

// Keeps a sheet inside the window it belongs to: never larger than the window and never past its
// edges, also when the sheet is enlarged or the window made smaller.
class SheetBounds : public QObject {
public:
    // Parented to the sheet, so it is deleted along with it; fit runs once now, before the sheet
    // is shown, to cap its size.
    SheetBounds(QDialog* sheet, QWidget* window) : QObject(sheet), sheet_(sheet), window_(window) {
        window_->installEventFilter(this);
        sheet_->installEventFilter(this);
        fit();
    }
    // window_ is a QPointer, so if the window was destroyed first it is null and there is no
    // filter left to remove.
    ~SheetBounds() override {
        if (window_) window_->removeEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
            case QEvent::Resize:
            case QEvent::Move:
            case QEvent::Show:
                // fitting_ stops the resize and move that fit itself causes from entering fit
                // again through this filter.
                if (!fitting_) fit();
                break;
            default: break;
        }
        // Only watches and never consumes, so both widgets still get every event.
        return false;
    }

private:
    void fit() {
        if (!window_) return;
        fitting_ = true;
        const QRect area = window_->geometry();
        // The size of the title bar and borders: a 820x640 frame around an 800x600 client gives
        // 20x40.
        const QSize frame = sheet_->frameGeometry().size() - sheet_->size();
        // The largest client size that fits in the window, but never less than the sheet's
        // minimum: a 1000x700 window with a 20x40 frame gives 980x660.
        const QSize most = (area.size() - frame).expandedTo(sheet_->minimumSize());
        if (sheet_->maximumSize() != most) sheet_->setMaximumSize(most);
        if (sheet_->width() > most.width() || sheet_->height() > most.height()) sheet_->resize(sheet_->size().boundedTo(most));
        if (sheet_->isVisible()) {
            const QRect placed = sheet_->frameGeometry();
            // The frame's corner is clamped between the window's edge and the point where its far
            // edge meets the window's far edge; the max keeps the upper bound at or above the
            // lower one when the frame is wider than the window. With left 100, width 1000 and a
            // 400-wide frame at x 900, x becomes 700.
            const int x = std::clamp(placed.x(), area.left(), std::max(area.left(), area.left() + area.width() - placed.width()));
            const int y = std::clamp(placed.y(), area.top(), std::max(area.top(), area.top() + area.height() - placed.height()));
            if (x != placed.x() || y != placed.y()) sheet_->move(x, y);
        }
        fitting_ = false;
    }

    QDialog* sheet_;
    QPointer<QWidget> window_;
    bool fitting_ = false;
};

}  // namespace

QDialog* presentSheet(QWidget* window, app::OrvaneViewModel& model, const SheetFactory& factory,
                      std::function<void()> dismissed) {
    // The dialog belongs to the top-level window of the widget given, so it is fitted to the whole
    // window; with no widget it has no owner and gets no bounds helper.
    auto* sheet = new QDialog(window ? window->window() : nullptr);
    sheet->setObjectName("sheet");
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(0, 0, 0, 0);
    // The panel's done callback accepts the dialog, which closes it through the same finished path
    // as any other way of closing.
    QWidget* content = factory(model, [sheet] { sheet->accept(); }, sheet);
    layout->addWidget(content);
    if (QWidget* owner = sheet->parentWidget()) new SheetBounds(sheet, owner);
    // finished is emitted on accept and on reject, so dismissed runs for each way the sheet
    // closes.
    QObject::connect(sheet, &QDialog::finished, sheet, [dismissed = std::move(dismissed)] {
        if (dismissed) dismissed();
    });
    // open() returns at once instead of running a nested loop as exec() would.
    sheet->open();
    return sheet;
}

SheetHeader addSheetHeader(QWidget* sheet, QVBoxLayout* column, const QString& title, const QString& actionText,
                           const QString& actionName, std::function<void()> done) {
    // Value-initialised, so all three pointers start null.
    SheetHeader header{};
    auto* row = new QHBoxLayout;
    header.title = plainLabel(title, systemFont(17, QFont::Bold), Qt::white, sheet);
    header.title->setObjectName("sheetTitle");
    row->addWidget(header.title);
    row->addStretch(1);
    header.action = borderedButton(actionText, ControlSize::regular, sheet);
    header.action->setObjectName(actionName);
    row->addWidget(header.action);
    auto* doneButton = borderedButton(QStringLiteral("Done"), ControlSize::regular, sheet);
    doneButton->setObjectName("doneButton");
    // Escape presses Done, so it runs the same done callback as a click.
    doneButton->setShortcut(QKeySequence(Qt::Key_Escape));
    QObject::connect(doneButton, &QPushButton::clicked, sheet, [done = std::move(done)] {
        if (done) done();
    });
    row->addWidget(doneButton);
    column->addLayout(row);
    // Starts empty; the panel fills it while it is busy.
    header.busy = plainLabel({}, systemFont(12), secondaryColour(), sheet);
    header.busy->setObjectName("busyLine");
    column->addWidget(header.busy);
    return header;
}

// The gate review panel, built with a player that shows no picture.
SheetFactory gateReviewSheet() { return GateReviewView::sheet(GateReviewView::silentPlayer()); }

}  // namespace orvane::ui
