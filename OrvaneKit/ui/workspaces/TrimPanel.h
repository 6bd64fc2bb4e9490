#pragma once

#include "ui/ChildWidgets.h"
#include "app/OrvaneViewModel.h"
#include "model/VideoClip.h"
#include "ui/PanelFrame.h"
#include "ui/cull/CullWidgets.h"

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QSlider;

namespace orvane::ui {

// The timeline samples as bars with the clean range over them.
class SampleStrip : public QWidget {
    ORVANE_NO_OWN_META_OBJECT
public:
    explicit SampleStrip(QWidget* parent = nullptr);
    void show(const VideoClip& clip);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    VideoClip clip_;
};

// The clean-trim panel: strip, readout, the In and Out sliders, play, keep, reject and the bin menu.
// Every edit goes through the controller; a whole slider drag is one "Trim" step, ended also when
// the panel is hidden, given another clip or destroyed.
class TrimPanel : public PanelFrame {
public:
    TrimPanel(app::OrvaneViewModel& model, std::function<void(const VideoClip&)> playCleanRange, QWidget* parent = nullptr);
    ~TrimPanel() override;

    void show(const VideoClip& clip);
    // Ends a drag in progress: the controller registers the trim now.
    void endDrag();

    QSlider* inSlider() const { return in_; }
    QSlider* outSlider() const { return out_; }
    QPushButton* playButton() const { return play_; }
    QPushButton* keepButton() const { return keep_; }
    QPushButton* rejectButton() const { return reject_; }
    QPushButton* binButton() const { return bin_; }
    QLabel* readout() const { return readout_; }
    SampleStrip* strip() const { return strip_; }

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void sliderMoved(bool isIn, int milliseconds);

    app::OrvaneViewModel& model_;
    std::function<void(const VideoClip&)> playCleanRange_;
    std::optional<VideoClip> clip_;
    bool dragging_ = false;
    QLabel* readout_;
    SampleStrip* strip_;
    QSlider* in_;
    QSlider* out_;
    QPushButton* play_;
    QPushButton* keep_;
    QPushButton* reject_;
    QPushButton* bin_;
};

}  // namespace orvane::ui
