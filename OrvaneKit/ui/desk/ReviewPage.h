#pragma once

#include "ui/desk/DeskState.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace orvane::ui {

// "Director Review": previews, the local review server, and the notes that came back.
class ReviewPage : public DeskPageWidget {
public:
    ReviewPage(app::OrvaneViewModel& model, app::DeskPlayer& player, QWidget* parent);
    void refresh() override;

private:
    app::OrvaneViewModel& model_;
    app::DeskPlayer& player_;
    QLabel* status_;
    QPushButton* prepare_;
    QPushButton* start_;
    QPushButton* stop_;
    QVBoxLayout* notes_;
};

namespace review {
// "◯ A001.mov · 12.5s · Great take": the note's second in the user's locale, the text as sent.
QString noteLabel(const VideoClip& clip, const DirectorNote& note);
}  // namespace review

}  // namespace orvane::ui
