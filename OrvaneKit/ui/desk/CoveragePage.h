#pragma once

#include "ui/desk/DeskState.h"

#include <filesystem>
#include <optional>
#include <vector>

class QButtonGroup;
class QLabel;
class QMenu;
class QMimeData;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace orvane::ui {

namespace coverage {
// The clips a line may be covered by: the board's, then while an ingest runs the ones analysed so far.
std::vector<VideoClip> pool(const app::OrvaneViewModel& model);
// The script file a drop loads: its first URL when that is a local pdf, txt, text or fountain file.
std::optional<std::filesystem::path> droppedScript(const QMimeData* data);
}  // namespace coverage

// "Can We Wrap?": the coverage board's script lines against the takes shot so far.
class CoveragePage : public DeskPageWidget {
public:
    CoveragePage(app::OrvaneViewModel& model, DeskState& state, app::DeskPlayer& player, QWidget* parent);
    void refresh() override;
    void reload() override;

    QPlainTextEdit* editor() const { return editor_; }

private:
    void addLines();
    void addRow(const ScriptLine& line, const std::vector<VideoClip>& pool, QWidget* holder);

    app::OrvaneViewModel& model_;
    DeskState& state_;
    app::DeskPlayer& player_;
    QLabel* title_;
    QMenu* boards_;
    QButtonGroup* input_;
    QPlainTextEdit* editor_;
    QWidget* actions_;
    QPushButton* add_;
    QPushButton* pickups_;
    QWidget* boardSection_;
    QPushButton* include_;
    QVBoxLayout* rows_;
};

}  // namespace orvane::ui
