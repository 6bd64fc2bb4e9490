#pragma once

#include "ui/desk/DeskState.h"

#include <functional>
#include <optional>
#include <vector>

class QComboBox;
class QLineEdit;
class QMimeData;
class QPushButton;
class QVBoxLayout;

namespace orvane::ui {

namespace soundsync {
// A clip's match: the first stored one for it.
std::optional<SyncMatch> match(const ShootSession& shoot, const Uuid& clip);
// "Approved · Waveform · Take1.wav · 2.5s", or "No match · align manually".
QString matchLine(const std::optional<SyncMatch>& match);
// A recorder's line: its file name, " · Offline" when no readable file is there.
QString recorderLine(const Url& recorder);
// Opening a row: its match's recorder and offset, else the first recorder and 0.
void openRow(DeskState& state, const ShootSession& shoot, const Uuid& clip);
// The local files of a drop, in its order.
std::vector<Url> droppedMedia(const QMimeData* data);
}  // namespace soundsync

// "Sound Sync": camera clips matched with recorder files, checked by ear and approved.
class SoundSyncPage : public DeskPageWidget {
public:
    SoundSyncPage(app::OrvaneViewModel& model, DeskState& state, app::DeskPlayer& player, std::function<void()> importMedia,
                  QWidget* parent);
    void refresh() override;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void addEditor(const VideoClip& clip, const std::optional<SyncMatch>& match, QWidget* holder, QVBoxLayout* rows);

    app::OrvaneViewModel& model_;
    DeskState& state_;
    app::DeskPlayer& player_;
    QWidget* top_;
    QPushButton* matchAgain_;
    QPushButton* export_;
    QVBoxLayout* recorders_;
    QVBoxLayout* rows_;
};

}  // namespace orvane::ui
