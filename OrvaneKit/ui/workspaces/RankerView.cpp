/*
 * Builds the ranker workspace as a stack that switches between an empty state, which has a demo
 * button, and a splitter holding the retake list and the selected group's detail. Model
 * notifications reach changed(), which calls refresh(). refresh() fills the list model and, the
 * first time groups exist, calls appear() to pick a group and audition its hero; after that it
 * calls rebuildDetail(). selectAudition() loads the chosen clip paused at its clean in point and
 * then rebuilds the detail. The preview widget lasts as long as the screen, while the header card,
 * lanes, controls, delivery card and score card are recreated on every rebuild, and fitToWidth()
 * then arranges the list header and the audition row for the widths available.
 */
#include "ui/workspaces/RankerView.h"

#include "app/DeskPlayer.h"
#include "ui/Controls.h"
#include "ui/PanelFrame.h"
#include "ui/PreviewPlayer.h"
#include "ui/QtTheme.h"
#include "ui/SymbolIcons.h"
#include "ui/cull/CullWidgets.h"
#include "ui/workspaces/RankerRules.h"
#include "ui/workspaces/TakeCards.h"
#include "ui/workspaces/TakeGroupList.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace orvane::ui {

using namespace app::OrvaneTheme;
using cull::plainLabel;

RankerView::RankerView(app::OrvaneViewModel& model, WindowActions actions, const player::PlayerFactory& makePlayer,
                       QWidget* parent)
    : QWidget(parent), model_(model), actions_(std::move(actions)) {
    setObjectName("rankerView");
    // With an empty factory player_ stays null, and every later use of the player is guarded.
    if (makePlayer) player_ = makePlayer();
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    stack_ = new QStackedWidget(this);
    outer->addWidget(stack_);

    // Empty state.
    empty_ = new QWidget(stack_);
    empty_->setObjectName("rankerEmptyState");
    const cull::EmptyState emptyParts = cull::emptyState(
        empty_, "waveform.badge.magnifyingglass", qColor(accentEmerald), 44, "No Multi-Take Spoken Lines Grouped Yet",
        "When talent delivers multiple retakes of a line, Orvane automatically ranks vocal confidence, stumbles, "
        "eye-line stability, facial energy, and off-camera crew reactions—putting the #1 take on Track 1.");
    QVBoxLayout* emptyColumn = emptyParts.column;
    // A measure of its own: the line wraps at 540 pixels, centred.
    emptyParts.text->setFixedWidth(540);
    // A fixed-width label does not grow by itself, so the wrapped height at 540 px becomes its
    // minimum height.
    emptyParts.text->setMinimumHeight(emptyParts.text->heightForWidth(540));
    emptyColumn->setAlignment(emptyParts.text, Qt::AlignHCenter);
    auto* demo = cull::tintedButton("Run Demo Cinema Shoot (6-Take Showcase)", qColor(accentAmber), true, empty_);
    demo->setObjectName("runDemo");
    emptyColumn->addWidget(demo, 0, Qt::AlignHCenter);
    emptyColumn->addStretch(1);
    stack_->addWidget(empty_);
    connect(demo, &QPushButton::clicked, this, [this] {
        // The action may be unset, in which case the button does nothing.
        if (actions_.loadInteractiveDemoShoot) actions_.loadInteractiveDemoShoot();
    });

    // Split: retake list and group detail.
    split_ = new QSplitter(Qt::Horizontal, stack_);
    split_->setChildrenCollapsible(false);
    auto* listPane = filled(new QWidget(split_), qColor(surfaceBg));
    listPane_ = listPane;
    listPane->setMinimumWidth(270);
    listPane->setMaximumWidth(360);
    auto* listColumn = new QVBoxLayout(listPane);
    listColumn->setContentsMargins(0, 0, 0, 0);
    listColumn->setSpacing(0);
    auto* header = filled(new QWidget(listPane), qColor(panelBg));
    auto* headerColumn = new QVBoxLayout(header);
    headerColumn->setContentsMargins(12, 12, 12, 12);
    headerColumn->setSpacing(6);
    headerRow_ = new QHBoxLayout;
    headerRow_->setSpacing(6);
    listTitle_ = plainLabel("DETECTED RETAKE LINES", monospacedFont(10, QFont::Bold), qColor(subtleText), header);
    headerRow_->addWidget(listTitle_);
    headerRow_->addStretch(1);
    compare_ = new QPushButton(actionText("Compare words"), header);
    compare_->setObjectName("compareWords");
    compare_->setFlat(true);
    compare_->setFont(systemFont(11));
    headerRow_->addWidget(compare_);
    count_ = plainLabel("", monospacedFont(10), qColor(accentEmerald), header);
    count_->setObjectName("groupCount");
    headerRow_->addWidget(count_);
    headerColumn->addLayout(headerRow_);
    // Where the row is too narrow for all three, the button takes a line of its own.
    compareRow_ = new QHBoxLayout;
    compareRow_->setContentsMargins(0, 0, 0, 0);
    headerColumn->addLayout(compareRow_);
    // Resizes of the list pane reach eventFilter, which calls fitToWidth to decide whether the
    // Compare button wraps.
    listPane->installEventFilter(this);
    listColumn->addWidget(header);
    listColumn->addWidget(filled(new QFrame(listPane), qColor(border)));
    // Item 1 is the 1-px border frame added on the line above; the header is item 0.
    listColumn->itemAt(1)->widget()->setFixedHeight(1);
    list_ = new QListView(listPane);
    list_->setObjectName("retakeList");
    list_->setFrameShape(QFrame::NoFrame);
    // The row delegate draws the selection itself from the selected flag that refresh() puts in
    // each row, so the view's own selection is turned off.
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setLayoutMode(QListView::Batched);
    list_->setContentsMargins(12, 8, 12, 8);
    list_->setAutoFillBackground(true);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QPalette listPalette = list_->palette();
    listPalette.setColor(QPalette::Base, qColor(surfaceBg));
    listPalette.setColor(QPalette::Window, qColor(surfaceBg));
    list_->setPalette(listPalette);
    groupModel_ = new TakeGroupModel(list_);
    list_->setModel(groupModel_);
    list_->setItemDelegate(new TakeGroupDelegate(list_));
    listColumn->addWidget(list_, 1);
    // A row's height depends on the list's width: a narrower list lays its rows out again at once,
    // before one is drawn over the next.
    list_->viewport()->installEventFilter(this);
    connect(compare_, &QPushButton::clicked, this, [this] {
        // The desk page is set before the tab is switched.
        model_.setDeskPage(app::DeskPage::compare);
        model_.setActiveTab(app::WorkspaceTab::production);
    });
    connect(list_, &QListView::clicked, this, [this](const QModelIndex& index) {
        // rowAt returns null for an index without a row, and a click on one is ignored.
        if (const TakeGroupRow* row = groupModel_->rowAt(index.row())) model_.setSelectedTakeGroupID(row->group.id);
    });

    detailScroll_ = new QScrollArea(split_);
    detailScroll_->setWidgetResizable(true);
    detailScroll_->setFrameShape(QFrame::NoFrame);
    detailScroll_->setMinimumWidth(640);
    detailScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    detail_ = filled(new QWidget, qColor(surfaceBg));
    detail_->setObjectName("groupDetail");
    auto* detailColumn = new QVBoxLayout(detail_);
    detailColumn->setContentsMargins(18, 18, 18, 18);
    detailColumn->setSpacing(16);
    groupParts_ = new QWidget(detail_);
    auto* partsColumn = new QVBoxLayout(groupParts_);
    partsColumn->setContentsMargins(0, 0, 0, 0);
    partsColumn->setSpacing(16);
    detailColumn->addWidget(groupParts_);
    // The player's view lives as long as the screen; the rest of the detail is rebuilt around it.
    playerColumn_ = new QWidget(detail_);
    // A plain QBoxLayout, so that fitToWidth can flip its direction. The audition column stays at
    // index 0; rebuildDetail removes, and fitToWidth measures, only the items from index 1 on.
    auto* playerRow = new QBoxLayout(QBoxLayout::LeftToRight, playerColumn_);
    playerRow->setContentsMargins(0, 0, 0, 0);
    playerRow->setSpacing(14);
    auto* left = new QWidget(playerColumn_);
    left->setObjectName("auditionColumn");
    auto* leftColumn = new QVBoxLayout(left);
    leftColumn->setContentsMargins(0, 0, 0, 0);
    leftColumn->setSpacing(10);
    // The player may be null here when no factory was given.
    const cull::FramedPreview framed = cull::framedPreview(player_.get(), 240, left);
    preview_ = framed.preview;
    leftColumn->addWidget(framed.frame);
    playerRow->addWidget(left, 1);
    detailColumn->addWidget(playerColumn_);
    detailColumn->addStretch(1);
    detailScroll_->setWidget(detail_);
    // Resizes of the detail viewport also run fitToWidth, which decides between side by side and
    // stacked.
    detailScroll_->viewport()->installEventFilter(this);
    split_->addWidget(listPane);
    split_->addWidget(detailScroll_);
    split_->setStretchFactor(1, 1);
    split_->setSizes({330, 900});
    stack_->addWidget(split_);

    // The controller may still be telling its observers when this screen is deleted during a
    // workspace switch: a deleted screen hears nothing.
    observer_ = model_.observe([this, alive = alive_.watch()](app::Field field) {
        if (alive.get()) changed(field);
    });
    // The first refresh runs only once every widget exists, because it may call appear() and
    // rebuildDetail().
    refresh();
}

bool RankerView::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize) {
        const auto* resize = static_cast<QResizeEvent*>(event);
        // Only a change in width re-lays the rows, because row heights depend on width; a change
        // in height alone leaves the rows as they are.
        if (list_ && watched == list_->viewport() && resize->size().width() != resize->oldSize().width())
            list_->doItemsLayout();
        if (watched == listPane_ || (detailScroll_ && watched == detailScroll_->viewport())) fitToWidth();
    }
    return QWidget::eventFilter(watched, event);
}

void RankerView::fitToWidth() {
    // Returns until the detail widgets have been built.
    if (!playerColumn_ || !detailScroll_) return;
    // The list's header: title, button and count on one row when they fit in it.
    const int spacing = headerRow_->spacing();
    const QMargins padding = listTitle_->parentWidget()->layout()->contentsMargins();
    // The spacing is counted three times, with title, button and count laid out in a row. For
    // example, margins of 12 each, a 180 px title, a 110 px button and a 60 px count give 392,
    // which is over the pane's 360 px maximum, so the button wraps.
    const int oneRow = padding.left() + listTitle_->sizeHint().width() + spacing + compare_->sizeHint().width() + spacing +
                       count_->sizeHint().width() + spacing + padding.right();
    const bool wrap = listPane_->width() < oneRow;
    // The indexOf checks move the button only when it is in the other row, so repeated calls make
    // no changes. Row order is title, stretch, button, count; after removal, index 2 is again just
    // before the count.
    if (wrap && headerRow_->indexOf(compare_) >= 0) {
        headerRow_->removeWidget(compare_);
        compareRow_->addWidget(compare_, 0, Qt::AlignLeft);
    } else if (!wrap && compareRow_->indexOf(compare_) >= 0) {
        compareRow_->removeWidget(compare_);
        headerRow_->insertWidget(2, compare_);
    }

    // The audition column and the score card side by side where both fit, else the score under it.
    auto* playerRow = static_cast<QBoxLayout*>(playerColumn_->layout());
    QWidget* left = playerColumn_->findChild<QWidget*>("auditionColumn");
    // Minimum widths of the audition column and of every item after it, plus spacing. For example,
    // 400 plus 14 plus a 320 px score card plus 18 + 18 margins needs 770 px; a 700 px viewport
    // therefore stacks.
    int besides = left->minimumSizeHint().width();
    for (int i = 1; i < playerRow->count(); ++i)
        if (QWidget* w = playerRow->itemAt(i)->widget()) besides += playerRow->spacing() + w->minimumSizeHint().width();
    const QMargins margins = detail_->layout()->contentsMargins();
    const bool stack = detailScroll_->viewport()->width() < besides + margins.left() + margins.right();
    const auto direction = stack ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight;
    // The direction is set only when it actually differs.
    if (playerRow->direction() != direction) playerRow->setDirection(direction);
}

RankerView::~RankerView() {
    // The observer is removed and the lifetime ended first, so no notification reaches a screen
    // that is half destroyed.
    model_.unobserve(observer_);
    alive_.end();
    // The player's view lets go of the picture before the player goes.
    delete stack_;
    stack_ = nullptr;
}

void RankerView::changed(app::Field field) {
    if (field == app::Field::selectedTakeGroupID) {
        // The change hook: a new selected group auditions its hero take.
        const auto id = model_.selectedTakeGroupID();
        // Setting the same ID again re-audits nothing and keeps the current audition; it only
        // refreshes.
        const bool changedID = id != shownGroupID_;
        shownGroupID_ = id;
        // While the split is not yet shown, refresh() goes on to appear(), which auditions the
        // hero itself.
        if (changedID && splitShown_) {
            if (const auto group = model_.selectedTakeGroup()) selectAudition(group->heroClipID);
        }
        refresh();
    } else if (field == app::Field::session) {
        refresh();
    }
}

void RankerView::appear() {
    // The appear hook: the first group when none is chosen, then its hero take.
    shownGroupID_ = model_.selectedTakeGroupID();
    if (!model_.selectedTakeGroupID()) {
        const auto& groups = model_.session().takeGroups;
        model_.setSelectedTakeGroupID(groups.empty() ? std::nullopt : std::optional(groups.front().id));
    }
    if (const auto group = model_.selectedTakeGroup()) selectAudition(group->heroClipID);
}

void RankerView::selectAudition(const Uuid& clipID) {
    // The ID is stored even when the clip is missing or there is no player. rebuildDetail then
    // falls back to the group's first take when this ID is not in the group.
    auditionClipID_ = clipID;
    const auto& clips = model_.session().clips;
    const auto found = std::find_if(clips.begin(), clips.end(), [&](const VideoClip& c) { return c.id == clipID; });
    if (found != clips.end() && player_) {
        player::Item item = app::playerItem(*found, found->viewingURL(), model_.environment().playerLooksFolder());
        // Starts paused at the clean in point, with 600 as the timescale.
        item.start = player::atTimescale(found->cleanIn, 600);
        item.paused = true;
        player_->load(item);
    }
    rebuildDetail();
}

void RankerView::refresh() {
    const auto& groups = model_.session().takeGroups;
    // With no groups, splitShown_ is cleared so that the next non-empty refresh runs appear()
    // again.
    if (groups.empty()) {
        splitShown_ = false;
        stack_->setCurrentWidget(empty_);
        return;
    }
    stack_->setCurrentWidget(split_);
    count_->setText(qText(ranker::groupCount(groups.size())));
    const auto selected = model_.selectedTakeGroup();
    std::vector<TakeGroupRow> rows;
    for (const TakeGroup& group : groups) {
        const auto takes = model_.clips(group);
        // Each row carries its group, whether that group is selected, and its first take, if any,
        // for the row's Track 1 line.
        rows.push_back({group, selected && selected->id == group.id, takes.empty() ? std::nullopt : std::optional(takes.front())});
    }
    // The scroll offset is saved and restored around setRows so that replacing the rows does not
    // make the list jump.
    const int scrolled = list_->verticalScrollBar()->value();
    groupModel_->setRows(std::move(rows));
    list_->verticalScrollBar()->setValue(scrolled);
    // The first refresh that shows the split hands over to appear(), which rebuilds the detail
    // through selectAudition.
    if (!splitShown_) {
        splitShown_ = true;
        appear();
        return;
    }
    rebuildDetail();
}

void RankerView::rebuildDetail() {
    cull::clearLayout(groupParts_);
    lanes_ = nullptr;
    // The audition column keeps its player view; the controls, delivery and score are rebuilt.
    auto* leftColumn = static_cast<QVBoxLayout*>(playerColumn_->findChild<QWidget*>("auditionColumn")->layout());
    // Index 0 holds the framed preview and is kept; everything after it is removed. Hiding first
    // takes the widget off screen at once, while deleteLater waits for the event loop.
    while (leftColumn->count() > 1) {
        QLayoutItem* item = leftColumn->takeAt(1);
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    auto* playerRow = static_cast<QBoxLayout*>(playerColumn_->layout());
    while (playerRow->count() > 1) {
        QLayoutItem* item = playerRow->takeAt(1);
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    // Cleared so the accessors return null while there is no group or no active take.
    play_ = nullptr;
    promote_ = nullptr;
    placed_ = nullptr;

    const auto group = model_.selectedTakeGroup();
    if (!group) {
        playerColumn_->hide();
        return;
    }
    // Header card.
    auto* card = new PanelFrame({qColor(panelBg), qColor(border), 12, 0}, groupParts_);
    card->setObjectName("groupHeader");
    auto* cardColumn = new QVBoxLayout(card);
    cardColumn->setContentsMargins(14, 14, 14, 14);
    cardColumn->setSpacing(6);
    auto* titleRow = new QHBoxLayout;
    auto* title = plainLabel("", monospacedFont(11, QFont::Bold), qColor(accentEmerald), card);
    title->setText(qText(group->label).toUpper() + " · BEST-TAKE STACK");
    title->setObjectName("groupTitle");
    titleRow->addWidget(title);
    titleRow->addStretch(1);
    auto* toNLE = prominentButton(QStringLiteral("Send Stacked Tracks to NLE"), qColor(accentEmerald), ControlSize::small, card,
                                  "timeline.selection");
    toNLE->setObjectName("sendToNLE");
    connect(toNLE, &QPushButton::clicked, this, [this] { model_.setActiveTab(app::WorkspaceTab::nleExport); });
    titleRow->addWidget(toNLE);
    cardColumn->addLayout(titleRow);
    auto* line = plainLabel("\"" + group->canonicalLine + "\"", systemFont(16, QFont::DemiBold), Qt::white, card);
    line->setWordWrap(true);
    cardColumn->addWidget(line);
    groupParts_->layout()->addWidget(card);

    const std::vector<VideoClip> takes = model_.clips(*group);
    const VideoClip* active = nullptr;
    for (const VideoClip& take : takes)
        if (auditionClipID_ && take.id == *auditionClipID_) active = &take;
    // The active take is the audition clip when it belongs to this group, otherwise the first
    // take. A group without takes leaves it null and hides the player column.
    if (!active && !takes.empty()) active = &takes.front();

    // Clicking a lane auditions that take, and Make V1 asks the model to promote it.
    lanes_ = new TakeLanes(takes, active ? std::optional(active->id) : std::nullopt,
                           [this](const Uuid& id) { selectAudition(id); },
                           [this](const Uuid& id) { model_.promoteToTrackOne(id); }, groupParts_);
    groupParts_->layout()->addWidget(lanes_);

    playerColumn_->setVisible(active != nullptr);
    if (!active) return;
    auto* controls = new QWidget(playerColumn_);
    auto* controlRow = new QHBoxLayout(controls);
    controlRow->setContentsMargins(0, 0, 0, 0);
    play_ = cull::tintedButton(ranker::playCleanTakeTitle(*active), qColor(accentCyan), true, controls, "play.fill");
    play_->setObjectName("playCleanTake");
    // cleanIn is copied because active points into the local takes vector, which ends with this
    // call.
    const double cleanIn = active->cleanIn;
    connect(play_, &QPushButton::clicked, this, [this, cleanIn] {
        if (!player_) return;
        player::Player* player = player_.get();
        // Playback starts only once the seek reports its outcome, whatever that outcome is.
        player_->seek(player::atTimescale(cleanIn, 600), [player](player::SeekOutcome) { player->play(); });
    });
    controlRow->addWidget(play_);
    // The rank-1 take shows a placed mark where other takes get a promote button.
    if (active->takeRank == 1) {
        placed_ = plainLabel("Placed on Track 1 (Hero)", systemFont(11, QFont::Bold), qColor(accentEmerald), controls);
        placed_->setObjectName("placedOnTrackOne");
        controlRow->addWidget(placed_);
    } else {
        promote_ = cull::tintedButton("Promote to Track 1", qColor(accentEmerald), false, controls, "arrow.up.to.line.circle.fill");
        promote_->setObjectName("promoteToTrackOne");
        const Uuid id = active->id;
        connect(promote_, &QPushButton::clicked, this, [this, id] { model_.promoteToTrackOne(id); });
        controlRow->addWidget(promote_);
    }
    controlRow->addStretch(1);
    auto* leftWidget = playerColumn_->findChild<QWidget*>("auditionColumn");
    leftWidget->layout()->addWidget(controls);
    auto* leftLayout = static_cast<QVBoxLayout*>(leftWidget->layout());
    leftLayout->addWidget(new DeliveryCard(*active, leftWidget));
    // A taller score card beside it leaves room below the card, not inside it.
    leftLayout->addStretch(1);
    // The card keeps its width beside the audition column and under it alike; held in a row of
    // its own, its wrapped lines are measured at that width rather than the row's.
    auto* scoreHolder = new QWidget(playerColumn_);
    scoreHolder->setObjectName("scoreHolder");
    scoreHolder->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    auto* scoreRow = new QHBoxLayout(scoreHolder);
    scoreRow->setContentsMargins(0, 0, 0, 0);
    scoreRow->addWidget(new ScoreCard(*active, scoreHolder), 0, Qt::AlignTop);
    scoreRow->addStretch(1);
    // Added after index 0, where fitToWidth measures it.
    playerRow->addWidget(scoreHolder, 0, Qt::AlignTop);
    // Run again now that the new score card exists, so the row direction fits its width.
    fitToWidth();
}

}  // namespace orvane::ui
