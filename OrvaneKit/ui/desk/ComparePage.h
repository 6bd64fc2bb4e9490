#pragma once

#include "ui/desk/DeskState.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

class QLineEdit;
class QPushButton;
class QShortcut;
class QVBoxLayout;

namespace orvane::ui {

namespace compare {
// A click on word `index`: the first of a pair starts a phrase, the second closes it either way.
void clickWord(DeskState& state, const std::vector<std::string>& words, int index);
// "12.50s – 14.25s", the same in every locale.
QString range(std::pair<double, double> seconds);
}  // namespace compare

// "Compare Takes": the same words played from each take of a retake group.
class ComparePage : public DeskPageWidget {
public:
    ComparePage(app::OrvaneViewModel& model, DeskState& state, app::DeskPlayer& player, QWidget* parent);
    void refresh() override;
    void reload() override;

private:
    void refreshTakes();

    app::OrvaneViewModel& model_;
    DeskState& state_;
    app::DeskPlayer& player_;
    QWidget* empty_;
    QWidget* body_;
    QPushButton* group_;
    QLineEdit* phrase_;
    QVBoxLayout* words_;
    QVBoxLayout* takes_;
    std::vector<QShortcut*> keys_;
};

}  // namespace orvane::ui
