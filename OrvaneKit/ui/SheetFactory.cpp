#include "ui/SheetFactory.h"

#include "ui/Controls.h"
#include "ui/Labels.h"
#include "ui/QtTheme.h"
#include "ui/windows/GateReviewView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace orvane::ui {

QDialog* presentSheet(QWidget* window, app::OrvaneViewModel& model, const SheetFactory& factory,
                      std::function<void()> dismissed) {
    auto* sheet = new QDialog(window ? window->window() : nullptr);
    sheet->setObjectName("sheet");
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(0, 0, 0, 0);
    QWidget* content = factory(model, [sheet] { sheet->accept(); }, sheet);
    layout->addWidget(content);
    QObject::connect(sheet, &QDialog::finished, sheet, [dismissed = std::move(dismissed)] {
        if (dismissed) dismissed();
    });
    sheet->open();
    return sheet;
}

SheetHeader addSheetHeader(QWidget* sheet, QVBoxLayout* column, const QString& title, const QString& actionText,
                           const QString& actionName, std::function<void()> done) {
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
    doneButton->setShortcut(QKeySequence(Qt::Key_Escape));
    QObject::connect(doneButton, &QPushButton::clicked, sheet, [done = std::move(done)] {
        if (done) done();
    });
    row->addWidget(doneButton);
    column->addLayout(row);
    header.busy = plainLabel({}, systemFont(12), secondaryColour(), sheet);
    header.busy->setObjectName("busyLine");
    column->addWidget(header.busy);
    return header;
}

SheetFactory gateReviewSheet() { return GateReviewView::sheet(GateReviewView::silentPlayer()); }

}  // namespace orvane::ui
