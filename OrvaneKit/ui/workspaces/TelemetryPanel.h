#pragma once

#include "app/OrvaneViewModel.h"
#include "ui/PanelFrame.h"

#include <QColor>

class QLabel;
class QProgressBar;

namespace orvane::ui {

// The running job's stage, throughput, progress, current file and counts.
class TelemetryPanel : public PanelFrame {
public:
    TelemetryPanel(app::OrvaneViewModel& model, QWidget* parent);
    void refresh();
    // The bar counts in thousandths.
    static constexpr int barScale = 1000;

private:
    void paint(const app::Colour& tone);

    app::OrvaneViewModel& model_;
    QColor colour_;
    QLabel* stage_;
    QLabel* bolt_;
    QLabel* throughput_;
    QProgressBar* bar_;
    QWidget* files_;
    QLabel* active_;
    QLabel* counts_;
};

}  // namespace orvane::ui
