/*
 * Shows the director review page of the open shoot: a status line counting clips whose preview
 * file exists in the environment's review media folder, buttons that prepare previews and start or
 * stop the review server through the view model, and one button per director note. refresh()
 * rebuilds the status, the button states and the note rows from the model's current session; the
 * constructor builds the fixed widgets and then calls it once.
 */
#include "ui/desk/ReviewPage.h"

#include "production/ReviewMedia.h"
#include "ui/Controls.h"
#include "ui/QtTheme.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <filesystem>
#include <system_error>

namespace orvane::ui {

namespace review {

QString noteLabel(const VideoClip& clip, const DirectorNote& note) {
    QString label = note.circled ? QStringLiteral("\u25EF ") : QString();
    label += qText(clip.fileName) + QStringLiteral(" \u00B7 ") + desk::seconds(note.second) + QStringLiteral("s \u00B7 ") +
             qText(note.text);
    return label;
}

}  // namespace review

ReviewPage::ReviewPage(app::OrvaneViewModel& model, app::DeskPlayer& player, QWidget* parent)
    : DeskPageWidget(parent), model_(model), player_(player) {
    setObjectName("reviewPage");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    column->addWidget(desk::title(QStringLiteral("Director review"), this));
    status_ = desk::body({}, this, systemFont(13));
    status_->setObjectName("reviewStatus");
    column->addWidget(status_);
    column->addWidget(desk::caption(
        QStringLiteral("Anyone with the review link on this network can play the prepared clips, circle takes, and save "
                       "timecoded notes."),
        this));
    prepare_ = desk::button("Prepare previews", this, "preparePreviews");
    connect(prepare_, &QPushButton::clicked, this, [this] { model_.prepareReviewMedia(false); });
    column->addWidget(prepare_, 0, Qt::AlignLeft);
    start_ = desk::button("Start local review", this, "startReview");
    connect(start_, &QPushButton::clicked, this, [this] { model_.startReview(); });
    column->addWidget(start_, 0, Qt::AlignLeft);
    stop_ = desk::button("Stop sharing", this, "stopSharing");
    connect(stop_, &QPushButton::clicked, this, [this] { model_.stopReview(); });
    column->addWidget(stop_, 0, Qt::AlignLeft);
    auto* holder = new QWidget(this);
    notes_ = new QVBoxLayout(holder);
    notes_->setContentsMargins(0, 0, 0, 0);
    notes_->setSpacing(14);
    column->addWidget(holder);
    refresh();
}

void ReviewPage::refresh() {
    const ShootSession& shoot = model_.session();
    const auto folder = model_.environment().reviewMediaFolder();
    // A clip counts as ready when its preview path exists; the error_code overload makes a
    // filesystem error count the clip as not ready instead of throwing.
    int ready = 0;
    for (const VideoClip& clip : shoot.clips) {
        std::error_code error;
        if (std::filesystem::exists(ProductionMedia::previewURL(clip.id, folder), error)) ++ready;
    }
    status_->setText(QStringLiteral("%1 of %2 previews ready \u00B7 ")
                         .arg(ready)
                         .arg(static_cast<qlonglong>(shoot.clips.size())) +
                     qText(shoot.name));
    const bool busy = model_.deskBusy();
    const bool serving = model_.reviewServer() != nullptr;
    // Start and stop are never shown together: start appears only while no server runs and needs
    // at least one ready preview, stop appears only while one runs.
    prepare_->setEnabled(!busy && !serving);
    start_->setVisible(!serving);
    start_->setEnabled(ready > 0 && !busy);
    stop_->setVisible(serving);

    // Note rows are thrown away and built again on each refresh, so they follow the session as it
    // is now.
    clearRows(notes_);
    QWidget* holder = notes_->parentWidget();
    for (const VideoClip& clip : shoot.clips) {
        for (const DirectorNote& note : clip.directorNotes.value_or(std::vector<DirectorNote>{})) {
            // Doubling '&' makes the button show it as text instead of taking it as a keyboard
            // mnemonic.
            auto* b = borderedButton(review::noteLabel(clip, note).replace(QLatin1Char('&'), QStringLiteral("&&")),
                                     ControlSize::regular, holder);
            b->setObjectName("noteButton");
            // Only the id and the second are captured; at click time the clip is looked up again
            // in the current session, so a clip removed since the rows were built plays nothing.
            const Uuid id = clip.id;
            const double second = note.second;
            connect(b, &QPushButton::clicked, this, [this, id, second] {
                for (const VideoClip& c : model_.session().clips)
                    if (c.id == id) return player_.play(c, second, std::nullopt, false);
            });
            notes_->addWidget(b, 0, Qt::AlignLeft);
        }
    }
}

}  // namespace orvane::ui
