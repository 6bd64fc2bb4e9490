#include "ui/SheetFactory.h"

#include "ui/windows/GateReviewView.h"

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

SheetFactory gateReviewSheet() { return GateReviewView::sheet(GateReviewView::silentPlayer()); }

}  // namespace orvane::ui
