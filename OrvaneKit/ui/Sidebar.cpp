/*
 * Builds the left column: a fixed-height list with one row per workspace tab, each holding an
 * icon, a title and a badge capsule, and below it a list of mounted volumes taken from the volume
 * monitor. Selection flows both ways: the user's pick sets the model's active tab, and
 * refreshSelection copies the model's tab back into the list with signals blocked so that no
 * change feeds back. Badges are worked out from the model when asked, and volume rows are rebuilt
 * only when the monitor's list has changed, each with a context menu whose choices act carries
 * out.
 */
#include "ui/Sidebar.h"

#include "offload/VolumeMonitor.h"
#include "ui/Capsule.h"
#include "ui/ElidedLabel.h"
#include "ui/Labels.h"
#include "ui/QtTheme.h"
#include "ui/SymbolIcons.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QProgressBar>
#include <QScrollArea>
#include <QVBoxLayout>

namespace orvane::ui {
namespace Theme = app::OrvaneTheme;
using app::WorkspaceTab;

namespace {

// A small section heading whose colour is set through the palette's WindowText role.
QLabel* sectionTitle(const char* text, QWidget* parent) {
    auto* label = new QLabel(QString::fromUtf8(text), parent);
    label->setFont(systemFont(11, QFont::DemiBold));
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, secondaryColour());
    label->setPalette(p);
    label->setContentsMargins(10, 10, 10, 4);
    return label;
}

}  // namespace

Sidebar::Sidebar(app::OrvaneViewModel& model, VolumeMonitor& volumes, const WindowActions& actions, QWidget* parent)
    : QWidget(parent), model_(model), volumes_(volumes), actions_(actions) {
    setObjectName("sidebar");
    setMinimumWidth(235);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // No horizontal scrolling: with a resizable widget the content follows the scroll area's
    // width.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll);
    auto* content = new QWidget(scroll);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(6, 4, 6, 8);
    column->setSpacing(2);
    scroll->setWidget(content);

    column->addWidget(sectionTitle("DIT Pipeline", content));
    tabs_ = new QListWidget(content);
    tabs_->setObjectName("workspaceList");
    tabs_->setFrameShape(QFrame::NoFrame);
    tabs_->setSelectionMode(QAbstractItemView::SingleSelection);
    tabs_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tabs_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tabs_->setStyleSheet(QStringLiteral("QListWidget { background: transparent; }"
                                        "QListWidget::item { border-radius: 6px; }"
                                        "QListWidget::item:selected { background: rgba(56,199,245,0.22); }"));
    // Row i holds allWorkspaceTabs[i], with its tab value stored under UserRole; badges_ uses the
    // same index.
    for (std::size_t i = 0; i < app::allWorkspaceTabs.size(); ++i) {
        const WorkspaceTab tab = app::allWorkspaceTabs[i];
        auto* item = new QListWidgetItem(tabs_);
        item->setData(Qt::UserRole, static_cast<int>(tab));
        auto* rowWidget = new QWidget(tabs_);
        auto* row = new QHBoxLayout(rowWidget);
        row->setContentsMargins(8, 5, 8, 5);
        row->setSpacing(8);
        auto* icon = new QLabel(rowWidget);
        icon->setPixmap(symbolPixmap(app::symbol(tab), qColor(Theme::accentCyan), 15, devicePixelRatioF()));
        auto* title = plainLabel(qText(std::string(app::text(tab))), systemFont(13, QFont::Medium), Qt::white, rowWidget);
        badges_[i] = new Capsule(6, 2, rowWidget);
        badges_[i]->setFont(monospacedFont(10, QFont::Bold));
        badges_[i]->setVisible(false);
        row->addWidget(icon);
        row->addWidget(title);
        row->addStretch(1);
        row->addWidget(badges_[i]);
        // Each item takes its height from its row widget, so the list row fits the icon, title and
        // badge.
        item->setSizeHint(rowWidget->sizeHint());
        tabs_->setItemWidget(item, rowWidget);
    }
    // Every row is taken to be as tall as the first: with 30-pixel rows and six tabs the list
    // would be 184 pixels high, so it never scrolls.
    tabs_->setFixedHeight(tabs_->sizeHintForRow(0) * static_cast<int>(app::allWorkspaceTabs.size()) + 4);
    // The rows are laid out again at once when the list narrows, so no badge runs past its edge.
    tabs_->viewport()->installEventFilter(this);
    // Runs on every selection change made by the user; refreshSelection blocks this signal when
    // the model drives the list.
    connect(tabs_, &QListWidget::itemSelectionChanged, this, [this] {
        const auto selected = tabs_->selectedItems();
        // An empty selection (a click on empty space) keeps the current workspace.
        if (selected.isEmpty()) {
            refreshSelection();
            return;
        }
        // The tab is read back from the value stored under UserRole for the row.
        const auto tab = static_cast<WorkspaceTab>(selected.front()->data(Qt::UserRole).toInt());
        // The model is only set when the tab really differs, so picking the current tab again
        // sends no change.
        if (tab != model_.activeTab()) model_.setActiveTab(tab);
    });
    column->addWidget(tabs_);

    column->addWidget(sectionTitle("Camera Cards & Drives", content));
    auto* volumeHolder = new QWidget(content);
    volumeColumn_ = new QVBoxLayout(volumeHolder);
    volumeColumn_->setContentsMargins(10, 0, 10, 0);
    volumeColumn_->setSpacing(8);
    column->addWidget(volumeHolder);
    column->addStretch(1);

    observer_ = volumes_.addObserver([this] {
        // Told just before the new list is stored: look once it is.
        QMetaObject::invokeMethod(this, [this] { refreshVolumes(); }, Qt::QueuedConnection);
    });
    // Fills all three parts from the current state once, before any change arrives.
    refreshSelection();
    refreshBadges();
    refreshVolumes();
}

Sidebar::~Sidebar() {
    // The filter is removed from the list's viewport here, while this object is still a whole
    // Sidebar.
    tabs_->viewport()->removeEventFilter(this);
    // Stops the volume monitor from calling this object's observer after it is gone.
    volumes_.removeObserver(observer_);
}

bool Sidebar::eventFilter(QObject* watched, QEvent* event) {
    // Makes the list lay out its rows at the new width at once.
    if (watched == tabs_->viewport() && event->type() == QEvent::Resize) tabs_->doItemsLayout();
    return QWidget::eventFilter(watched, event);
}

void Sidebar::refreshSelection() {
    // The tab's integer value is used as its row, which matches rows added in allWorkspaceTabs
    // order from 0.
    const int row = static_cast<int>(model_.activeTab());
    // Already current and selected: nothing is changed and no signal is emitted.
    if (tabs_->currentRow() == row && tabs_->item(row)->isSelected()) return;
    // Blocking signals keeps itemSelectionChanged from firing and setting the model's tab again.
    QSignalBlocker block(tabs_);
    tabs_->setCurrentRow(row);
    tabs_->item(row)->setSelected(true);
}

void Sidebar::refreshBadges() {
    for (std::size_t i = 0; i < app::allWorkspaceTabs.size(); ++i) {
        // Each tab's badge is worked out from the model; no badge means its capsule is hidden.
        const auto shown = badge(app::allWorkspaceTabs[i], model_);
        Capsule* label = badges_[i];
        if (!shown) {
            label->setVisible(false);
            continue;
        }
        const QString text = qText(shown->text);
        const QColor colour = qColor(shown->tint);
        // A capsule already showing the same text and colour is left alone, so it is not redrawn.
        if (label->isVisible() && label->text() == text && label->colour() == colour) continue;
        label->show(text, colour, 0.2);
    }
}

// Uses the same indexing by tab value as the constructor.
Capsule* Sidebar::badgeLabel(WorkspaceTab tab) const { return badges_[static_cast<std::size_t>(tab)]; }

std::vector<QWidget*> Sidebar::volumeRows() const {
    std::vector<QWidget*> rows;
    for (int i = 0; i < volumeColumn_->count(); ++i)
        if (QWidget* w = volumeColumn_->itemAt(i)->widget()) rows.push_back(w);
    return rows;
}

void Sidebar::refreshVolumes() {
    const std::vector<MountedVolume> volumes = volumes_.volumes();
    // Nothing is rebuilt when shownVolumes_ reports that this list is the same as the one last
    // drawn.
    if (!shownVolumes_.changed(volumes)) return;
    // Takes out every item, deleting both its widget and the layout item.
    while (QLayoutItem* item = volumeColumn_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (volumes.empty()) {
        // With no volumes the column holds a single placeholder line instead of rows.
        auto* none = plainLabel(QStringLiteral("No volumes detected"), systemFont(11), secondaryColour(), this);
        none->setObjectName("noVolumes");
        volumeColumn_->addWidget(none);
        return;
    }
    for (const MountedVolume& volume : volumes) {
        const VolumeRow look = volumeRow(volume);
        auto* rowWidget = new QWidget(this);
        rowWidget->setObjectName("volumeRow");
        // A right-click emits customContextMenuRequested, which the connection below turns into
        // this volume's menu.
        rowWidget->setContextMenuPolicy(Qt::CustomContextMenu);
        auto* stack = new QVBoxLayout(rowWidget);
        stack->setContentsMargins(0, 3, 0, 3);
        stack->setSpacing(4);

        auto* line = new QHBoxLayout;
        line->setSpacing(6);
        auto* icon = new QLabel(rowWidget);
        icon->setObjectName("volumeIcon");
        icon->setProperty("symbol", qText(look.symbol));
        // The symbol name is also kept as a property on the label, next to the pixmap drawn from
        // it.
        icon->setPixmap(symbolPixmap(look.symbol, qColor(look.iconTint), 14, devicePixelRatioF()));
        // A long volume name gives way in its middle rather than widen the column.
        auto* name = new ElidedLabel(qText(volume.name), systemFont(12, QFont::DemiBold), Qt::white, rowWidget);
        name->setObjectName("volumeName");
        name->setElideMode(Qt::ElideMiddle);
        line->addWidget(icon);
        line->addWidget(name, 1);
        if (look.showsCardCapsule) {
            auto* card = new Capsule(5, 2, rowWidget);
            card->setObjectName("cardCapsule");
            card->setFont(monospacedFont(9, QFont::Bold));
            card->show(QStringLiteral("CARD"), qColor(Theme::accentAmber), 0.22);
            line->addWidget(card);
        }
        stack->addLayout(line);
        if (look.brandLine) {
            auto* brand = new ElidedLabel(qText(*look.brandLine), systemFont(10), secondaryColour(), rowWidget);
            brand->setObjectName("brandLine");
            stack->addWidget(brand);
        }
        auto* bar = new QProgressBar(rowWidget);
        bar->setObjectName("capacityBar");
        bar->setRange(0, 1000);
        // barValue is a fraction mapped onto 0..1000 and rounded to the nearest step: 0.4567 gives
        // 456.7 + 0.5 = 457.2, stored as 457.
        bar->setValue(static_cast<int>(look.barValue * 1000.0 + 0.5));
        bar->setTextVisible(false);
        // 65 % of the usual bar's height.
        bar->setFixedHeight(4);
        const QColor tint = qColor(look.barTint);
        // The bar's tint is also kept as a property on the bar, as well as in its style sheet.
        bar->setProperty("tint", tint);
        bar->setStyleSheet(QStringLiteral("QProgressBar { background: rgba(255,255,255,0.10); border: none;"
                                          " border-radius: 2px; }"
                                          "QProgressBar::chunk { background: %1; border-radius: 2px; }")
                               .arg(tint.name()));
        stack->addWidget(bar);
        auto* sizes = plainLabel(qText(look.sizes), monospacedFont(10), secondaryColour(), rowWidget);
        sizes->setObjectName("volumeSizes");
        stack->addWidget(sizes);

        // The volume is captured by value, so the menu acts on the volume as it was when this row
        // was built; the row is the context object, so the connection ends when the row is
        // deleted.
        connect(rowWidget, &QWidget::customContextMenuRequested, rowWidget, [this, rowWidget, volume](const QPoint& at) {
            auto menu = volumeMenu(volume);
            // exec blocks until the menu closes, and the unique_ptr deletes the menu when this
            // lambda returns.
            menu->exec(rowWidget->mapToGlobal(at));
        });
        volumeColumn_->addWidget(rowWidget);
    }
}

// A separator goes before the reveal entry, setting it apart from the entries above it.
std::unique_ptr<QMenu> Sidebar::volumeMenu(const MountedVolume& volume) {
    auto menu = std::make_unique<QMenu>();
    for (const VolumeAction action : ui::volumeMenu(volume)) {
        if (action == VolumeAction::reveal) menu->addSeparator();
        QAction* item = menu->addAction(actionText(title(action)));
        // The action and a copy of the volume are captured by value, so the choice still works
        // after the menu is gone.
        connect(item, &QAction::triggered, this, [this, action, volume] { act(action, volume); });
    }
    return menu;
}

void Sidebar::act(VolumeAction action, const MountedVolume& volume) {
    const std::filesystem::path& url = volume.url;
    switch (action) {
        // Queues the volume's folder as a card, then switches to the offload tab where it shows
        // up.
        case VolumeAction::queueAsCard:
            actions_.addCardFolder(url);
            model_.setActiveTab(WorkspaceTab::offload);
            break;
        case VolumeAction::setPrimary:
            model_.setPrimaryDestinationURL(url);
            model_.setActiveTab(WorkspaceTab::offload);
            break;
        case VolumeAction::setBackup:
            model_.setBackupDestinationURL(url);
            model_.setActiveTab(WorkspaceTab::offload);
            break;
        // In-place analysis uses both the volume's location and its name.
        case VolumeAction::analyzeInPlace: actions_.runInPlaceAnalysis(volume.url, volume.name); break;
        case VolumeAction::reveal: actions_.reveal(volume.url); break;
        case VolumeAction::eject: actions_.eject(volume); break;
    }
}

}  // namespace orvane::ui
