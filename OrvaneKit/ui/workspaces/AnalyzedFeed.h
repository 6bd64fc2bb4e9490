#pragma once

#include "app/OrvaneViewModel.h"
#include "ui/LastShown.h"
#include "ui/PanelFrame.h"
#include "ui/workspaces/OffloadContent.h"

#include <vector>

class QPushButton;
class QVBoxLayout;

namespace orvane::ui {

// The clips the running job has analysed, newest first, with the way on to cull and rank.
class AnalyzedFeed : public PanelFrame {
public:
    AnalyzedFeed(app::OrvaneViewModel& model, QWidget* parent);
    void refresh();

private:
    app::OrvaneViewModel& model_;
    QPushButton* ranker_;
    QVBoxLayout* rows_;
    LastShown<std::vector<offload::FeedRow>> shown_;
};

}  // namespace orvane::ui
