#pragma once

#include "ui/ChildWidgets.h"
#include "model/VideoClip.h"
#include "ui/PanelFrame.h"
#include "ui/cull/CullWidgets.h"

#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QPushButton;
class QTextEdit;

namespace orvane::ui {

// One take lane: the track badge and the take bar, at its share of the lane.
class TakeLane : public QWidget {
    ORVANE_NO_OWN_META_OBJECT
public:
    TakeLane(const VideoClip& take, double fraction, bool active, QWidget* parent = nullptr);
    const VideoClip& take() const { return take_; }
    // The take bar's rectangle within the lane.
    QRectF barRect() const;
    // Where the take's label and file name are drawn, and as what: never a name cut to a bare
    // ellipsis; a bar too short for it leaves the name after the bar, or leaves it out.
    struct TextPlan {
        QString take;
        QRectF takeBox;
        QString name;
        QRectF nameBox;
        bool nameInBar = false;
    };
    TextPlan textPlan() const;
    std::function<void()> clicked;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    VideoClip take_;
    double fraction_;
    bool active_;
};

// The stacked lanes of one group; a lane click auditions, "Make V1" promotes.
class TakeLanes : public PanelFrame {
public:
    TakeLanes(const std::vector<VideoClip>& takes, const std::optional<Uuid>& active,
              std::function<void(const Uuid&)> audition, std::function<void(const Uuid&)> promote, QWidget* parent = nullptr);
    std::vector<TakeLane*> lanes() const { return lanes_; }
    QLabel* header() const { return header_; }

private:
    QLabel* header_;
    std::vector<TakeLane*> lanes_;
};

// One weighted part of the score: label, percentage and bar.
class ScoreBar : public QWidget {
    ORVANE_NO_OWN_META_OBJECT
public:
    ScoreBar(const std::string& label, double value, const QColor& colour, QWidget* parent = nullptr);
    QLabel* valueLabel() const { return value_; }

private:
    class Track;
    QLabel* value_;
};

// The score breakdown of one take.
class ScoreCard : public PanelFrame {
public:
    explicit ScoreCard(const VideoClip& take, QWidget* parent = nullptr);
    QLabel* total() const { return total_; }
    QLabel* bonus() const { return bonus_; }
    QLabel* rationale() const { return rationale_; }

private:
    QLabel* total_;
    QLabel* bonus_;
    QLabel* rationale_ = nullptr;
};

// How the line was spoken: rate, the transcript with fillers marked, the crew's remarks.
class DeliveryCard : public PanelFrame {
public:
    explicit DeliveryCard(const VideoClip& take, QWidget* parent = nullptr);
    QLabel* summary() const { return summary_; }
    QTextEdit* transcript() const { return transcript_; }

private:
    QLabel* summary_ = nullptr;
    QTextEdit* transcript_ = nullptr;
};

}  // namespace orvane::ui
