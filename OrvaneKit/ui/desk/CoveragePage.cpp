/*
 * Builds the script-coverage desk page: a title, a board menu, a dialogue/shot-list toggle, a
 * script entry editor that also takes dropped script files, action buttons, and one row per script
 * line of the active board. The editor text and the input kind live in the shared DeskState, so
 * reload copies them back into the widgets before calling refresh. refresh tears down and rebuilds
 * the board menu and every line row from the model each time, sharing one clip pool from
 * coverage::pool across the rows. Buttons and menu actions only forward to the view model; the
 * input toggle is the one control that writes state directly.
 */
#include "ui/desk/CoveragePage.h"

#include "production/ScriptCoverage.h"
#include "ui/Controls.h"
#include "ui/Labels.h"
#include "ui/QtTheme.h"

#include <QButtonGroup>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace orvane::ui {
namespace Theme = app::OrvaneTheme;

namespace coverage {

std::vector<VideoClip> pool(const app::OrvaneViewModel& model) {
    std::vector<VideoClip> clips = model.boardClips();
    // Live clips are appended after the board's clips, so each take menu lists board takes first
    // and the live ones last.
    if (model.isRunningPipeline())
        clips.insert(clips.end(), model.liveStreamClips().begin(), model.liveStreamClips().end());
    return clips;
}

std::optional<std::filesystem::path> droppedScript(const QMimeData* data) {
    if (!data || !data->hasUrls() || data->urls().isEmpty()) return std::nullopt;
    // Only the first item counts.
    const QUrl url = data->urls().first();
    // Remote URLs are rejected before any path conversion.
    if (!url.isLocalFile()) return std::nullopt;
    const std::filesystem::path file = url.toLocalFile().toStdString();
    // The extension is lowercased before comparing, so "Scene.FOUNTAIN" passes; a file with no
    // extension yields an empty string and is rejected.
    const QString extension = QString::fromStdString(file.extension().string()).toLower();
    if (extension != ".pdf" && extension != ".txt" && extension != ".text" && extension != ".fountain") return std::nullopt;
    return file;
}

}  // namespace coverage

namespace {

// The entry editor: typed text as usual; a dropped script file is loaded instead of pasted.
class ScriptEditor : public QPlainTextEdit {
public:
    ScriptEditor(app::OrvaneViewModel& model, DeskState& state, QWidget* parent)
        : QPlainTextEdit(parent), model_(model), state_(state) {}

protected:
    // Drags without URLs go to the base class, so dragged text still inserts as usual. A URL drag
    // is accepted only while the desk is idle and droppedScript finds a usable file.
    void dragEnterEvent(QDragEnterEvent* event) override {
        if (!event->mimeData()->hasUrls()) return QPlainTextEdit::dragEnterEvent(event);
        if (!model_.deskBusy() && coverage::droppedScript(event->mimeData())) event->acceptProposedAction();
        else event->ignore();
    }
    // Repeats the enter test on every move, so the base class never decides acceptance for a URL
    // drag.
    void dragMoveEvent(QDragMoveEvent* event) override {
        if (!event->mimeData()->hasUrls()) return QPlainTextEdit::dragMoveEvent(event);
        if (!model_.deskBusy() && coverage::droppedScript(event->mimeData())) event->acceptProposedAction();
        else event->ignore();
    }
    void dropEvent(QDropEvent* event) override {
        if (!event->mimeData()->hasUrls()) return QPlainTextEdit::dropEvent(event);
        const auto file = coverage::droppedScript(event->mimeData());
        // Busy is checked again at drop time, because the desk may have turned busy after the drag
        // entered.
        if (model_.deskBusy() || !file) {
            event->ignore();
            return;
        }
        event->acceptProposedAction();
        // The file is loaded with the current input kind; nothing is inserted into the editor
        // text.
        model_.loadScript(*file, state_.shotList);
    }

private:
    app::OrvaneViewModel& model_;
    DeskState& state_;
};

// Installs a borderless horizontal layout on holder, with 8 px between items.
QHBoxLayout* row(QWidget* holder) {
    auto* layout = new QHBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    return layout;
}

}  // namespace

CoveragePage::CoveragePage(app::OrvaneViewModel& model, DeskState& state, app::DeskPlayer& player, QWidget* parent)
    : DeskPageWidget(parent), model_(model), state_(state), player_(player) {
    setObjectName("coveragePage");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    title_ = desk::title({}, this);
    column->addWidget(title_);

    auto* boardButton = desk::button("Coverage board", this, "boardMenu");
    boards_ = new QMenu(boardButton);
    boardButton->setMenu(boards_);
    column->addWidget(boardButton, 0, Qt::AlignLeft);
    column->addWidget(desk::caption(QStringLiteral("Add one line per row. New ingests join the active board until you close it."), this));

    auto* inputRow = new QWidget(this);
    auto* inputs = row(inputRow);
    inputs->addWidget(plainLabel(QStringLiteral("Input"), systemFont(12), Qt::white, inputRow));
    input_ = new QButtonGroup(this);
    // Ids 0 and 1 follow this list order. The handler below maps id 1 to shotList, and reload
    // checks button 1 for shotList, so the order must stay as it is.
    int id = 0;
    for (const char* kind : {"Dialogue", "Shot list"}) {
        auto* segment = desk::segment(QString::fromUtf8(kind), inputRow, "inputKind");
        input_->addButton(segment, id++);
        inputs->addWidget(segment);
    }
    inputs->addStretch(1);
    connect(input_, &QButtonGroup::idClicked, this, [this](int kind) { state_.shotList = kind == 1; });
    column->addWidget(inputRow);

    editor_ = new ScriptEditor(model_, state_, this);
    editor_->setObjectName("scriptEntry");
    editor_->setFont(systemFont(13));
    editor_->setMinimumHeight(58);
    editor_->setMaximumHeight(110);
    QColor frame = secondaryColour();
    // Only the alpha is scaled: an opaque secondary colour ends at 0.3. HexArgb puts the alpha in
    // the stylesheet colour.
    frame.setAlphaF(frame.alphaF() * 0.3f);
    editor_->setStyleSheet(QStringLiteral("QPlainTextEdit#scriptEntry { border: 1px solid %1; }").arg(frame.name(QColor::HexArgb)));
    // Every edit is mirrored into state_.entry, so the text survives page switches and addLines
    // reads it from there. This lambda uses add_, which is created below; that works only because
    // no text is set before reload runs at the end.
    connect(editor_, &QPlainTextEdit::textChanged, this, [this] {
        state_.entry = editor_->toPlainText().toStdString();
        add_->setEnabled(!editor_->toPlainText().trimmed().isEmpty());
    });
    column->addWidget(editor_);

    actions_ = new QWidget(this);
    auto* actionRow = row(actions_);
    add_ = desk::button("Add lines", actions_, "addLines");
    connect(add_, &QPushButton::clicked, this, [this] { addLines(); });
    actionRow->addWidget(add_);
    auto* import = desk::button("Import script…", actions_, "importScript");
    // Import uses the input kind chosen at click time.
    connect(import, &QPushButton::clicked, this, [this] { model_.importScript(state_.shotList); });
    actionRow->addWidget(import);
    pickups_ = desk::button("Export pickups…", actions_, "exportPickups");
    connect(pickups_, &QPushButton::clicked, this, [this] { model_.exportPickups(); });
    actionRow->addWidget(pickups_);
    actionRow->addStretch(1);
    column->addWidget(actions_);

    boardSection_ = new QWidget(this);
    boardSection_->setObjectName("boardSection");
    auto* section = new QVBoxLayout(boardSection_);
    section->setContentsMargins(0, 0, 0, 0);
    section->setSpacing(14);
    auto* boardActions = new QWidget(boardSection_);
    auto* boardRow = row(boardActions);
    include_ = desk::button("Include current shoot", boardActions, "includeCurrentShoot");
    connect(include_, &QPushButton::clicked, this, [this] { model_.includeCurrentRoll(); });
    boardRow->addWidget(include_);
    auto* scriptCut = desk::button("Export script cut…", boardActions, "exportScriptCut");
    connect(scriptCut, &QPushButton::clicked, this, [this] { model_.exportScriptCut(); });
    boardRow->addWidget(scriptCut);
    auto* close = desk::button("Close board", boardActions, "closeBoard");
    connect(close, &QPushButton::clicked, this, [this] { model_.useBoard(std::nullopt); });
    boardRow->addWidget(close);
    boardRow->addStretch(1);
    section->addWidget(boardActions);
    auto* rowsHolder = new QWidget(boardSection_);
    rows_ = new QVBoxLayout(rowsHolder);
    rows_->setContentsMargins(0, 0, 0, 0);
    rows_->setSpacing(14);
    section->addWidget(rowsHolder);
    column->addWidget(boardSection_);
    // Pulls the entry and input kind from state and builds the board menu and rows for the first
    // time.
    reload();
}

void CoveragePage::reload() {
    // The compare avoids setPlainText when the text already matches, which would reset the cursor
    // and emit textChanged.
    if (editor_->toPlainText().toStdString() != state_.entry) editor_->setPlainText(QString::fromStdString(state_.entry));
    // Recomputed here as well, because textChanged does not fire when the text was left alone.
    add_->setEnabled(!editor_->toPlainText().trimmed().isEmpty());
    // setChecked does not emit idClicked, so syncing the toggle does not write state back.
    input_->button(state_.shotList ? 1 : 0)->setChecked(true);
    refresh();
}

void CoveragePage::addLines() {
    // The editor empties only when the lines were saved: a failed save keeps the pasted script.
    if (model_.addLines(state_.entry, state_.shotList, false)) editor_->clear();
}

void CoveragePage::refresh() {
    const auto& board = model_.board();
    title_->setText(board ? qText(board->name) : QStringLiteral("Script coverage"));

    // The menu is rebuilt on each refresh, so its actions track the current catalog and the
    // captured ids stay current.
    boards_->clear();
    QAction* current = boards_->addAction(QStringLiteral("Use current shoot"));
    connect(current, &QAction::triggered, this, [this] {
        const ShootSession& open = model_.session();
        // The open shoot is offered only when it has script lines; otherwise the action passes
        // nullopt, the same value that "Close board" sends.
        model_.useBoard(open.scriptLines ? std::optional<Uuid>(open.id) : std::nullopt);
    });
    for (const CatalogShootSummary& shoot : model_.catalogShoots()) {
        // Only catalog shoots that are also available boards are listed, in catalog order.
        if (!model_.availableBoards().contains(shoot.id)) continue;
        QAction* item = boards_->addAction(actionText(shoot.name));
        const Uuid id = shoot.id;
        connect(item, &QAction::triggered, this, [this, id] { model_.useBoard(id); });
    }

    const bool busy = model_.deskBusy();
    actions_->setEnabled(!busy);
    pickups_->setVisible(board.has_value());
    boardSection_->setVisible(board.has_value());
    // Including the current shoot also needs the open session to hold at least one clip.
    include_->setEnabled(!busy && !model_.session().clips.empty());

    clearRows(rows_);
    // With no board, the rows stay empty after clearing.
    if (!board) return;
    const std::vector<VideoClip> clips = coverage::pool(model_);
    QWidget* holder = rows_->parentWidget();
    // A board without script lines shows no rows. Each row is followed by a divider, the last one
    // included.
    for (const ScriptLine& line : board->scriptLines.value_or(std::vector<ScriptLine>{})) {
        addRow(line, clips, holder);
        rows_->addWidget(divider(holder));
    }
}

void CoveragePage::addRow(const ScriptLine& line, const std::vector<VideoClip>& pool, QWidget* holder) {
    const auto& script = model_.environment().desk.script;
    // The desk's script service computes coverage when one is set; otherwise the static
    // ProductionMedia::coverage does.
    const ProductionMedia::Coverage c = script ? script->coverage(line, pool) : ProductionMedia::coverage(line, pool);
    const bool busy = model_.deskBusy();
    auto* block = new QWidget(holder);
    block->setObjectName("coverageRow");
    block->setProperty("line", qText(line.id.text()));
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(5);

    // Only the exact status "Covered" is drawn emerald; every other status is orange.
    auto* status = plainLabel(qText(c.status), systemFont(11, QFont::Bold),
                              c.status == "Covered" ? qColor(Theme::accentEmerald) : systemOrange(), block);
    status->setObjectName("coverageStatus");
    column->addWidget(status);
    if (line.beat) column->addWidget(desk::caption(qText(*line.beat), block));

    auto* take = desk::button("Choose take for this line", block, "takeMenu");
    take->setEnabled(!busy);
    auto* takes = new QMenu(take);
    for (const VideoClip& clip : pool) {
        QAction* item = takes->addAction(actionText(clip.editorialName()));
        const Uuid id = clip.id;
        // Picking a take decides the line as "Covered", with that clip as both the only candidate
        // and the chosen take. line and id are captured by value so they outlive this loop.
        connect(item, &QAction::triggered, this, [this, line, id] { model_.decideLine(line, "Covered", {id}, id); });
    }
    take->setMenu(takes);
    column->addWidget(take, 0, Qt::AlignLeft);

    auto* text = plainLabel(qText(line.text), systemFont(13, QFont::Bold), Qt::white, block);
    text->setObjectName("lineText");
    text->setWordWrap(true);
    column->addWidget(text);

    if (c.clip) {
        if (c.clip->primaryVerified) {
            auto* verified = titledSymbol("checkmark.shield", QStringLiteral("Primary copy verified"), systemFont(10),
                                          qColor(Theme::accentEmerald), block);
            verified->setObjectName("primaryVerified");
            column->addWidget(verified, 0, Qt::AlignLeft);
        }
        const QString label = qText(c.reason) + QStringLiteral(" \u00B7 ") + qText(c.clip->fileName) + QStringLiteral(" @ ") +
                              desk::seconds(c.second) + QStringLiteral("s");
        // Ampersands are doubled so Qt shows them literally instead of as mnemonic markers;
        // "R&D.mov" stays "R&D.mov".
        auto* play = borderedButton(QString(label).replace(QLatin1Char('&'), QStringLiteral("&&")), ControlSize::regular, block);
        play->setObjectName("coverageClip");
        // Copied by value, so the play lambda keeps the clip after c goes out of scope.
        const VideoClip clip = *c.clip;
        // Playback starts 0.2 s before the covered second, clamped at zero: 5.0 gives 4.8, while
        // 0.1 gives 0.0.
        const double from = std::max(c.second - 0.2, 0.0);
        connect(play, &QPushButton::clicked, this, [this, clip, from] { player_.play(clip, from, std::nullopt, false); });
        column->addWidget(play, 0, Qt::AlignLeft);
    }

    auto* decisions = new QWidget(block);
    decisions->setObjectName("decisionRow");
    decisions->setEnabled(!busy);
    auto* decisionRow = row(decisions);
    for (const char* choice : {"Covered", "Pickup", "Automatic"}) {
        auto* b = borderedButton(QString::fromUtf8(choice), ControlSize::small, decisions);
        b->setObjectName("decision");
        const std::optional<std::string> decision =
            std::string_view(choice) == "Automatic" ? std::nullopt : std::optional<std::string>(choice);
        const std::vector<Uuid> candidates = c.candidates;
        connect(b, &QPushButton::clicked, this,
                [this, line, decision, candidates] { model_.decideLine(line, decision, candidates, std::nullopt); });
        decisionRow->addWidget(b);
    }
    decisionRow->addStretch(1);
    column->addWidget(decisions);
    // The block goes straight into rows_; refresh then adds the divider after it.
    rows_->addWidget(block);
}

}  // namespace orvane::ui
