#include "ui/SheetFactory.h"

#include "ui/QtTheme.h"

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

SheetFactory gateReviewSheet() {
    return [](app::OrvaneViewModel&, std::function<void()> done, QWidget* parent) -> QWidget* {
        auto* page = new QWidget(parent);
        page->setObjectName("gateReviewStub");
        page->setMinimumSize(520, 260);
        auto* column = new QVBoxLayout(page);
        column->setContentsMargins(24, 20, 24, 20);
        auto* title = new QLabel(QStringLiteral("Check the Gate"), page);
        title->setObjectName("sheetTitle");
        title->setFont(systemFont(18, QFont::DemiBold));
        column->addWidget(title);
        column->addStretch(1);
        auto* row = new QHBoxLayout;
        row->addStretch(1);
        auto* doneButton = new QPushButton(QStringLiteral("Done"), page);
        doneButton->setObjectName("doneButton");
        doneButton->setDefault(true);
        QObject::connect(doneButton, &QPushButton::clicked, page, [done] { done(); });
        row->addWidget(doneButton);
        column->addLayout(row);
        return page;
    };
}

}  // namespace orvane::ui
