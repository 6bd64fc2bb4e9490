/*
 * Builds the shot-search page: a query field, search and prepare buttons, a busy bar, a no-results
 * note and a list of hits rebuilt from the controller on each refresh. Typed text goes straight
 * into the shared DeskState, and reload copies it back, so the query survives the page being
 * rebuilt. Searching only asks the controller; results arrive through refresh, which the desk
 * calls when search-related fields change. Each hit's button plays its clip from the matched
 * second in the desk player.
 */
#include "ui/desk/FindShotPage.h"

#include "ui/Controls.h"
#include "ui/Labels.h"
#include "ui/QtTheme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace orvane::ui {

namespace findshot {

// Joins at most seven labels and puts the separator before every label but the first:
// ["wide","drone","water"] gives "wide · drone · water", and a moment with no labels gives an
// empty string.
std::string labels(const ShotMoment& moment) {
    std::string out;
    const std::size_t count = std::min<std::size_t>(moment.labels.size(), 7);
    for (std::size_t i = 0; i < count; ++i) {
        if (i) out += " \u00B7 ";
        out += moment.labels[i];
    }
    return out;
}

}  // namespace findshot

FindShotPage::FindShotPage(app::OrvaneViewModel& model, DeskState& state, app::DeskPlayer& player, QWidget* parent)
    : DeskPageWidget(parent), model_(model), state_(state), player_(player) {
    setObjectName("findShotPage");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    column->addWidget(desk::title(QStringLiteral("Find a shot across shoots"), this));
    query_ = new QLineEdit(this);
    query_->setObjectName("shotQuery");
    query_->setPlaceholderText(QStringLiteral("Describe a shot, e.g. wide drone shot over water"));
    // textEdited fires only for user edits, not for reload's setText, so the state is not written
    // back while it is being restored.
    connect(query_, &QLineEdit::textEdited, this, [this](const QString& text) {
        state_.query = text.toStdString();
        search_->setEnabled(!state_.query.empty());
    });
    // Return searches even with an empty field.
    connect(query_, &QLineEdit::returnPressed, this, [this] { search(); });
    column->addWidget(query_);

    auto* buttons = new QWidget(this);
    auto* row = new QHBoxLayout(buttons);
    row->setContentsMargins(0, 0, 0, 0);
    search_ = desk::button("Search catalog", buttons, "searchCatalog");
    connect(search_, &QPushButton::clicked, this, [this] { search(); });
    row->addWidget(search_);
    prepare_ = desk::button("Prepare this shoot for offline search", buttons, "prepareSearch");
    connect(prepare_, &QPushButton::clicked, this, [this] { model_.prepareReviewMedia(false); });
    row->addWidget(prepare_);
    row->addStretch(1);
    column->addWidget(buttons);

    auto* spinner = new QProgressBar(this);
    spinner->setObjectName("searchSpinner");
    // A 0–0 range makes the bar an endless busy indicator rather than a percentage.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setMaximumWidth(120);
    spinner_ = spinner;
    column->addWidget(spinner_);
    none_ = desk::body(QStringLiteral("No matching shots. Try a visible object, setting, or shot type."), this, systemFont(13));
    none_->setObjectName("noShots");
    column->addWidget(none_);
    auto* holder = new QWidget(this);
    hits_ = new QVBoxLayout(holder);
    hits_->setContentsMargins(0, 0, 0, 0);
    hits_->setSpacing(14);
    column->addWidget(holder);
    // Fills the field and the buttons from the shared state, so a rebuilt page shows the earlier
    // query.
    reload();
}

void FindShotPage::search() {
    // Records that a search was made, so an empty hit list can read as "no matches" and the note
    // never appears before any search.
    state_.searched = true;
    model_.findShots(state_.query);
}

void FindShotPage::reload() {
    // The text is written only when it differs, so a field that already matches keeps its cursor
    // and selection.
    if (query_->text().toStdString() != state_.query) query_->setText(QString::fromStdString(state_.query));
    refresh();
}

void FindShotPage::refresh() {
    search_->setEnabled(!state_.query.empty());
    // Preparing needs at least one clip in the session and an idle desk.
    prepare_->setEnabled(!model_.deskBusy() && !model_.session().clips.empty());
    const bool searching = model_.searchingShots();
    spinner_->setVisible(searching);
    // The no-matches note waits until the search has finished and stays hidden until the first
    // search.
    none_->setVisible(!searching && state_.searched && model_.shotHits().empty());

    // Every hit row is dropped and rebuilt, so the list always mirrors the controller's current
    // hits.
    clearRows(hits_);
    QWidget* holder = hits_->parentWidget();
    for (const app::ShotHit& hit : model_.shotHits()) {
        auto* block = new QWidget(holder);
        block->setObjectName("shotHit");
        auto* rows = new QVBoxLayout(block);
        rows->setContentsMargins(0, 0, 0, 0);
        const QString label = qText(hit.clip.fileName) + QStringLiteral(" \u00B7 ") + desk::seconds(hit.moment.second) + QStringLiteral("s");
        // Ampersands are doubled so that a '&' in a file name shows as text instead of marking a
        // keyboard shortcut.
        auto* play = borderedButton(QString(label).replace(QLatin1Char('&'), QStringLiteral("&&")), ControlSize::regular, block);
        play->setObjectName("hitButton");
        // The clip and the second are copied into the click handler, so it does not depend on the
        // hit list, which the next refresh may replace.
        const VideoClip clip = hit.clip;
        const double second = hit.moment.second;
        connect(play, &QPushButton::clicked, this, [this, clip, second] { player_.play(clip, second, std::nullopt, false); });
        rows->addWidget(play, 0, Qt::AlignLeft);
        auto* origin = desk::body(qText(hit.shootName + " \u00B7 " + hit.clip.cardName + " \u00B7 " + hit.driveName), block,
                                  systemFont(13));
        origin->setObjectName("hitOrigin");
        rows->addWidget(origin);
        // Shows the primary copy's location when there is one, otherwise the source's; a URL
        // without a filesystem path shows its raw text.
        const Url& where = hit.clip.primaryCopyURL ? *hit.clip.primaryCopyURL : hit.clip.sourceURL;
        auto* path = plainLabel(qText(where.path().value_or(where.text)), monospacedFont(10), Qt::white, block);
        path->setObjectName("hitPath");
        path->setWordWrap(true);
        path->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        rows->addWidget(path);
        auto* labels = desk::caption(qText(findshot::labels(hit.moment)), block, secondaryColour());
        labels->setObjectName("hitLabels");
        rows->addWidget(labels);
        hits_->addWidget(block);
        // A divider follows every hit, the last one included.
        hits_->addWidget(divider(holder));
    }
}

}  // namespace orvane::ui
