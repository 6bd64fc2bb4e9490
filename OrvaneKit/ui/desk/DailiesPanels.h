#pragma once

#include "ui/desk/DeskPages.h"

#include <QWidget>

namespace orvane::ui {

// A per-clip panel the dailies page hosts. It keeps its own form fields, which live as long as the
// page, and works on the clip the page resolves.
class DailiesClipPanel : public QWidget {
public:
    using QWidget::QWidget;
    // The page's resolved clip, or nullptr when the open shoot has none; called whenever the page
    // refreshes, so a panel reloads its form only when the clip's id changes or it is told to.
    virtual void showClip(const VideoClip* clip) = 0;
};

// The slate editor, shown between the companion button and the upload group.
DailiesClipPanel* makeSlateEditor(app::OrvaneViewModel& model, DailiesPreview play, QWidget* parent);
// The collapsible "Frame.io upload" group, last in the per-clip section.
DailiesClipPanel* makeFrameIoPanel(app::OrvaneViewModel& model, QWidget* parent);

}  // namespace orvane::ui
