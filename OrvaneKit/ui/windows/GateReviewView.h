#pragma once

#include "ui/ChildWidgets.h"
#include "app/OrvaneViewModel.h"
#include "ui/SheetFactory.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace orvane::ui {

// What the gate panel asks of a player: it pauses, takes a new item for a clip (with the clip's
// look) opening at a time, seeks to an exact time and lets go of its item. Decoding and playback
// are the player's.
class InspectionPlayer {
public:
    virtual ~InspectionPlayer() = default;
    virtual void pause() = 0;
    virtual void load(const VideoClip& clip, const Url& media, double start) = 0;
    virtual void seekExactly(double seconds) = 0;
    virtual void unload() = 0;
    // The picture with its own controls; the panel keeps it at 16:9.
    virtual QWidget* view() = 0;
};
using InspectionPlayerFactory = std::function<std::unique_ptr<InspectionPlayer>(QWidget* parent)>;

namespace gate {
// The lines under a clip's file name, in order: the rate line, the sound issue and the pending or
// clear notes (the finding buttons follow them).
std::vector<std::string> statusLines(const VideoClip& clip, double projectRate);
// Picture findings first, then sound findings, each in stored order.
std::vector<GateAlert> findings(const VideoClip& clip);
}  // namespace gate

// "Check the Gate": the gate's findings per clip beside a player that shows a finding's frame.
class GateReviewView : public QWidget {
    ORVANE_NO_OWN_META_OBJECT
public:
    GateReviewView(app::OrvaneViewModel& model, std::function<void()> done, InspectionPlayerFactory player,
                   QWidget* parent = nullptr);
    ~GateReviewView() override;

    // The sheet for the offload page, with a player made by `player`.
    static SheetFactory sheet(InspectionPlayerFactory player);
    // A player with no picture: the panel works, nothing plays. Stands in until a real one is given.
    static InspectionPlayerFactory silentPlayer();

    QString caption() const;
    void inspect(const VideoClip& clip, const GateAlert& alert);

    // Opens large enough for its lines and the picture beside them; it may be made smaller.
    QSize sizeHint() const override;

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void refresh();

    app::OrvaneViewModel& model_;
    std::unique_ptr<InspectionPlayer> player_;
    std::string inspecting_;
    QPushButton* recheck_;
    QLabel* busy_;
    QVBoxLayout* lines_;
    QLabel* caption_;
    int observer_ = -1;
};

}  // namespace orvane::ui
