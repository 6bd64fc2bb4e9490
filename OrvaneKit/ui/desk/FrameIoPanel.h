#pragma once

#include "ui/desk/DailiesPanels.h"

#include <optional>

class QLineEdit;
class QPushButton;
class QToolButton;

namespace orvane::ui {

// The collapsible "Frame.io upload" group: sends the dailies page's clip's daily to a Frame.io folder.
// The access token is typed for each upload: taken out of its field when the upload starts, held by
// the upload alone and overwritten once it ends.
class FrameIoPanel : public DailiesClipPanel {
public:
    FrameIoPanel(app::OrvaneViewModel& model, QWidget* parent);
    void showClip(const VideoClip* clip) override;
    void upload();

private:
    void update();

    app::OrvaneViewModel& model_;
    QToolButton* disclosure_;
    QWidget* body_;
    QLineEdit* account_;
    QLineEdit* folder_;
    QLineEdit* token_;
    QPushButton* upload_;
};

}  // namespace orvane::ui
