#pragma once

#include "ui/ChildWidgets.h"
#include "app/OrvaneViewModel.h"
#include "platform/player/Player.h"
#include "ui/WindowActions.h"
#include "platform/concurrency/Lifetime.h"

#include <QWidget>

#include <memory>
#include <optional>

class QHBoxLayout;
class QLabel;
class QListView;
class QPushButton;
class QScrollArea;
class QSplitter;
class QStackedWidget;

namespace orvane::ui {

class PreviewPlayer;
class TakeGroupModel;
class TakeLanes;

// The "Best-Take Ranker" workspace: the retake list and the selected group with its lanes, the
// audition player, the delivery and the score. It keeps the audition and the player.
class RankerView : public QWidget {
    ORVANE_NO_OWN_META_OBJECT
public:
    RankerView(app::OrvaneViewModel& model, WindowActions actions, const player::PlayerFactory& makePlayer,
               QWidget* parent = nullptr);
    ~RankerView() override;

    player::Player* player() const { return player_.get(); }
    const std::optional<Uuid>& auditionClipID() const { return auditionClipID_; }
    void selectAudition(const Uuid& clipID);

    QWidget* emptyState() const { return empty_; }
    QListView* groupList() const { return list_; }
    TakeGroupModel* groupModel() const { return groupModel_; }
    QLabel* groupCount() const { return count_; }
    QWidget* detail() const { return detail_; }
    TakeLanes* lanes() const { return lanes_; }
    QPushButton* playButton() const { return play_; }
    QPushButton* promoteButton() const { return promote_; }
    QLabel* placedMark() const { return placed_; }
    PreviewPlayer* preview() const { return preview_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void changed(app::Field field);
    // Lays the list's header and the audition row out for the width they have.
    void fitToWidth();
    void refresh();
    void appear();
    void rebuildDetail();

    app::OrvaneViewModel& model_;
    WindowActions actions_;
    std::unique_ptr<player::Player> player_;
    std::optional<Uuid> auditionClipID_;
    std::optional<Uuid> shownGroupID_;
    bool splitShown_ = false;
    QStackedWidget* stack_;
    QWidget* empty_;
    QSplitter* split_;
    QWidget* listPane_ = nullptr;
    QLabel* listTitle_ = nullptr;
    QPushButton* compare_ = nullptr;
    QHBoxLayout* headerRow_ = nullptr;
    QHBoxLayout* compareRow_ = nullptr;
    QListView* list_ = nullptr;
    TakeGroupModel* groupModel_;
    QLabel* count_;
    QScrollArea* detailScroll_ = nullptr;
    QWidget* detail_ = nullptr;
    // Rebuilt with the detail; the player's view stays.
    QWidget* playerColumn_ = nullptr;
    PreviewPlayer* preview_;
    QWidget* groupParts_ = nullptr;
    TakeLanes* lanes_ = nullptr;
    QPushButton* play_ = nullptr;
    QPushButton* promote_ = nullptr;
    QLabel* placed_ = nullptr;
    int observer_ = -1;
    Lifetime<RankerView> alive_{this};
};

}  // namespace orvane::ui
