#include "ui/desk/DailiesPanels.h"
#include "ui/desk/DeskPages.h"

namespace orvane::ui {
namespace {

class EmptyPanel : public DailiesClipPanel {
public:
    using DailiesClipPanel::DailiesClipPanel;
    void showClip(const VideoClip*) override {}
};

}  // namespace

DailiesClipPanel* makeSlateEditor(app::OrvaneViewModel&, DailiesPreview, QWidget* parent) {
    return new EmptyPanel(parent);
}

DailiesClipPanel* makeFrameIoPanel(app::OrvaneViewModel&, QWidget* parent) { return new EmptyPanel(parent); }

}  // namespace orvane::ui
