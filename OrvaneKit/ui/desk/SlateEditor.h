#pragma once

#include "ui/desk/DailiesPanels.h"

#include <optional>

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace orvane::ui {

// The slate of the dailies page's clip: shown, inspected in the player, read again and corrected.
class SlateEditor : public DailiesClipPanel {
public:
    SlateEditor(app::OrvaneViewModel& model, DailiesPreview play, QWidget* parent);
    void showClip(const VideoClip* clip) override;
    // The form loaded from the clip as the open shoot holds it now.
    void reload();
    void inspect();
    void readAgain();
    void save();

private:
    app::OrvaneViewModel& model_;
    DailiesPreview play_;
    QLineEdit* scene_;
    QLineEdit* take_;
    QLineEdit* roll_;
    QLineEdit* frame_;
    QCheckBox* mos_;
    QCheckBox* tail_;
};

}  // namespace orvane::ui
