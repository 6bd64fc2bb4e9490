/*
 * Shows one clip of the open shoot as a roll split into takes: a combo box picks the clip, buttons
 * start analysis, and each take gets a play button and a menu that regroups it into passages. Only
 * the chosen clip's id is kept; refresh() reads the clip from the model's session again and
 * rebuilds the picker and the take rows. A regroup runs splitter::moved on the take list, puts the
 * result into a copy of the clip, and save() writes it into a copy of the session through
 * saveProduction.
 */
#include "ui/desk/RollSplitterPage.h"

#include "ui/Controls.h"
#include "ui/Labels.h"
#include "ui/QtTheme.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <set>

namespace orvane::ui {

namespace splitter {

QString playLabel(std::size_t position, const RollTake& take) {
    // A default QLocale follows the user's locale, so a take from 12.5 to 31 seconds reads
    // 12,5–31,0 where a comma is the decimal sign.
    const QLocale locale;
    return QStringLiteral("Play take %1 \u00B7 %2\u2013%3s")
        .arg(position)
        .arg(locale.toString(take.start, 'f', 1), locale.toString(take.end, 'f', 1));
}

QString passageLabel(const RollTake& take) {
    // Groups count from 0 and are shown from 1: group 0 reads Passage 1.
    return QStringLiteral("Passage %1 \u00B7 %2")
        .arg(take.group + 1)
        .arg(take.preferred ? QStringLiteral("Primary") : QStringLiteral("Alternate"));
}

// Works on its own copy of the list; the caller's takes change only when it stores the result.
std::optional<std::vector<RollTake>> moved(std::vector<RollTake> takes, const Uuid& id, std::int64_t to, bool prefer) {
    std::optional<std::size_t> at;
    for (std::size_t i = 0; i < takes.size() && !at; ++i)
        if (takes[i].id == id) at = i;
    if (!at) return std::nullopt;
    const std::size_t moving = *at;
    // The group changes before the passages are gathered, so the old passage drops out if this was
    // its last take, and the new one is included.
    takes[moving].group = to;
    std::set<std::int64_t> passages;
    for (const RollTake& take : takes) passages.insert(take.group);
    for (const std::int64_t passage : passages) {
        std::optional<std::size_t> chosen;
        // prefer counts only in the destination passage; the moving take is skipped in the next
        // search, so a primary flag it carried from its old passage cannot displace the
        // destination's primary.
        if (passage == to && prefer) chosen = moving;
        for (std::size_t i = 0; i < takes.size() && !chosen; ++i)
            if (takes[i].group == passage && i != moving && takes[i].preferred) chosen = i;
        // Strict > keeps the first take on ties: scores 0.4, 0.9, 0.9 choose the second take. A
        // passage here always holds a take, so chosen is set by the end.
        if (!chosen)
            for (std::size_t i = 0; i < takes.size(); ++i)
                if (takes[i].group == passage && (!chosen || takes[i].score > takes[*chosen].score)) chosen = i;
        for (std::size_t i = 0; i < takes.size(); ++i)
            if (takes[i].group == passage) takes[i].preferred = i == *chosen;
    }
    return takes;
}

}  // namespace splitter

RollSplitterView::RollSplitterView(app::OrvaneViewModel& model, SplitterPreview preview, QWidget* parent)
    : DeskPageWidget(parent), model_(model), preview_(std::move(preview)) {
    setObjectName("rollSplitterPage");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(desk::title(QStringLiteral("Split a continuous roll"), this));
    empty_ = desk::body(QStringLiteral("Open a shoot or analyze a roll to see its takes."), this, systemFont(13));
    empty_->setObjectName("splitterEmpty");
    column->addWidget(empty_);

    body_ = new QWidget(this);
    body_->setObjectName("splitterBody");
    auto* bodyColumn = new QVBoxLayout(body_);
    bodyColumn->setContentsMargins(0, 0, 0, 0);
    bodyColumn->setSpacing(12);
    auto* pickerRow = new QHBoxLayout;
    pickerRow->addWidget(plainLabel(QStringLiteral("Source roll"), systemFont(12), Qt::white, body_));
    picker_ = new QComboBox(body_);
    picker_->setObjectName("rollPicker");
    picker_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // activated fires only on a user choice, not on the clear and setCurrentIndex calls in
    // refresh, so refreshing cannot loop back here. An id that fails to parse keeps the earlier
    // selection.
    connect(picker_, &QComboBox::activated, this, [this](int index) {
        if (const auto id = Uuid::parse(picker_->itemData(index).toString().toStdString())) selection_ = *id;
        refresh();
    });
    pickerRow->addWidget(picker_);
    pickerRow->addStretch(1);
    bodyColumn->addLayout(pickerRow);

    analyzePending_ = desk::button("Analyze copied clips", body_, "analyzeCopied");
    connect(analyzePending_, &QPushButton::clicked, this, [this] { model_.analyzePending(); });
    bodyColumn->addWidget(analyzePending_, 0, Qt::AlignLeft);
    analyze_ = desk::button("Analyze this roll", body_, "analyzeRoll");
    connect(analyze_, &QPushButton::clicked, this, [this] { analyze(); });
    bodyColumn->addWidget(analyze_, 0, Qt::AlignLeft);

    takesBlock_ = new QWidget(body_);
    takesBlock_->setObjectName("takesBlock");
    auto* takesColumn = new QVBoxLayout(takesBlock_);
    takesColumn->setContentsMargins(0, 0, 0, 0);
    takesColumn->setSpacing(12);
    count_ = plainLabel({}, systemFont(13, QFont::Bold), Qt::white, takesBlock_);
    count_->setObjectName("takeCount");
    takesColumn->addWidget(count_);
    exportRow_ = new QWidget(takesBlock_);
    auto* exportLine = new QHBoxLayout(exportRow_);
    exportLine->setContentsMargins(0, 0, 0, 0);
    auto* exportButton = desk::button("Export multi-track timeline…", exportRow_, "exportSplit");
    connect(exportButton, &QPushButton::clicked, this, [this] { exportTimeline(); });
    exportLine->addWidget(exportButton);
    target_ = desk::caption({}, exportRow_, secondaryColour());
    target_->setObjectName("exportTarget");
    exportLine->addWidget(target_, 1);
    takesColumn->addWidget(exportRow_);
    noRetakes_ = desk::body(QStringLiteral("No distinct retakes detected. Splitting uses pauses and spoken restart cues."),
                            takesBlock_, systemFont(13));
    noRetakes_->setObjectName("noRetakes");
    takesColumn->addWidget(noRetakes_);
    auto* rowsHolder = new QWidget(takesBlock_);
    rows_ = new QVBoxLayout(rowsHolder);
    rows_->setContentsMargins(0, 0, 0, 0);
    rows_->setSpacing(12);
    takesColumn->addWidget(rowsHolder);
    bodyColumn->addWidget(takesBlock_);
    column->addWidget(body_);
    refresh();
}

// Returns a copy. A selection whose clip has left the shoot falls back to the first clip; an empty
// shoot gives nothing.
std::optional<VideoClip> RollSplitterView::clip() const {
    const auto& clips = model_.session().clips;
    if (clips.empty()) return std::nullopt;
    if (selection_)
        for (const VideoClip& c : clips)
            if (c.id == *selection_) return c;
    return clips.front();
}

void RollSplitterView::refresh() {
    const auto roll = clip();
    empty_->setVisible(!roll);
    body_->setVisible(roll.has_value());
    // Every control waits while the desk is busy, the analysis of this page included.
    body_->setEnabled(!model_.deskBusy());
    // Rows are cleared before the early return so an empty shoot shows no stale takes.
    clearRows(rows_);
    if (!roll) return;

    picker_->clear();
    for (const VideoClip& c : model_.session().clips) picker_->addItem(qText(c.fileName), qText(c.id.text()));
    // The combo box is refilled each time with the clip id text as item data; the current item is
    // the roll shown, which is the first clip while nothing valid is selected.
    picker_->setCurrentIndex(picker_->findData(qText(roll->id.text())));

    // Three states: pending shows only the pending-analysis button, analyzed shows the takes, not
    // yet analyzed shows the analyze button. Only a value equal to true counts as pending.
    const bool pending = roll->analysisPending == true;
    analyzePending_->setVisible(pending);
    takesBlock_->setVisible(!pending && roll->rollTakes.has_value());
    analyze_->setVisible(!pending && !roll->rollTakes.has_value());
    if (pending || !roll->rollTakes) return;

    const std::vector<RollTake>& takes = *roll->rollTakes;
    std::set<std::int64_t> passages;
    for (const RollTake& take : takes) passages.insert(take.group);
    // Groups 0, 0, 1, 2, 2 give "5 takes · 3 passages".
    count_->setText(QStringLiteral("%1 takes \u00B7 %2 passages").arg(takes.size()).arg(passages.size()));
    // Export is offered only for more than one take; zero or one take shows the no-retakes note
    // instead.
    exportRow_->setVisible(takes.size() > 1);
    noRetakes_->setVisible(takes.size() <= 1);
    target_->setText(QStringLiteral("Export target \u00B7 ") + qText(std::string(rawValue(model_.nleTarget()))));
    for (std::size_t i = 0; i < takes.size(); ++i) addTake(*roll, takes, i);
}

void RollSplitterView::addTake(const VideoClip& roll, const std::vector<RollTake>& takes, std::size_t index) {
    const RollTake& take = takes[index];
    auto* row = new QWidget(rows_->parentWidget());
    row->setObjectName("takeRow");
    auto* column = new QVBoxLayout(row);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* play = borderedButton(splitter::playLabel(index + 1, take), ControlSize::regular, row);
    play->setObjectName("playTake");
    // The row keeps a copy of the roll and the take's times, so the preview plays what was shown
    // when the row was built; without a preview callback the click does nothing.
    connect(play, &QPushButton::clicked, this, [this, roll, start = take.start, end = take.end] {
        if (preview_) preview_(roll, start, end);
    });
    column->addWidget(play, 0, Qt::AlignLeft);
    if (!take.text.empty()) {
        auto* words = desk::body(qText(take.text), row, systemFont(12));
        words->setObjectName("takeText");
        // At most two lines.
        words->setMaximumHeight(QFontMetrics(words->font()).lineSpacing() * 2);
        words->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        column->addWidget(words);
    }
    auto* passage = borderedButton(splitter::passageLabel(take), ControlSize::small, row);
    passage->setObjectName("passageMenu");
    auto* menu = new QMenu(passage);
    std::set<std::int64_t> passages;
    // highest ends at the largest group of any take, so Separate passage gets a group no take
    // uses: groups 0, 1, 3 make a new group 4, shown as Passage 5.
    std::int64_t highest = take.group;
    for (const RollTake& t : takes) {
        passages.insert(t.group);
        highest = std::max(highest, t.group);
    }
    const Uuid id = take.id;
    // The helper captures by reference and runs only while this function does; each action's
    // handler copies id, roll, target and prefer.
    const auto item = [&](const QString& label, std::int64_t to, bool prefer) {
        QAction* action = menu->addAction(label);
        connect(action, &QAction::triggered, this, [this, id, roll, to, prefer] { move(id, roll, to, prefer); });
    };
    item(QStringLiteral("Use as primary"), take.group, true);
    for (const std::int64_t n : passages)
        if (n != take.group) item(QStringLiteral("Move to passage %1").arg(n + 1), n, false);
    item(QStringLiteral("Separate passage"), highest + 1, true);
    passage->setMenu(menu);
    column->addWidget(passage, 0, Qt::AlignLeft);
    rows_->addWidget(row);
}

// Replaces the clip of the same id in a copy of the session; when no clip has that id any more,
// nothing is saved.
void RollSplitterView::save(const VideoClip& changed) {
    ShootSession shoot = model_.session();
    for (VideoClip& c : shoot.clips)
        if (c.id == changed.id) {
            c = changed;
            // A failed save leaves the shoot as it was, and the page shows the takes as stored.
            if (!model_.saveProduction(shoot)) refresh();
            return;
        }
}

void RollSplitterView::move(const Uuid& take, const VideoClip& roll, std::int64_t to, bool prefer) {
    // A roll with no takes, or a take id not in it, leaves the shoot unchanged. The takes come
    // from the roll copied when the row was built.
    if (!roll.rollTakes) return;
    auto takes = splitter::moved(*roll.rollTakes, take, to, prefer);
    if (!takes) return;
    VideoClip changed = roll;
    changed.rollTakes = std::move(*takes);
    save(changed);
}

// Acts on the clip shown at the moment of the click, as exportTimeline does.
void RollSplitterView::analyze() {
    if (const auto roll = clip()) model_.analyzeRoll(roll->id);
}

void RollSplitterView::exportTimeline() {
    if (const auto roll = clip()) model_.exportSplitTimeline(roll->id);
}

QWidget* makeRollSplitterPage(app::OrvaneViewModel& model, SplitterPreview preview, QWidget* parent) {
    return new RollSplitterView(model, std::move(preview), parent);
}

}  // namespace orvane::ui
