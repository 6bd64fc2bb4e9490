/*
 * Shows a shoot's face groups. On the left is a list of people with portraits. On the right are a
 * name field and the clips where the selected person appears, which can be filtered by shot bin.
 * The selection is kept as an id in selected_, and current() resolves it against the live session,
 * falling back to the first person. refresh runs on construction and on model changes: it updates
 * the header, switches between the advice label and the split, then rebuilds both lists. Saving a
 * name renames the person in a copy of the session and stores the copy through the model.
 */
#include "ui/windows/PeopleView.h"

#include "analysis/PeopleBins.h"
#include "model/ShotBin.h"
#include "platform/core/CharacterClasses.h"
#include "platform/core/Folding.h"
#include "ui/Controls.h"
#include "ui/Labels.h"
#include "ui/QtTheme.h"
#include "ui/workspaces/CatalogRows.h"

#include <QBuffer>
#include <QComboBox>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QSplitter>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace orvane::ui {
using app::Field;

namespace people {

// The position counts from zero, so an unnamed person at index 0 is shown as "Person 1".
std::string label(const ShootPerson& person, std::size_t position) {
    return person.name ? *person.name : "Person " + std::to_string(position + 1);
}

// Returns nullopt when the bytes do not decode or the image would need more than the limit. The
// allocation limit is static on QImageReader. It is only ever lowered to 32 MB, and it stays at
// that value after this call.
std::optional<QImage> portraitImage(const Bytes& data) {
    // A face crop is small; a portrait that would need more memory is not one.
    constexpr int allocationMB = 32;
    QByteArray bytes(reinterpret_cast<const char*>(data.data()), static_cast<qsizetype>(data.size()));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader::setAllocationLimit(std::min(QImageReader::allocationLimit(), allocationMB));
    QImageReader reader(&buffer);
    QImage image = reader.read();
    if (image.isNull()) return std::nullopt;
    return image;
}

// True when some clip has unset face tracks and is not waiting for analysis. A clip whose track
// list is set but empty counts as indexed.
bool canIndex(const ShootSession& shoot) {
    return std::any_of(shoot.clips.begin(), shoot.clips.end(), [](const VideoClip& clip) {
        return !clip.faceTracks && !clip.analysisPending.value_or(false);
    });
}

}  // namespace people

namespace {

// Uses the first track for this person that has a portrait, searching clips in session order. If
// that portrait fails to decode, the result is nullopt and later tracks are not tried.
std::optional<QImage> portraitOf(const ShootSession& shoot, const Uuid& person) {
    for (const VideoClip& clip : shoot.clips)
        for (const FaceTrack& track : clip.faceTracks.value_or(std::vector<FaceTrack>{}))
            if (track.person == person && track.portrait) return people::portraitImage(*track.portrait);
    return std::nullopt;
}

QWidget* scrolled(QWidget* content, QWidget* parent) {
    auto* scroll = new QScrollArea(parent);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setWidget(content);
    return scroll;
}

// Returns the inner list. The stretch after it keeps the rows packed at the top, and clearing the
// list leaves the stretch in place.
QVBoxLayout* rowsIn(QWidget* content) {
    auto* rows = new QVBoxLayout(content);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(4);
    auto* list = new QVBoxLayout;
    list->setSpacing(4);
    rows->addLayout(list);
    rows->addStretch(1);
    return list;
}

}  // namespace

PeopleView::PeopleView(app::OrvaneViewModel& model, std::function<void()> done, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName("peopleView");
    setMinimumSize(660, 420);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(10);
    const SheetHeader header = addSheetHeader(this, column, {}, QStringLiteral("Index missing clips"),
                                              QStringLiteral("indexButton"), std::move(done));
    title_ = header.title;
    index_ = header.action;
    connect(index_, &QPushButton::clicked, this, [this] { model_.indexMissingFaces(); });
    busy_ = header.busy;

    // Page 0 is the advice label and page 1 is the split; refresh depends on this order.
    body_ = new QStackedWidget(this);
    noPeople_ = plainLabel({}, systemFont(13), Qt::white, body_);
    noPeople_->setObjectName("noPeople");
    noPeople_->setWordWrap(true);
    noPeople_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    body_->addWidget(noPeople_);
    auto* split = new QSplitter(Qt::Horizontal, body_);
    split->setChildrenCollapsible(false);
    auto* list = new QWidget;
    personRows_ = rowsIn(list);
    auto* listScroll = scrolled(list, split);
    listScroll->setMinimumWidth(210);
    split->addWidget(listScroll);
    auto* pane = new QWidget(split);
    pane->setMinimumWidth(360);
    auto* paneColumn = new QVBoxLayout(pane);
    paneColumn->setContentsMargins(8, 8, 8, 8);
    paneColumn->setSpacing(10);
    auto* nameRow = new QHBoxLayout;
    name_ = new QLineEdit(pane);
    name_->setObjectName("nameField");
    name_->setPlaceholderText(QStringLiteral("Person name or role"));
    // Return saves only when the button is enabled, so Enter follows the same busy rule as a
    // click.
    connect(name_, &QLineEdit::returnPressed, this, [this] {
        if (save_->isEnabled()) saveName();
    });
    nameRow->addWidget(name_, 1);
    save_ = borderedButton(QStringLiteral("Save name"), ControlSize::regular, pane);
    save_->setObjectName("saveNameButton");
    connect(save_, &QPushButton::clicked, this, [this] { saveName(); });
    nameRow->addWidget(save_);
    paneColumn->addLayout(nameRow);
    paneColumn->addWidget(plainLabel(QStringLiteral("Giving two groups the same name merges them in this shoot."), systemFont(11),
                                     secondaryColour(), pane));
    auto* binRow = new QHBoxLayout;
    binRow->addWidget(plainLabel(QStringLiteral("Shot bin"), systemFont(12), Qt::white, pane));
    binPicker_ = new QComboBox(pane);
    binPicker_->setObjectName("binPicker");
    binPicker_->addItem(QStringLiteral("All bins"), -1);
    for (const ShotBin bin : EnumCases<ShotBin>::all) binPicker_->addItem(qText(std::string(rawValue(bin))), static_cast<int>(bin));
    // Item data -1 stands for "All bins"; every other item holds its ShotBin cast to int.
    connect(binPicker_, &QComboBox::activated, this, [this](int at) {
        const int value = binPicker_->itemData(at).toInt();
        bin_ = value < 0 ? std::nullopt : std::optional(static_cast<ShotBin>(value));
        refreshClips();
    });
    binRow->addWidget(binPicker_);
    binRow->addStretch(1);
    paneColumn->addLayout(binRow);
    auto* clips = new QWidget;
    clipRows_ = rowsIn(clips);
    paneColumn->addWidget(scrolled(clips, pane), 1);
    split->addWidget(pane);
    split->setStretchFactor(1, 1);
    body_->addWidget(split);
    column->addWidget(body_, 1);

    observer_ = model_.observe([this](Field field) {
        if (field == Field::session || field == Field::backgroundOperation || field == Field::isRunningPipeline) refresh();
    });
    refresh();
}

PeopleView::~PeopleView() { model_.unobserve(observer_); }

SheetFactory PeopleView::sheet() {
    return [](app::OrvaneViewModel& model, std::function<void()> done, QWidget* parent) -> QWidget* {
        return new PeopleView(model, std::move(done), parent);
    };
}

// An id that is no longer in the list, for example after a merge, falls back to the first person.
// The result is nullopt only when there are no people.
std::optional<ShootPerson> PeopleView::current() const {
    const auto& list = model_.session().people;
    if (!list || list->empty()) return std::nullopt;
    if (selected_)
        for (const ShootPerson& person : *list)
            if (person.id == *selected_) return person;
    return list->front();
}

void PeopleView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Only shows caused by the application reload the name, so typed text survives a restore from
    // the window system.
    if (!event->spontaneous()) showName();
}

void PeopleView::showName() {
    const auto person = current();
    const QString text = person && person->name ? qText(*person->name) : QString();
    // QLineEdit::setText clears the undo history, so it is skipped when the name already matches.
    if (name_->text() != text) name_->setText(text);
}

void PeopleView::saveName() {
    const auto person = current();
    if (!person || model_.deskBusy()) return;
    // The rename is made on a copy; the model's session changes only if saveProduction succeeds.
    ShootSession copy = model_.session();
    const std::string typed = name_->text().toStdString();
    PeopleBins::rename(person->id, typed, copy);
    // A failed save leaves the list, the pick and the typed text as they were.
    if (!model_.saveProduction(copy)) return;
    // After a rename that merges groups, the surviving group may have another id. The selection
    // moves to the first person whose name equals the trimmed text at primary strength; otherwise
    // it stays on the renamed id. Example: typing " Anna " while "anna" exists selects that group.
    const std::string trimmed(Unicode::trimmedWhitespace(typed));
    selected_ = person->id;
    for (const ShootPerson& other : copy.people.value_or(std::vector<ShootPerson>{})) {
        if (other.name && Unicode::equalAtPrimaryStrength(*other.name, trimmed)) {
            selected_ = other.id;
            break;
        }
    }
    // The name is shown before refresh, so the rebuilt lists resolve the new selection through
    // current().
    showName();
    refresh();
}

void PeopleView::refresh() {
    const ShootSession& shoot = model_.session();
    title_->setText(QStringLiteral("People \u00B7 ") + qText(shoot.name));
    index_->setEnabled(!model_.deskBusy() && people::canIndex(shoot));
    busy_->setVisible(model_.backgroundOperation().has_value());
    busy_->setText(qText(model_.backgroundOperation().value_or("")));
    save_->setEnabled(!model_.deskBusy());
    const bool hasPeople = shoot.people && !shoot.people->empty();
    if (!hasPeople) noPeople_->setText(noPeopleAdvice(shoot));
    body_->setCurrentIndex(hasPeople ? 1 : 0);
    refreshPeople();
    refreshClips();
}

QString PeopleView::noPeopleAdvice(const ShootSession& shoot) const {
    if (shoot.clips.empty()) return QStringLiteral("No face groups yet. This shoot has no clips.");
    // The advice is chosen in this order: no clips; clips to index and the desk idle; busy with
    // named work; busy with the offload or other work; nothing left to index.
    if (people::canIndex(shoot)) {
        if (!model_.deskBusy())
            return QStringLiteral("No face groups yet. Analyze the footage or index existing clips with the source drive connected.");
        // An empty work name falls through to the generic messages below.
        if (const auto& work = model_.backgroundOperation(); work && !work->empty())
            return QStringLiteral("No face groups yet. Index missing clips when \u201C") + qText(*work) + QStringLiteral("\u201D ends.");
        return model_.isRunningPipeline() ? QStringLiteral("No face groups yet. Index missing clips when the offload ends.")
                                          : QStringLiteral("No face groups yet. Index missing clips when the current work ends.");
    }
    // Nothing left to index: the clips still waiting for analysis are looked at then, or every clip was.
    const bool waiting = std::any_of(shoot.clips.begin(), shoot.clips.end(),
                                     [](const VideoClip& clip) { return clip.analysisPending.value_or(false) && !clip.faceTracks; });
    if (waiting) return QStringLiteral("No face groups yet. Faces are looked for as the clips waiting for analysis are analysed.");
    return QStringLiteral("No faces were found in this shoot's clips.");
}

void PeopleView::refreshPeople() {
    clearRows(personRows_);
    // current() is resolved once, so the checkmark goes on the first person when nothing valid is
    // selected.
    const auto person = current();
    const auto& list = model_.session().people.value_or(std::vector<ShootPerson>{});
    for (std::size_t i = 0; i < list.size(); ++i) {
        const ShootPerson& p = list[i];
        // The row has no parent yet; adding it to the layout reparents it.
        auto* row = plainButton(nullptr);
        row->setObjectName("personRow");
        row->setProperty("person", qText(p.id.text()));
        row->setMinimumHeight(28);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(4, 2, 4, 2);
        if (const auto image = portraitOf(model_.session(), p.id)) {
            auto* portrait = new QLabel(row);
            portrait->setObjectName("portrait");
            portrait->setFixedSize(50, 50);
            portrait->setAlignment(Qt::AlignCenter);
            // The portrait is scaled to fit 50×50, keeping its aspect ratio, and the row grows to
            // 54 so the portrait fits.
            portrait->setPixmap(QPixmap::fromImage(image->scaled(50, 50, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
            line->addWidget(portrait);
            row->setMinimumHeight(54);
        }
        auto* name = plainLabel(qText(people::label(p, i)), systemFont(13), Qt::white, row);
        name->setObjectName("personLabel");
        line->addWidget(name);
        line->addStretch(1);
        if (person && person->id == p.id) {
            auto* mark = symbolLabel("checkmark", Qt::white, 14, row);
            mark->setObjectName("checkmark");
            line->addWidget(mark);
        }
        const Uuid id = p.id;
        // The name is captured when the row is built. A click puts it in the field, which replaces
        // any text typed there.
        const std::string stored = p.name.value_or("");
        connect(row, &QPushButton::clicked, this, [this, id, stored] {
            selected_ = id;
            name_->setText(qText(stored));
            refreshPeople();
            refreshClips();
        });
        personRows_->addWidget(row);
    }
}

// Lists the clips, in session order, that have at least one track for the current person and
// belong to the chosen bin when one is set.
void PeopleView::refreshClips() {
    clearRows(clipRows_);
    const auto person = current();
    if (!person) return;
    // A default QLocale uses the system locale, so the decimal separator of "First seen" follows
    // it.
    const QLocale locale;
    for (const VideoClip& clip : model_.session().clips) {
        if (bin_ && clip.bin != *bin_) continue;
        const auto& tracks = clip.faceTracks.value_or(std::vector<FaceTrack>{});
        bool seen = false;
        std::optional<double> first;
        for (const FaceTrack& track : tracks) {
            if (track.person != person->id) continue;
            seen = true;
            // first becomes the earliest time across all of the person's tracks in the clip.
            // Example: times {4.2, 1.5} and {3.0} give 1.5, shown as "First seen at 1.5s". If none
            // of the tracks has a time, the clip gets no such line.
            for (const double t : track.times)
                if (!first || t < *first) first = t;
        }
        if (!seen) continue;
        auto* row = new QWidget;
        row->setObjectName("clipRow");
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 2, 0, 2);
        if (const auto image = catalogRows::thumbnail(clip.thumbnailPath)) {
            auto* thumb = new QLabel(row);
            thumb->setPixmap(QPixmap::fromImage(image->scaledToWidth(64, Qt::SmoothTransformation)));
            line->addWidget(thumb);
        }
        auto* text = new QVBoxLayout;
        text->setSpacing(1);
        auto* name = plainLabel(qText(clip.fileName), systemFont(13), Qt::white, row);
        name->setObjectName("clipName");
        text->addWidget(name);
        auto* bin = plainLabel(qText(std::string(rawValue(clip.bin)) + (clip.isBestTake() ? " \u00B7 Best Take" : "")),
                               systemFont(11), secondaryColour(), row);
        bin->setObjectName("clipBin");
        text->addWidget(bin);
        if (first) {
            auto* when = plainLabel(QStringLiteral("First seen at %1s").arg(locale.toString(*first, 'f', 1)), systemFont(11),
                                    secondaryColour(), row);
            when->setObjectName("firstSeen");
            text->addWidget(when);
        }
        line->addLayout(text, 1);
        clipRows_->addWidget(row);
    }
}

}  // namespace orvane::ui
