#pragma once

#include "ui/ChildWidgets.h"
#include "app/OrvaneViewModel.h"
#include "offload/OffloadJob.h"
#include "ui/LastShown.h"

#include <QWidget>

#include <vector>

class QVBoxLayout;

namespace orvane::ui {

// The interrupted offloads whose journal is damaged: each with its sentence, the roll folders it
// left on the drives and a button that discards the journal and its hidden marks (never the copies).
class DamagedJobsList : public QWidget {
    ORVANE_NO_OWN_META_OBJECT
public:
    DamagedJobsList(app::OrvaneViewModel& model, QWidget* parent);
    void refresh();

private:
    app::OrvaneViewModel& model_;
    QVBoxLayout* rows_;
    LastShown<std::vector<OffloadJob::DamagedJournal>> shown_;
};

}  // namespace orvane::ui
