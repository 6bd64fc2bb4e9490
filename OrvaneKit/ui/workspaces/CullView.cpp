/*
 * Builds the cull workspace widget: a filter bar on top, and below it a stack that shows either an
 * empty-state page or a splitter holding the clip grid and the inspector. All selection and filter
 * state stays in the view model. Widgets write to it through its setters, and the model's observer
 * callback sends each changed Field to changed(), which re-reads the model through refresh(). The
 * grid is a QListView over ClipGridModel, painted by ClipCardDelegate, and its card width is
 * recomputed whenever its viewport resizes. The view owns an optional player and reloads it only
 * when the selected clip id actually changes.
 */
#include "ui/workspaces/CullView.h"

#include "app/DeskPlayer.h"
#include "ui/Controls.h"
#include "ui/QtTheme.h"
#include "ui/SymbolIcons.h"
#include "ui/cull/CullWidgets.h"
#include "ui/workspaces/ClipGrid.h"
#include "ui/workspaces/ClipDetailPanel.h"
#include "ui/workspaces/CullRules.h"

#include <QCheckBox>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace orvane::ui {

using namespace app::OrvaneTheme;
using cull::plainLabel;

namespace {

// One filter chip: a capsule, filled and outlined in its colour when active.
class ChipButton : public QPushButton {
public:
    // The fixed size is the title's advance plus 20 px by the font height plus 10 px, so the
    // layout never stretches or squeezes the capsule.
    ChipButton(const cull::Chip& chip, QWidget* parent) : QPushButton(actionText(chip.title), parent), chip_(chip) {
        setFont(systemFont(11, QFont::DemiBold));
        setCursor(Qt::PointingHandCursor);
        setFlat(true);
        setProperty("active", chip.active);
        const QFontMetrics metrics(font());
        setFixedSize(metrics.horizontalAdvance(qText(chip.title)) + 20, metrics.height() + 10);
    }
    const cull::Chip& chip() const { return chip_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The box is inset by half a pixel so the 1 px outline falls on whole pixels, and a corner
        // radius of half the height makes both ends fully round.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath path;
        path.addRoundedRect(box, box.height() / 2, box.height() / 2);
        // The fill, outline and text colours all come from chipLook, which works from the chip's
        // colour and whether it is active.
        const cull::ChipLook look = cull::chipLook(qColor(chip_.colour), chip_.active);
        p.fillPath(path, look.fill);
        p.strokePath(path, QPen(look.outline, 1));
        p.setFont(font());
        p.setPen(look.text);
        p.drawText(rect(), Qt::AlignCenter, qText(chip_.title));
    }

private:
    // The chip is held by value, so the button keeps its chip after the vector it was built from
    // is gone.
    cull::Chip chip_;
};

}  // namespace

CullView::CullView(app::OrvaneViewModel& model, WindowActions actions, const player::PlayerFactory& makePlayer, QWidget* parent)
    : QWidget(parent), model_(model), actions_(std::move(actions)) {
    setObjectName("cullView");
    // An empty factory leaves player_ null. The methods here that use the player return early in
    // that case, and the inspector is handed a null pointer.
    if (makePlayer) player_ = makePlayer();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The filter bar: when the window is too narrow for one line of chips they go on to a second,
    // so that no chip and neither the checkbox nor the field is cut at the window's edge.
    auto* bar = filled(new QWidget(this), qColor(panelBg));
    bar->setObjectName("filterBar");
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(14, 9, 14, 9);
    row->setSpacing(8);
    chips_ = new QWidget(bar);
    chips_->setObjectName("filterChips");
    // Parented to chips_, the flow layout becomes chips_->layout(), which refreshChips fills.
    new cull::FlowLayout(chips_, 8);
    // A stretch factor of 1 gives the chips all the width that the checkbox and the 210 px field
    // leave.
    row->addWidget(chips_, 1);
    row->addSpacing(16);
    hideGarbage_ = new QCheckBox(actionText("Hide Garbage"), bar);
    hideGarbage_->setFont(systemFont(11));
    row->addWidget(hideGarbage_);
    search_ = new QLineEdit(bar);
    search_->setObjectName("cullSearch");
    search_->setPlaceholderText("Filter clips, transcript, flags…");
    search_->setFixedWidth(210);
    row->addWidget(search_);
    column->addWidget(bar);

    auto* line = filled(new QFrame(this), qColor(border));
    line->setFixedHeight(1);
    column->addWidget(line);

    body_ = new QStackedWidget(this);
    column->addWidget(body_, 1);

    // Empty state.
    empty_ = new QWidget(body_);
    empty_->setObjectName("cullEmptyState");
    QVBoxLayout* emptyColumn =
        cull::emptyState(empty_, "film.stack", qColor(subtleText), 42, "No shoot loaded yet",
                         "Offload a CFexpress card, analyze a local folder, or launch the built-in Demo Cinema Shoot.")
            .column;
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    buttons->addStretch(1);
    auto* toOffload = new QPushButton(actionText("Go to Offload Engine"), empty_);
    toOffload->setObjectName("goToOffload");
    auto* demo = cull::tintedButton("Run Demo Cinema Shoot", qColor(accentAmber), true, empty_);
    demo->setObjectName("runDemo");
    buttons->addWidget(toOffload);
    buttons->addWidget(demo);
    buttons->addStretch(1);
    emptyColumn->addLayout(buttons);
    emptyColumn->addStretch(1);
    body_->addWidget(empty_);
    // This view does not switch tabs itself; it asks the model to make Offload the active tab.
    connect(toOffload, &QPushButton::clicked, this, [this] { model_.setActiveTab(app::WorkspaceTab::offload); });
    connect(demo, &QPushButton::clicked, this, [this] {
        // The demo action is optional in WindowActions; when it is unset, the button does nothing.
        if (actions_.loadInteractiveDemoShoot) actions_.loadInteractiveDemoShoot();
    });

    // Grid and inspector.
    split_ = new QSplitter(Qt::Horizontal, body_);
    // The divider cannot be dragged far enough to collapse the grid or the inspector to zero
    // width.
    split_->setChildrenCollapsible(false);
    grid_ = new QListView(split_);
    grid_->setObjectName("clipGrid");
    grid_->setViewMode(QListView::IconMode);
    grid_->setFlow(QListView::LeftToRight);
    grid_->setWrapping(true);
    grid_->setResizeMode(QListView::Adjust);
    grid_->setMovement(QListView::Static);
    // Every card has the same size, set in layOutGrid, so the view can skip measuring each item.
    grid_->setUniformItemSizes(true);
    grid_->setLayoutMode(QListView::Batched);
    // Qt selection is off: the clicked handler writes the id to the model, and refreshGrid tells
    // the grid model which clip to mark.
    grid_->setSelectionMode(QAbstractItemView::NoSelection);
    grid_->setFrameShape(QFrame::NoFrame);
    // Always there, so its coming and going cannot change the number of columns.
    grid_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    grid_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The padding around the cards: 8 here and half the 12-px spacing in each cell.
    grid_->setContentsMargins(8, 8, 8, 8);
    grid_->setAutoFillBackground(true);
    grid_->setMinimumWidth(420);
    QPalette gridPalette = grid_->palette();
    gridPalette.setColor(QPalette::Base, qColor(surfaceBg));
    gridPalette.setColor(QPalette::Window, qColor(surfaceBg));
    grid_->setPalette(gridPalette);
    gridModel_ = new ClipGridModel(grid_);
    delegate_ = new ClipCardDelegate(grid_);
    grid_->setModel(gridModel_);
    grid_->setItemDelegate(delegate_);
    // Resize events of the viewport drive layOutGrid through eventFilter; the destructor removes
    // this filter again.
    grid_->viewport()->installEventFilter(this);
    // The inspector gets a raw player pointer and a callback into playCleanRange, so it has to be
    // destroyed before player_.
    inspector_ = new ClipDetailPanel(model_, player_.get(), [this](const VideoClip& clip) { playCleanRange(clip); }, split_);
    split_->addWidget(grid_);
    split_->addWidget(inspector_);
    // Extra width from a window resize goes to the inspector, while the grid keeps its share.
    split_->setStretchFactor(1, 1);
    split_->setSizes({540, 620});
    body_->addWidget(split_);

    connect(grid_, &QListView::clicked, this, [this](const QModelIndex& index) {
        // A null clip leaves the selection as it is.
        const VideoClip* clip = gridModel_->clipAt(index.row());
        if (clip) model_.setSelectedClipID(clip->id);
    });
    // Only user clicks and edits reach the model, because Qt emits clicked and textEdited only on
    // user action. refresh() can therefore set these widgets without feeding back into the model.
    connect(hideGarbage_, &QCheckBox::clicked, this, [this](bool on) { model_.setHideGarbage(on); });
    connect(search_, &QLineEdit::textEdited, this, [this](const QString& text) { model_.setCullSearchText(text.toStdString()); });

    // The controller may still be telling its observers when this screen is deleted during a
    // workspace switch: a deleted screen hears nothing.
    observer_ = model_.observe([this, alive = alive_.watch()](app::Field field) {
        // The watch is captured by value, so this check reads the lifetime rather than the
        // possibly deleted view.
        if (alive.get()) changed(field);
    });
    refresh();
    // First appearance: select the first shown clip when nothing is, then load the player.
    if (!model_.selectedClipID()) {
        const auto shown = model_.filteredClips();
        if (!shown.empty()) model_.setSelectedClipID(shown.front().id);
    }
    // Recorded so that changed() can tell a new selection from a repeated notice of the same id.
    shownSelection_ = model_.selectedClipID();
    loadSelectedClipIntoPlayer();
}

// player_ is a member, so it is destroyed after this body runs; deleting the splitter here takes
// the inspector down while the player still exists.
CullView::~CullView() {
    // Stops listening to the model first, then ends the lifetime so that a notification already
    // under way is dropped.
    model_.unobserve(observer_);
    alive_.end();
    grid_->viewport()->removeEventFilter(this);
    // The inspector ends a trim drag and lets go of the player's picture before the player goes.
    delete split_;
    split_ = nullptr;
}

void CullView::changed(app::Field field) {
    using app::Field;
    switch (field) {
        case Field::selectedClipID:
            // The player is reloaded only for a different id; a repeated notice for the same
            // selection just refreshes.
            if (model_.selectedClipID() != shownSelection_) {
                shownSelection_ = model_.selectedClipID();
                loadSelectedClipIntoPlayer();
            }
            refresh();
            break;
        case Field::session:
        case Field::activeBinFilter:
        case Field::showBestTakesOnly:
        case Field::hideGarbage:
        case Field::cullSearchText:
            refresh();
            break;
        // Other fields do not affect this screen.
        default:
            break;
    }
}

void CullView::refresh() {
    // Chips are rebuilt before the empty check, so the filter bar stays current while the empty
    // page is showing.
    refreshChips();
    {
        // The signal blocker keeps the checkbox quiet while it is set to mirror the model.
        const QSignalBlocker block(hideGarbage_);
        hideGarbage_->setChecked(model_.hideGarbage());
    }
    const QString text = qText(model_.cullSearchText());
    // The field is written only when its text differs, so it is not reset while the user types
    // text the model already holds.
    if (search_->text() != text) {
        const QSignalBlocker block(search_);
        search_->setText(text);
    }
    const bool empty = model_.session().clips.empty();
    body_->setCurrentWidget(empty ? empty_ : static_cast<QWidget*>(split_));
    // With no clips, neither the grid nor the inspector is refreshed.
    if (empty) return;
    refreshGrid();
    inspector_->refresh();
}

void CullView::refreshChips() {
    // Every chip and the divider are rebuilt from scratch on each refresh.
    cull::clearLayout(chips_);
    const cull::FilterState state{model_.activeBinFilter(), model_.showBestTakesOnly()};
    const auto chips = cull::filterChips(model_.session().clips, state);
    for (std::size_t i = 0; i < chips.size(); ++i) {
        auto* button = new ChipButton(chips[i], chips_);
        button->setObjectName("filterChip");
        // The lambda keeps its own copy of the chip, because the local vector is gone once this
        // method returns.
        connect(button, &QPushButton::clicked, this, [this, chip = chips[i]] {
            // The next state is worked out from the model at click time, not from the state the
            // chips were built with.
            const cull::FilterState next = cull::clicked(chip, {model_.activeBinFilter(), model_.showBestTakesOnly()});
            // Only fields that change are written, so the model is not told about a filter the
            // click left as it was.
            if (next.bestOnly != model_.showBestTakesOnly()) model_.setShowBestTakesOnly(next.bestOnly);
            if (next.bin != model_.activeBinFilter()) model_.setActiveBinFilter(next.bin);
        });
        chips_->layout()->addWidget(button);
        // Shown and placed now, not when the event loop next runs: the old chips are already gone.
        if (chips_->isVisible()) button->show();
        // A 1 px divider follows the second chip and separates All and Best Takes from the bin
        // chips.
        if (i == 1) {
            auto* divider = filled(new QFrame(chips_), qColor(border));
            divider->setFixedSize(1, 18);
            chips_->layout()->addWidget(divider);
            if (chips_->isVisible()) divider->show();
        }
    }
    // Layouts are activated from the inside out: the chips, then the filter bar, then the view.
    // That way the bar's height for one or two lines of chips is settled right away.
    chips_->layout()->activate();
    chips_->parentWidget()->layout()->activate();
    layout()->activate();
}

void CullView::refreshGrid() {
    // The scroll offset is read before the clips are replaced and put back afterwards, so a
    // refresh does not jump the grid to the top.
    const int scrolled = grid_->verticalScrollBar()->value();
    gridModel_->setClips(model_.filteredClips(), model_.selectedClip() ? std::optional(model_.selectedClip()->id) : std::nullopt);
    layOutGrid();
    grid_->verticalScrollBar()->setValue(scrolled);
}

void CullView::layOutGrid() {
    // The card width follows the viewport width, and each grid cell adds the spacing to both the
    // width and the height.
    const int width = ClipCardDelegate::columnWidth(grid_->viewport()->width());
    delegate_->setCardWidth(width);
    grid_->setGridSize(QSize(width + ClipCardDelegate::spacing, ClipCardDelegate::cardHeight + ClipCardDelegate::spacing));
}

bool CullView::eventFilter(QObject* watched, QEvent* event) {
    // The grid's own width moves with the window, the split's divider and the inspector's needs.
    if (watched == grid_->viewport() && event->type() == QEvent::Resize) layOutGrid();
    // Events always go on to the base handler; nothing is consumed here.
    return QWidget::eventFilter(watched, event);
}

void CullView::loadSelectedClipIntoPlayer() {
    if (!player_) return;
    const std::optional<VideoClip> clip = model_.selectedClip();
    if (!clip) return;
    player::Item item = app::playerItem(*clip, clip->viewingURL(), model_.environment().playerLooksFolder());
    // Playback starts at the clean in, at timescale 600.
    item.start = player::atTimescale(clip->cleanIn, 600);
    // Loading neither starts nor pauses what the user chose.
    item.paused = !player_->hasItem() || player_->isPaused();
    player_->load(item);
}

void CullView::playCleanRange(const VideoClip& clip) {
    if (!player_) return;
    // The seek completion captures this raw player pointer, not the view.
    player::Player* player = player_.get();
    // Played whether the seek ran to its end or was overtaken; nothing stops it at the clean out.
    player_->seek(player::atTimescale(clip.cleanIn, 600), [player](player::SeekOutcome) { player->play(); });
}

}  // namespace orvane::ui
