/*
 * Pairs each camera clip of the open shoot with a recorder file: it lists the recorder files and
 * one row per clip with its sync match, and under the selected row an editor picks a recorder,
 * takes an offset in seconds, plays picture against sound and approves. The selected clip,
 * recorder and offset live in the shared DeskState, so they survive refresh, which rebuilds every
 * row from the model's session. openRow seeds that state from the clip's stored match; approve and
 * exclude write matches through setSync. Files come in from the add button's callback or by
 * dropping local files, which go to addSyncMedia.
 */
#include "ui/desk/SoundSyncPage.h"

#include "ui/Controls.h"
#include "ui/Labels.h"
#include "ui/QtTheme.h"

#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <unistd.h>

namespace orvane::ui {

namespace soundsync {

// The first match for the clip wins; a shoot with no matches gives nothing.
std::optional<SyncMatch> match(const ShootSession& shoot, const Uuid& clip) {
    for (const SyncMatch& m : shoot.syncMatches.value_or(std::vector<SyncMatch>{}))
        if (m.clipID == clip) return m;
    return std::nullopt;
}

QString matchLine(const std::optional<SyncMatch>& match) {
    if (!match) return QStringLiteral("No match \u00B7 align manually");
    // Status, the match method's raw value, the recorder's file name and the offset, joined by
    // middle dots.
    return (match->approved ? QStringLiteral("Approved") : QStringLiteral("Check sync")) + QStringLiteral(" \u00B7 ") +
           qText(std::string(match->method.rawValue())) + QStringLiteral(" \u00B7 ") + qText(desk::lastComponent(match->recorder)) +
           QStringLiteral(" \u00B7 ") + desk::seconds(match->offset) + QStringLiteral("s");
}

QString recorderLine(const Url& recorder) {
    const auto path = recorder.path();
    // A recorder with no file path, or one the process cannot read, is marked Offline.
    const bool readable = path && ::access(path->c_str(), R_OK) == 0;
    return qText(desk::lastComponent(recorder)) + (readable ? QString() : QStringLiteral(" \u00B7 Offline"));
}

void openRow(DeskState& state, const ShootSession& shoot, const Uuid& clip) {
    state.selectedClip = clip;
    const auto found = match(shoot, clip);
    const auto& recorders = shoot.recorderFiles.value_or(std::vector<Url>{});
    // The recorder comes from the stored match, else the shoot's first recorder, else none; the
    // offset is the match's or 0. Any unsaved edit of the earlier row is dropped.
    if (found) state.selectedSound = found->recorder;
    else if (!recorders.empty()) state.selectedSound = recorders.front();
    else state.selectedSound.reset();
    state.offset = found ? found->offset : 0;
}

std::vector<Url> droppedMedia(const QMimeData* data) {
    std::vector<Url> urls;
    if (!data || !data->hasUrls()) return urls;
    for (const QUrl& url : data->urls()) {
        // Only local files count; other URLs are skipped, so a drop of web links yields an empty
        // list.
        if (!url.isLocalFile()) continue;
        std::string path = url.toLocalFile().toStdString();
        // A folder dragged from a file manager may end in "/".
        while (path.size() > 1 && path.back() == '/') path.pop_back();
        urls.push_back(Url::fileURL(path));
    }
    return urls;
}

}  // namespace soundsync

SoundSyncPage::SoundSyncPage(app::OrvaneViewModel& model, DeskState& state, app::DeskPlayer& player,
                             std::function<void()> importMedia, QWidget* parent)
    : DeskPageWidget(parent), model_(model), state_(state), player_(player) {
    setObjectName("soundSyncPage");
    setAcceptDrops(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    column->addWidget(desk::title(QStringLiteral("Camera and recorder sync"), this));
    column->addWidget(desk::caption(
        QStringLiteral("Drop camera files, recorder WAVs, or roll folders into this shoot. Added files stay in place."), this));

    top_ = new QWidget(this);
    auto* row = new QHBoxLayout(top_);
    row->setContentsMargins(0, 0, 0, 0);
    auto* add = desk::button("Add camera or sound…", top_, "addSyncMedia");
    // The callback is moved into the handler; an empty one makes the button do nothing.
    connect(add, &QPushButton::clicked, this, [importMedia = std::move(importMedia)] {
        if (importMedia) importMedia();
    });
    row->addWidget(add);
    matchAgain_ = desk::button("Match again", top_, "matchAgain");
    connect(matchAgain_, &QPushButton::clicked, this, [this] { model_.syncSound(); });
    row->addWidget(matchAgain_);
    export_ = desk::button("Export sequence", top_, "exportSequence");
    auto* menu = new QMenu(export_);
    // Each entry fixes the two flags exportSync takes; the four entries cover every combination of
    // premiere and multicam.
    const struct {
        const char* label;
        bool premiere;
        bool multicam;
    } items[] = {{"Multicam angles \u00B7 Final Cut Pro / Resolve…", false, true},
                 {"Multiclip XML \u00B7 Premiere…", true, true},
                 {"Final Cut Pro / Resolve…", false, false},
                 {"Premiere / Resolve…", true, false}};
    for (const auto& item : items) {
        QAction* action = menu->addAction(QString::fromUtf8(item.label));
        const bool premiere = item.premiere, multicam = item.multicam;
        connect(action, &QAction::triggered, this, [this, premiere, multicam] { model_.exportSync(premiere, multicam); });
    }
    export_->setMenu(menu);
    row->addWidget(export_);
    row->addStretch(1);
    column->addWidget(top_);

    auto* recorderHolder = new QWidget(this);
    recorders_ = new QVBoxLayout(recorderHolder);
    recorders_->setContentsMargins(0, 0, 0, 0);
    recorders_->setSpacing(2);
    column->addWidget(recorderHolder);
    auto* rowsHolder = new QWidget(this);
    rows_ = new QVBoxLayout(rowsHolder);
    rows_->setContentsMargins(0, 0, 0, 0);
    rows_->setSpacing(14);
    column->addWidget(rowsHolder);
    refresh();
}

void SoundSyncPage::refresh() {
    const ShootSession& shoot = model_.session();
    const bool busy = model_.deskBusy();
    const auto& recorders = shoot.recorderFiles.value_or(std::vector<Url>{});
    const auto& matches = shoot.syncMatches.value_or(std::vector<SyncMatch>{});
    // Match again and export sit inside the top row, so both also wait while the desk is busy;
    // match again needs at least one recorder and export at least one approved match.
    top_->setEnabled(!busy);
    matchAgain_->setEnabled(!recorders.empty());
    export_->setEnabled(std::any_of(matches.begin(), matches.end(), [](const SyncMatch& m) { return m.approved; }));

    // Both lists are cleared and rebuilt on every refresh, so the rows and the open editor reflect
    // the session and DeskState as they are now.
    clearRows(recorders_);
    for (const Url& recorder : recorders) {
        auto* line = desk::caption(soundsync::recorderLine(recorder), recorders_->parentWidget());
        line->setObjectName("recorderLine");
        recorders_->addWidget(line);
    }

    clearRows(rows_);
    QWidget* holder = rows_->parentWidget();
    for (const VideoClip& clip : shoot.clips) {
        const auto found = soundsync::match(shoot, clip.id);
        auto* select = new QPushButton(holder);
        select->setObjectName("syncRow");
        select->setProperty("clip", qText(clip.id.text()));
        select->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 4px 8px; }"));
        auto* labels = new QVBoxLayout(select);
        labels->setContentsMargins(8, 4, 8, 4);
        labels->setSpacing(2);
        auto* name = plainLabel(qText(clip.fileName), systemFont(13), Qt::white, select);
        // The labels let clicks through, so a click anywhere on the row reaches the button.
        name->setAttribute(Qt::WA_TransparentForMouseEvents);
        labels->addWidget(name);
        auto* line = plainLabel(soundsync::matchLine(found), systemFont(11), secondaryColour(), select);
        line->setObjectName("matchLine");
        line->setAttribute(Qt::WA_TransparentForMouseEvents);
        labels->addWidget(line);
        // The button's height is taken from its label layout so both lines fit inside it.
        select->setMinimumHeight(labels->sizeHint().height());
        const Uuid id = clip.id;
        // Selecting a row, even the open one, resets recorder and offset from the stored match
        // before the rebuild.
        connect(select, &QPushButton::clicked, this, [this, id] {
            soundsync::openRow(state_, model_.session(), id);
            refresh();
        });
        rows_->addWidget(select);
        // Only the selected clip gets an editor, placed between its row and the divider.
        if (state_.selectedClip == clip.id) addEditor(clip, found, holder, rows_);
        rows_->addWidget(divider(holder));
    }
}

void SoundSyncPage::addEditor(const VideoClip& clip, const std::optional<SyncMatch>& match, QWidget* holder,
                              QVBoxLayout* rows) {
    const ShootSession& shoot = model_.session();
    auto* block = new QWidget(holder);
    block->setObjectName("syncEditor");
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    auto* pickerRow = new QHBoxLayout;
    pickerRow->addWidget(plainLabel(QStringLiteral("Recorder"), systemFont(12), Qt::white, block));
    auto* picker = new QComboBox(block);
    picker->setObjectName("recorderPicker");
    for (const Url& recorder : shoot.recorderFiles.value_or(std::vector<Url>{}))
        picker->addItem(qText(desk::lastComponent(recorder)), qText(recorder.text));
    // A chosen recorder that is not in the list gives index -1, so the picker shows no current
    // item.
    const int chosen = state_.selectedSound ? picker->findData(qText(state_.selectedSound->text)) : -1;
    // The index is set before currentIndexChanged is connected, so loading the editor never writes
    // the state.
    picker->setCurrentIndex(chosen);
    pickerRow->addWidget(picker, 1);
    column->addLayout(pickerRow);

    column->addWidget(plainLabel(QStringLiteral("Camera start relative to recorder (seconds)"), systemFont(12), Qt::white, block));
    auto* offset = new QLineEdit(block);
    offset->setObjectName("offsetField");
    offset->setText(desk::seconds(state_.offset));
    column->addWidget(offset);

    auto* buttons = new QWidget(block);
    buttons->setObjectName("syncActions");
    auto* row = new QHBoxLayout(buttons);
    row->setContentsMargins(0, 0, 0, 0);
    auto* check = desk::button("Check picture and sound", buttons, "checkSync");
    auto* approve = desk::button("Approve", buttons, "approveSync");
    row->addWidget(check);
    row->addWidget(approve);
    // Exclude appears only for an approved match; it saves the stored match unapproved and marked
    // manual, keeping its recorder and offset.
    if (match && match->approved) {
        auto* exclude = desk::button("Exclude", buttons, "excludeSync");
        const SyncMatch stored = *match;
        connect(exclude, &QPushButton::clicked, this, [this, stored] {
            SyncMatch excluded = stored;
            excluded.approved = false;
            excluded.method = SyncMethod::manual;
            model_.setSync(excluded);
        });
        row->addWidget(exclude);
    }
    row->addStretch(1);
    // Check and approve need a chosen recorder and an idle desk; the picker handler runs this
    // again after each change.
    const auto enable = [this, buttons] { buttons->setEnabled(state_.selectedSound.has_value() && !model_.deskBusy()); };
    enable();
    column->addWidget(buttons);

    connect(picker, &QComboBox::currentIndexChanged, this, [this, picker, enable](int index) {
        // -1 arrives when the picker is emptied and is ignored.
        if (index < 0) return;
        if (const auto url = Url::parse(picker->itemData(index).toString().toStdString())) state_.selectedSound = *url;
        enable();
    });
    // Text that is no number leaves the offset as it was.
    connect(offset, &QLineEdit::textEdited, this, [this](const QString& text) {
        bool ok = false;
        // The default locale reads the user's decimal sign, so "1,5" is 1.5 where a comma is used;
        // surrounding spaces are trimmed.
        const double value = QLocale().toDouble(text.trimmed(), &ok);
        if (ok) state_.offset = value;
    });
    const VideoClip target = clip;
    connect(check, &QPushButton::clicked, this, [this, target] {
        if (!state_.selectedSound) return;
        // A recorder URL with no path is passed as an empty path.
        player_.audition(target, state_.selectedSound->path().value_or(std::string{}), state_.offset);
    });
    const Uuid id = clip.id;
    connect(approve, &QPushButton::clicked, this, [this, id] {
        if (!state_.selectedSound) return;
        // Approval builds a new match from the editor's state alone; nothing of the found match is
        // carried over.
        SyncMatch approved;
        approved.clipID = id;
        approved.recorder = *state_.selectedSound;
        approved.offset = state_.offset;
        approved.method = SyncMethod::manual;
        approved.score = 1.0;
        approved.approved = true;
        model_.setSync(approved);
    });
    rows->addWidget(block);
}

void SoundSyncPage::dragEnterEvent(QDragEnterEvent* event) {
    // A drag is taken only while the desk is idle and it carries at least one local file.
    if (!model_.deskBusy() && !soundsync::droppedMedia(event->mimeData()).empty()) event->acceptProposedAction();
    else event->ignore();
}

void SoundSyncPage::dragMoveEvent(QDragMoveEvent* event) {
    // Checked again on each move, since the desk may turn busy during the drag.
    if (!model_.deskBusy() && !soundsync::droppedMedia(event->mimeData()).empty()) event->acceptProposedAction();
    else event->ignore();
}

void SoundSyncPage::dropEvent(QDropEvent* event) {
    std::vector<Url> urls = soundsync::droppedMedia(event->mimeData());
    // Checked once more at the drop for the same reason; the files go to the model in the order
    // dropped.
    if (model_.deskBusy() || urls.empty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    model_.addSyncMedia(std::move(urls));
}

}  // namespace orvane::ui
