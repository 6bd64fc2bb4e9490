#pragma once

#include "app/OrvaneViewModel.h"
#include "ui/PanelFrame.h"

class QLineEdit;
class QPushButton;

namespace orvane::ui {

// The top of the offload page: what the engine does, the shoot's name and the demo shoot.
class OffloadHeroBar : public PanelFrame {
public:
    OffloadHeroBar(app::OrvaneViewModel& model, QWidget* parent);
    void refresh();

private:
    app::OrvaneViewModel& model_;
    QLineEdit* name_;
    QPushButton* demo_;
};

}  // namespace orvane::ui
