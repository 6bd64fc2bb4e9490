/*
 * Shows one row for each journal in the model's damagedJobs: a heading, the job's sentence, its
 * roll folders or why none are listed, and a discard button. refresh hides the whole list when
 * there are no journals, and it rebuilds the rows only when the list differs from the one last
 * shown. Discarding passes the job's folder to the model; the rows change only on a later refresh.
 */
#include "ui/workspaces/DamagedJobsList.h"

#include "ui/Controls.h"
#include "ui/FittedText.h"
#include "ui/Labels.h"
#include "ui/QtTheme.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace orvane::ui {
namespace Theme = app::OrvaneTheme;

namespace {

// Sentences and roll folders name paths, whose names may be too long for a line of their own.
QWidget* wrapped(const QString& text, const QFont& font, const QColor& colour, const char* name, QWidget* parent) {
    // The text wraps and gets its object name set, so a long path breaks across lines instead of
    // widening the panel.
    auto* shown = wrappingText(text, font, colour, parent);
    shown->setObjectName(name);
    return shown;
}

}  // namespace

DamagedJobsList::DamagedJobsList(app::OrvaneViewModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName("damagedJobs");
    rows_ = new QVBoxLayout(this);
    rows_->setContentsMargins(0, 0, 0, 0);
    rows_->setSpacing(8);
    refresh();
}

void DamagedJobsList::refresh() {
    const auto& jobs = model_.damagedJobs();
    // Visibility is updated before the change check, so an emptied list is hidden even when its
    // rows are not rebuilt.
    setVisible(!jobs.empty());
    // An unchanged list keeps its rows; otherwise every row is removed and built again.
    if (!shown_.changed(jobs)) return;
    clearRows(rows_);
    for (const OffloadJob::DamagedJournal& job : jobs) {
        auto* row = new QWidget(this);
        row->setObjectName("damagedJob");
        auto* column = new QVBoxLayout(row);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(3);
        // A run that finished was not interrupted: its journal is only kept for a roll.
        const bool finished = job.kind != OffloadJob::DamagedJournal::Kind::damaged;
        auto* heading = titledSymbol("exclamationmark.triangle.fill",
                                     finished ? QStringLiteral("Finished offload whose journal is kept")
                                              : QStringLiteral("Interrupted offload that cannot be resumed"),
                                     systemFont(12, QFont::DemiBold), systemOrange(), row);
        heading->setObjectName("damagedHeading");
        column->addWidget(heading);
        column->addWidget(wrapped(qText(job.sentence), systemFont(12), Qt::white, "damagedSentence", row));
        // "Copied nothing" takes precedence over an empty roll list, and both cases show a note
        // instead of folder lines.
        if (job.copiedNothing) {
            column->addWidget(wrapped(QStringLiteral("It copied nothing: no roll folder of it is on the drives."),
                                      systemFont(11), secondaryColour(), "damagedNoRolls", row));
        } else if (job.rolls.empty()) {
            column->addWidget(wrapped(QStringLiteral("No roll folder of it could be read from its journal."),
                                      systemFont(11), secondaryColour(), "damagedNoRolls", row));
        } else {
            column->addWidget(plainLabel(QStringLiteral("Roll folders it left on the drives:"), systemFont(11),
                                         secondaryColour(), row));
            for (const auto& roll : job.rolls)
                column->addWidget(wrapped(qText(roll.string()), monospacedFont(11), qColor(Theme::subtleText),
                                          "damagedRoll", row));
        }
        auto* discard = new QPushButton(QStringLiteral("Discard Journal…"), row);
        discard->setObjectName("discardDamagedButton");
        discard->setToolTip(job.copiedNothing
                                ? QStringLiteral("Removes the journal; nothing of the offload is on the drives.")
                                : QStringLiteral("Removes the journal and its hidden marker; the roll folders and their "
                                                 "copies stay on the drives."));
        // The folder is captured by value, so the button still names its own job after the list it
        // came from is replaced.
        connect(discard, &QPushButton::clicked, this, [this, folder = job.folder] { model_.discardDamagedJob(folder); });
        column->addWidget(discard, 0, Qt::AlignLeft);
        rows_->addWidget(row);
    }
}

}  // namespace orvane::ui
