#pragma once

#include "ui/desk/DeskState.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace orvane::ui {

namespace findshot {
// The first seven labels of a moment, joined by " · ".
std::string labels(const ShotMoment& moment);
}  // namespace findshot

// "Find a Shot": described shots searched across every catalogued shoot.
class FindShotPage : public DeskPageWidget {
public:
    FindShotPage(app::OrvaneViewModel& model, DeskState& state, app::DeskPlayer& player, QWidget* parent);
    void refresh() override;
    void reload() override;

private:
    void search();

    app::OrvaneViewModel& model_;
    DeskState& state_;
    app::DeskPlayer& player_;
    QLineEdit* query_;
    QPushButton* search_;
    QPushButton* prepare_;
    QWidget* spinner_;
    QLabel* none_;
    QVBoxLayout* hits_;
};

}  // namespace orvane::ui
