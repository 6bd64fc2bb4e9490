/*
 * Previews the export as one tile per ShotBin with its clip count, then the assembly plan's
 * track-1 slots. The constructor creates the tiles in EnumCases<ShotBin>::all order and stores
 * them and their count labels in matching vectors, which refresh indexes by position. refresh
 * recounts clips, rebuilds the plan from the session and NLE options, and replaces the slot rows.
 * At most shownSlots rows are listed, while the heading counts every slot. placeTiles re-grids the
 * tiles into as many columns as fit on each resize. minimumSizeHint lets the panel shrink to a
 * single column.
 */
#include "ui/workspaces/TimelineBlueprintPanel.h"

#include "export/AssemblyPlan.h"
#include "model/ShotBin.h"
#include "ui/Controls.h"
#include "ui/ElidedLabel.h"
#include "ui/Labels.h"
#include "ui/QtTheme.h"

#include <fmt/format.h>

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <algorithm>

namespace orvane::ui {
namespace Theme = app::OrvaneTheme;

namespace blueprint {

// One decimal each; for example, cleanIn 1.04 and cleanOut 7.5 give "1.0s → 7.5s".
std::string cleanRange(const VideoClip& clip) { return fmt::format("{:.1f}s \u2192 {:.1f}s", clip.cleanIn, clip.cleanOut); }

std::string stackedLine(const NLEProjectExporter::TimelineSlot& slot) {
    if (slot.alternates.empty()) return {};
    // The alternates occupy V2 upward, so two alternates read "V2–V3".
    std::string line = "\u21B3 Stacked underneath on V2\u2013V" + std::to_string(slot.alternates.size() + 1) + ": ";
    bool first = true;
    for (const VideoClip& alternate : slot.alternates) {
        if (!first) line += ", ";
        first = false;
        // A take with no number is shown as "Take #0".
        line += "Take #" + std::to_string(alternate.takeNumber.value_or(0)) + " (" + alternate.fileName + ")";
    }
    return line;
}

std::string countLine(std::int64_t count, ShotBin bin) {
    return std::to_string(count) + " clips \u00B7 " + std::string(resolveColorName(bin));
}

}  // namespace blueprint

namespace {

// This width sets both the grid's column count and the panel's least width.
constexpr int tileMinimumWidth = 150;

// A V1 badge: black text on emerald.
QLabel* trackBadge(QWidget* parent) {
    auto* badge = new QLabel(QStringLiteral("V1"), parent);
    badge->setObjectName("trackBadge");
    badge->setFont(monospacedFont(10, QFont::Bold));
    badge->setStyleSheet(QStringLiteral("QLabel { color: black; background: %1; border-radius: 4px; padding: 1px 5px; }")
                             .arg(qColor(Theme::accentEmerald).name()));
    return badge;
}

QWidget* sequenceRow(std::size_t position, const NLEProjectExporter::TimelineSlot& slot, QWidget* parent) {
    auto* row = new PanelFrame({qColor(Theme::elevatedBg), std::nullopt, 8, 10}, parent);
    row->setObjectName("sequenceRow");
    auto* line = row->row(10);
    // position is zero-based and shown padded, so 0 reads "#01".
    auto* number = plainLabel(QString::fromStdString(fmt::format("#{:02d}", position + 1)), monospacedFont(11, QFont::Bold),
                              secondaryColour(), row);
    number->setObjectName("slotPosition");
    // A fixed width keeps the file names aligned from row to row.
    number->setFixedWidth(30);
    line->addWidget(number);
    auto* text = new QVBoxLayout;
    text->setSpacing(3);
    auto* top = new QHBoxLayout;
    top->setSpacing(6);
    top->addWidget(trackBadge(row));
    // Names and labels give way with an ellipsis; the whole text is in the tooltip.
    auto* hero = new ElidedLabel(qText(slot.hero.fileName), monospacedFont(12, QFont::DemiBold), Qt::white, row);
    hero->setObjectName("heroName");
    hero->setToolTip(hero->text());
    top->addWidget(hero);
    // The label takes the colour of the hero clip's bin.
    auto* label = new ElidedLabel(qText("[" + slot.label + "]"), systemFont(11), qColor(Theme::color(slot.hero.bin)), row);
    label->setObjectName("slotLabel");
    label->setToolTip(label->text());
    top->addWidget(label);
    // The stretch pushes the clean range to the right edge.
    top->addStretch(1);
    auto* range = plainLabel(qText(blueprint::cleanRange(slot.hero)), monospacedFont(11), qColor(Theme::subtleText), row);
    range->setObjectName("cleanRange");
    top->addWidget(range);
    text->addLayout(top);
    if (const std::string stacked = blueprint::stackedLine(slot); !stacked.empty()) {
        auto* alternates = new ElidedLabel(qText(stacked), systemFont(11), qColor(Theme::accentCyan), row);
        alternates->setObjectName("stackedLine");
        // One line: the full text stays in the tooltip.
        alternates->setToolTip(qText(stacked));
        // An Ignored horizontal policy keeps a long stacked line from widening the row's minimum;
        // it elides instead.
        alternates->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        text->addWidget(alternates);
    }
    line->addLayout(text, 1);
    return row;
}

}  // namespace

TimelineBlueprintPanel::TimelineBlueprintPanel(app::OrvaneViewModel& model, QWidget* parent)
    : PanelFrame(PanelFrame::panel(), parent), model_(model) {
    setObjectName("timelineBlueprintPanel");
    auto* column = this->column(14);
    column->addWidget(sectionHeading(QStringLiteral("COLOR-CODED BIN STRUCTURE PREVIEW"), this));
    tiles_ = new QGridLayout;
    tiles_->setHorizontalSpacing(10);
    tiles_->setVerticalSpacing(10);
    // This order fixes each tile's index in tileWidgets_ and counts_, which refresh and placeTiles
    // rely on.
    for (const ShotBin bin : EnumCases<ShotBin>::all) {
        auto* tile = new PanelFrame({qColor(Theme::elevatedBg), std::nullopt, 8, 10}, this);
        tile->setObjectName("binTile");
        tile->setProperty("bin", qText(std::string(rawValue(bin))));
        tile->setMinimumWidth(tileMinimumWidth);
        auto* row = tile->row(8);
        auto* dot = new QWidget(tile);
        dot->setFixedSize(10, 10);
        // A 10×10 square with a radius of 5 draws a round dot.
        dot->setStyleSheet(QStringLiteral("background: %1; border-radius: 5px;").arg(qColor(Theme::color(bin)).name()));
        row->addWidget(dot);
        auto* text = new QVBoxLayout;
        text->setSpacing(1);
        text->addWidget(plainLabel(qText(std::string(rawValue(bin))), systemFont(12, QFont::DemiBold), Qt::white, tile));
        auto* count = plainLabel({}, systemFont(10), qColor(Theme::subtleText), tile);
        count->setObjectName("binCount");
        text->addWidget(count);
        row->addLayout(text);
        row->addStretch(1);
        tileWidgets_.push_back(tile);
        counts_.push_back(count);
    }
    column->addLayout(tiles_);
    column->addWidget(divider(this));
    sequenceHeading_ = sectionHeading({}, this);
    sequenceHeading_->setObjectName("sequenceHeading");
    column->addWidget(sequenceHeading_);
    auto* rows = new QWidget(this);
    rows_ = new QVBoxLayout(rows);
    rows_->setContentsMargins(0, 0, 0, 0);
    rows_->setSpacing(8);
    column->addWidget(rows);
    // The tiles are placed in the grid before any resize event, then filled with counts.
    placeTiles();
    refresh();
}

void TimelineBlueprintPanel::refresh() {
    const ShootSession& session = model_.session();
    // Index i picks the count label made for the same bin in the constructor.
    for (std::size_t i = 0; i < EnumCases<ShotBin>::all.size(); ++i) {
        const ShotBin bin = EnumCases<ShotBin>::all[i];
        const auto count = std::count_if(session.clips.begin(), session.clips.end(),
                                         [bin](const VideoClip& clip) { return clip.bin == bin; });
        counts_[i]->setText(qText(blueprint::countLine(count, bin)));
    }
    const auto plan = NLEProjectExporter::buildAssemblyPlan(session, model_.nleOptions());
    sequenceHeading_->setText(QStringLiteral("GENERATED TIMELINE SEQUENCE MAP (%1 TRACK-1 CUTS)").arg(plan.slots.size()));
    // The rows are rebuilt from scratch on each refresh, after the old ones are cleared.
    clearRows(rows_);
    // The heading above counts every slot; only the first shownSlots get a row.
    const std::size_t shown = std::min<std::size_t>(plan.slots.size(), shownSlots);
    // New rows are parented to the container widget that owns rows_.
    for (std::size_t i = 0; i < shown; ++i) rows_->addWidget(sequenceRow(i, plan.slots[i], rows_->parentWidget()));
}

// minimumSizeHint takes the widest minimum of every item except the tile grid, at least one tile,
// and adds the margins. It never reports wider than the base hint.
QSize TimelineBlueprintPanel::minimumSizeHint() const {
    // The tiles flow into as many columns as fit, so across they need one tile at the least: the
    // columns of a wider moment must not keep the panel from becoming narrower.
    QSize least = PanelFrame::minimumSizeHint();
    QLayout* column = layout();
    int across = tileMinimumWidth;
    // The grid is skipped, because its minimum reflects the current column count.
    for (int i = 0; i < column->count(); ++i)
        if (column->itemAt(i)->layout() != tiles_) across = std::max(across, column->itemAt(i)->minimumSize().width());
    const QMargins inner = column->contentsMargins() + contentsMargins();
    least.setWidth(std::min(least.width(), across + inner.left() + inner.right()));
    return least;
}

// Every resize may change how many tile columns fit.
void TimelineBlueprintPanel::resizeEvent(QResizeEvent* event) {
    PanelFrame::resizeEvent(event);
    placeTiles();
}

// Adaptive columns: as many tiles of the minimum width as fit in a row.
void TimelineBlueprintPanel::placeTiles() {
    const int usable = std::max(tileMinimumWidth, contentsRect().width());
    // Each column needs 150 px plus a 10 px spacing, except the last. A 480 px panel gives (480 +
    // 10) / 160 = 3 columns: 3 × 150 + 2 × 10 = 470 fits, while 4 would need 630.
    const int columns = std::max(1, (usable + 10) / (tileMinimumWidth + 10));
    if (columns == columns_) return;
    columns_ = columns;
    for (QWidget* tile : tileWidgets_) tiles_->removeWidget(tile);
    // Old stretches are zeroed first: columnCount doesn't shrink with fewer columns, and a
    // leftover stretch would keep an empty column wide.
    for (int c = 0; c < tiles_->columnCount(); ++c) tiles_->setColumnStretch(c, 0);
    for (std::size_t i = 0; i < tileWidgets_.size(); ++i)
        tiles_->addWidget(tileWidgets_[i], static_cast<int>(i) / columns, static_cast<int>(i) % columns);
    for (int c = 0; c < columns; ++c) tiles_->setColumnStretch(c, 1);
}

}  // namespace orvane::ui
