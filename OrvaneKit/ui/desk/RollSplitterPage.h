#pragma once

#include "model/RollTake.h"
#include "ui/desk/DeskPages.h"
#include "ui/desk/DeskState.h"

#include <cstdint>
#include <optional>
#include <vector>

class QComboBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace orvane::ui {

namespace splitter {
// "Play take 2 · 12.5–31.0s": the position from 1, the times with one digit in the user's locale.
QString playLabel(std::size_t position, const RollTake& take);
// "Passage 2 · Primary" or "Passage 2 · Alternate".
QString passageLabel(const RollTake& take);
// The takes with take `id` moved into passage `to`, each passage then holding one primary: the moved
// take when `prefer` names its new passage, else the first other take marked preferred, else the
// best score (the first on ties). Nothing when no take has that id.
std::optional<std::vector<RollTake>> moved(std::vector<RollTake> takes, const Uuid& id, std::int64_t to, bool prefer);
}  // namespace splitter

// "Take Splitter": one continuous roll split into takes and passages, regrouped and exported as a
// stacked timeline. It keeps only the chosen roll.
class RollSplitterView : public DeskPageWidget {
public:
    RollSplitterView(app::OrvaneViewModel& model, SplitterPreview preview, QWidget* parent);
    void refresh() override;

    // The chosen roll, else the first clip of the open shoot.
    std::optional<VideoClip> clip() const;
    // The shown roll's analysis and its split timeline, by the controller.
    void analyze();
    void move(const Uuid& take, const VideoClip& roll, std::int64_t to, bool prefer);
    void exportTimeline();

private:
    void save(const VideoClip& clip);
    void addTake(const VideoClip& roll, const std::vector<RollTake>& takes, std::size_t index);

    app::OrvaneViewModel& model_;
    SplitterPreview preview_;
    std::optional<Uuid> selection_;
    QLabel* empty_;
    QWidget* body_;
    QComboBox* picker_;
    QPushButton* analyzePending_;
    QPushButton* analyze_;
    QWidget* takesBlock_;
    QLabel* count_;
    QWidget* exportRow_;
    QLabel* target_;
    QLabel* noRetakes_;
    QVBoxLayout* rows_;
};

}  // namespace orvane::ui
