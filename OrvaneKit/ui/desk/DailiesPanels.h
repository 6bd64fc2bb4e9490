#pragma once

#include "ui/ChildWidgets.h"
#include "ui/desk/DeskPages.h"

#include <QWidget>

#include <optional>

namespace orvane::ui {

// A per-clip panel the dailies page hosts. It keeps its own form fields, which live as long as the
// page, and works on the clip the page resolves.
class DailiesClipPanel : public QWidget {
    ORVANE_NO_OWN_META_OBJECT
public:
    DailiesClipPanel(const app::OrvaneViewModel& model, QWidget* parent) : QWidget(parent), model_(model) {}
    // The page's resolved clip, or nullptr when the open shoot has none; called whenever the page
    // refreshes, so a panel reloads its form only when the clip's id changes or it is told to.
    virtual void showClip(const VideoClip* clip) = 0;
    const std::optional<Uuid>& shownID() const { return shown_; }

protected:
    // Keeps the clip's id, not the clip: the open shoot may change under the panel. Returns whether
    // the id changed.
    bool setShown(const VideoClip* clip) {
        const std::optional<Uuid> id = clip ? std::optional(clip->id) : std::nullopt;
        if (id == shown_) return false;
        shown_ = id;
        return true;
    }
    // The open shoot's current version of the shown clip; nullptr once it is gone.
    const VideoClip* current() const {
        if (!shown_) return nullptr;
        for (const VideoClip& clip : model_.session().clips)
            if (clip.id == *shown_) return &clip;
        return nullptr;
    }

private:
    const app::OrvaneViewModel& model_;
    std::optional<Uuid> shown_;
};

// The slate editor, shown between the companion button and the upload group.
DailiesClipPanel* makeSlateEditor(app::OrvaneViewModel& model, DailiesPreview play, QWidget* parent);
// The collapsible "Frame.io upload" group, last in the per-clip section.
DailiesClipPanel* makeFrameIoPanel(app::OrvaneViewModel& model, QWidget* parent);

}  // namespace orvane::ui
