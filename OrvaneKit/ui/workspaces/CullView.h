/*
 * Declares the cull workspace view, which borrows the view model, takes the window actions by
 * value and owns an optional player. The accessors hand out child widgets that Qt parenting keeps
 * owned by the view. Its private refresh methods run in response to model notifications, which
 * reach it through the observer registration kept in observer_.
 */
#pragma once

#include "ui/ChildWidgets.h"
#include "app/OrvaneViewModel.h"
#include "platform/player/Player.h"
#include "ui/WindowActions.h"
#include "platform/concurrency/Lifetime.h"

#include <QWidget>

#include <memory>
#include <optional>

class QCheckBox;
class QLineEdit;
class QListView;
class QPushButton;
class QSplitter;
class QStackedWidget;

namespace orvane::ui {

class ClipCardDelegate;
class ClipGridModel;
class ClipDetailPanel;

// The "Zero-Garbage Cull" workspace: filter bar, clip grid and inspector. It owns only its player;
// selection and filters live in the controller.
class CullView : public QWidget {
    ORVANE_NO_OWN_META_OBJECT
public:
    CullView(app::OrvaneViewModel& model, WindowActions actions, const player::PlayerFactory& makePlayer,
             QWidget* parent = nullptr);
    ~CullView() override;

    // Every returned pointer stays owned by the view, and player() is null when no factory was
    // given.
    player::Player* player() const { return player_.get(); }
    QWidget* chipRow() const { return chips_; }
    QCheckBox* hideGarbage() const { return hideGarbage_; }
    QLineEdit* searchField() const { return search_; }
    QListView* grid() const { return grid_; }
    ClipGridModel* gridModel() const { return gridModel_; }
    ClipDetailPanel* inspector() const { return inspector_; }
    QWidget* emptyState() const { return empty_; }
    QSplitter* split() const { return split_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void changed(app::Field field);
    void refresh();
    void refreshChips();
    void refreshGrid();
    void loadSelectedClipIntoPlayer();
    void playCleanRange(const VideoClip& clip);
    void layOutGrid();

    app::OrvaneViewModel& model_;
    WindowActions actions_;
    std::unique_ptr<player::Player> player_;
    // The id of the clip last loaded into the player, which changed() compares against to skip
    // reloading the same clip.
    std::optional<Uuid> shownSelection_;
    QWidget* chips_;
    QCheckBox* hideGarbage_;
    QLineEdit* search_;
    QStackedWidget* body_;
    QWidget* empty_;
    QSplitter* split_;
    QListView* grid_;
    ClipGridModel* gridModel_;
    ClipCardDelegate* delegate_;
    ClipDetailPanel* inspector_;
    // The model's id for this view's observer, used to unobserve in the destructor; it is -1 until
    // the constructor registers.
    int observer_ = -1;
    // Ended in the destructor, so observer callbacks still in flight do nothing.
    Lifetime<CullView> alive_{this};
};

}  // namespace orvane::ui
