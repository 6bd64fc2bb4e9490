#pragma once

#include "app/OrvaneViewModel.h"
#include "ui/LastShown.h"
#include "ui/PanelFrame.h"

#include <array>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

namespace orvane::ui {

// "2. In-RAM Analysis Engine": the options of the next offload, what the analysis does, and the
// start, in-place and stop buttons.
class EnginePanel : public PanelFrame {
public:
    EnginePanel(app::OrvaneViewModel& model, QWidget* parent);
    void refresh();

private:
    app::OrvaneViewModel& model_;
    QWidget* options_;
    std::array<QCheckBox*, 6> toggles_{};
    QWidget* languageRow_;
    QComboBox* language_;
    QLabel* unavailable_;
    QPushButton* main_;
    QPushButton* inPlace_;
    QPushButton* stop_;
    LastShown<std::vector<std::string>> shownLocales_;
};

}  // namespace orvane::ui
