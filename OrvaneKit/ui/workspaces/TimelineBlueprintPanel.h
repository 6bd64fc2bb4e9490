#pragma once

#include "app/OrvaneViewModel.h"
#include "ui/PanelFrame.h"

#include <string>

class QGridLayout;
class QLabel;
class QVBoxLayout;

namespace orvane::NLEProjectExporter {
struct TimelineSlot;
}

namespace orvane::ui {

namespace blueprint {
// "2.0s → 14.5s": the clean range of a hero.
std::string cleanRange(const VideoClip& clip);
// "↳ Stacked underneath on V2–V3: Take #3 (A001.mov), Take #0 (B.mov)"; empty without alternates.
std::string stackedLine(const NLEProjectExporter::TimelineSlot& slot);
// "12 clips · Teal".
std::string countLine(std::int64_t count, ShotBin bin);
}  // namespace blueprint

// The read-only preview of an export: the seven bins with their counts and colours, and the first
// ten positions of the best-take sequence the current options would write.
class TimelineBlueprintPanel : public PanelFrame {
public:
    explicit TimelineBlueprintPanel(app::OrvaneViewModel& model, QWidget* parent = nullptr);
    void refresh();

    static constexpr int shownSlots = 10;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeTiles();

    app::OrvaneViewModel& model_;
    QGridLayout* tiles_;
    std::vector<QWidget*> tileWidgets_;
    std::vector<QLabel*> counts_;
    QLabel* sequenceHeading_;
    QVBoxLayout* rows_;
    int columns_ = 0;
};

}  // namespace orvane::ui
