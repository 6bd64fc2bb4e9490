/*
 * Stands in for desk pieces that show nothing yet: the take-splitter page is only a titled empty
 * widget, and the slate-editor and upload-panel factories return panels whose showClip ignores the
 * clip.
 */
#include "ui/desk/DailiesPanels.h"
#include "ui/desk/DeskPages.h"

#include "ui/desk/DeskState.h"

#include <QLabel>
#include <QVBoxLayout>

namespace orvane::ui {
namespace {

// Builds a zero-margin column holding only the desk title; nothing else is added, so the page has
// no rows to refresh.
QWidget* titled(const char* name, const QString& text, QWidget* parent) {
    auto* page = new QWidget(parent);
    page->setObjectName(name);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(desk::title(text, page));
    return page;
}

class EmptyPanel : public DailiesClipPanel {
public:
    using DailiesClipPanel::DailiesClipPanel;
    // Any clip, including null, is ignored, so the panel stays blank.
    void showClip(const VideoClip*) override {}
};

}  // namespace

// The model and the preview callback go unused here.
QWidget* makeRollSplitterPage(app::OrvaneViewModel&, SplitterPreview, QWidget* parent) {
    return titled("rollSplitterPage", QStringLiteral("Take Splitter"), parent);
}

DailiesClipPanel* makeSlateEditor(app::OrvaneViewModel&, DailiesPreview, QWidget* parent) {
    return new EmptyPanel(parent);
}

DailiesClipPanel* makeFrameIoPanel(app::OrvaneViewModel&, QWidget* parent) { return new EmptyPanel(parent); }

}  // namespace orvane::ui
