#pragma once

#include "ui/ChildWidgets.h"
#include "platform/player/Player.h"

#include <QOpenGLWidget>
#include <QWidget>

#include <memory>

class QLabel;
class QSlider;
class QStackedLayout;
class QToolButton;

namespace orvane::ui {

// The picture of a player, drawn by the player itself into this widget's framebuffer. Black
// without a player or without OpenGL.
class VideoView : public QOpenGLWidget {
    ORVANE_NO_OWN_META_OBJECT
public:
    explicit VideoView(player::Player* player, QWidget* parent = nullptr);
    ~VideoView() override;

protected:
    void initializeGL() override;
    void paintGL() override;

private:
    void release();

    player::Player* player_;
    std::unique_ptr<player::VideoSurface> surface_;
};

// A player's picture with play/pause, a position slider and the time. It shows and drives the
// player; the screen that owns the player loads it.
class PreviewPlayer : public QWidget {
    ORVANE_NO_OWN_META_OBJECT
public:
    explicit PreviewPlayer(player::Player* player, QWidget* parent = nullptr);
    ~PreviewPlayer() override;

    // Nothing where the platform draws no OpenGL widgets (the picture area is then plain black),
    // and until the player is first shown.
    VideoView* view() const { return view_; }
    QToolButton* playButton() const { return play_; }
    QSlider* slider() const { return slider_; }
    QLabel* timeLabel() const { return time_; }
    // Shown in place of the picture while the loaded movie cannot be opened.
    QWidget* offlineNotice() const { return offline_; }
    QLabel* offlinePath() const { return offlinePath_; }
    // Reads the player's position, length and pause state again.
    void refresh();

protected:
    void showEvent(QShowEvent* event) override;

private:
    player::Player* player_;
    VideoView* view_ = nullptr;
    QToolButton* play_;
    QSlider* slider_;
    QLabel* time_;
    QStackedLayout* picture_;
    QWidget* picturePage_;
    bool triedView_ = false;
    QWidget* offline_;
    QLabel* offlinePath_;
};

// Whether this platform can show OpenGL widgets at all; found out once, which can take a while.
bool openGLWidgetsAvailable();
// Whether that is known yet without finding out.
bool openGLWidgetsKnown();

// "0:07 / 1:15": minutes and seconds, hours when there are any.
QString playerTime(double seconds);

}  // namespace orvane::ui
