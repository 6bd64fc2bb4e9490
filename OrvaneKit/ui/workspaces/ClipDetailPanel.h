#pragma once

#include "ui/ChildWidgets.h"
#include "app/OrvaneViewModel.h"
#include "platform/player/Player.h"

#include <QWidget>

#include <array>
#include <functional>

class QLabel;
class QScrollArea;
class QStackedWidget;

namespace orvane::ui {

class PreviewPlayer;
class TrimPanel;

// The right pane of the cull workspace: the selected clip's preview with its pills, the trim
// panel, crew remarks and flags, metrics, transcript and metadata. It shows; it never loads the
// player.
class ClipDetailPanel : public QWidget {
    ORVANE_NO_OWN_META_OBJECT
public:
    ClipDetailPanel(app::OrvaneViewModel& model, player::Player* player, std::function<void(const VideoClip&)> playCleanRange,
                  QWidget* parent = nullptr);
    ~ClipDetailPanel() override;

    void refresh();

    QLabel* prompt() const { return prompt_; }
    PreviewPlayer* preview() const { return preview_; }
    TrimPanel* trimPanel() const { return trim_; }
    QWidget* pills() const { return pills_; }
    QWidget* remarks() const { return remarks_; }
    QWidget* transcript() const { return transcript_; }
    QWidget* metadata() const { return metadata_; }
    QWidget* content() const { return content_; }

private:
    app::OrvaneViewModel& model_;
    QStackedWidget* stack_;
    QLabel* prompt_;
    QScrollArea* scroll_;
    QWidget* content_;
    PreviewPlayer* preview_;
    QWidget* pills_;
    TrimPanel* trim_;
    QWidget* remarks_;
    std::array<QLabel*, 5> metricValues_{};
    std::array<QLabel*, 5> metricTitles_{};
    QWidget* transcript_;
    QLabel* transcriptText_;
    QWidget* metadata_;
    std::array<QLabel*, 5> metaValues_{};
};

}  // namespace orvane::ui
