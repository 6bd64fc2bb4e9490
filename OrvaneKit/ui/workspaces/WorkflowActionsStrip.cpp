/*
 * Builds the offload workflow strip: a preset row, a row of checking and repair actions with a
 * resume menu, a list of damaged jobs, a gate row with a frame-rate field, warnings, progress
 * hints and collapsible card verdicts. Buttons call the view model directly. refresh() reads the
 * model, and the typed preset name, through offload::controls and its sibling functions, then
 * reapplies enablement, visibility, texts and lists. The resume menu, the warnings and the
 * verdicts are rebuilt only when their content differs, and the rate field is left untouched while
 * the user is editing it. VerdictRow shows one card's title, with its detail lines behind a
 * disclosure toggle.
 */
#include "ui/workspaces/WorkflowActionsStrip.h"

#include "ui/Controls.h"
#include "ui/ElidedLabel.h"
#include "ui/FittedText.h"
#include "ui/Labels.h"
#include "ui/QtTheme.h"
#include "ui/SymbolIcons.h"
#include "ui/workspaces/DamagedJobsList.h"
#include "ui/workspaces/OffloadContent.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <cmath>

namespace orvane::ui {
namespace Theme = app::OrvaneTheme;

namespace {

// Installs a borderless horizontal layout on the holder, packing its widgets to the left and
// centring them vertically.
QHBoxLayout* rowOf(QWidget* holder) {
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    row->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return row;
}

// Runs the text through actionText and names the button, so callers write only the plain title.
QPushButton* button(const char* text, const char* name, QWidget* parent) {
    auto* b = new QPushButton(actionText(text), parent);
    b->setObjectName(name);
    return b;
}

// A preset's name is the user's: a long one gives way in the button rather than widen the page.
constexpr int presetButtonTextWidth = 240;

}  // namespace

// A row's content is fixed once built: the title and detail lines come from the card given here,
// and the row starts collapsed.
VerdictRow::VerdictRow(const CardVerification& card, QWidget* parent) : QWidget(parent) {
    setObjectName("verdictRow");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* header = new QHBoxLayout;
    header->setSpacing(6);
    toggle_ = new QPushButton(this);
    toggle_->setObjectName("disclosure");
    toggle_->setFlat(true);
    toggle_->setCheckable(true);
    toggle_->setFixedSize(18, 18);
    toggle_->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; color: %1; }")
                               .arg(secondaryColour().name(QColor::HexArgb)));
    // Clicking the toggle goes through setExpanded, which also swaps the arrow and shows or hides
    // the details.
    connect(toggle_, &QPushButton::toggled, this, [this](bool open) { setExpanded(open); });
    header->addWidget(toggle_);
    auto* symbol = symbolLabel(card.safe ? "checkmark.shield" : "info.circle", Qt::white, 14, this);
    symbol->setObjectName("verdictSymbol");
    header->addWidget(symbol);
    // A card's name may be as long as a file name gets: it gives way in its middle, so that its
    // start, its end and the verdict after it stay in sight.
    auto* title = new ElidedLabel(qText(offload::verdictTitle(card)), systemFont(13), Qt::white, this);
    title->setElideMode(Qt::ElideMiddle);
    title_ = title;
    title_->setObjectName("verdictTitle");
    header->addWidget(title_, 1);
    column->addLayout(header);
    details_ = new QWidget(this);
    details_->setObjectName("verdictDetails");
    auto* lines = new QVBoxLayout(details_);
    lines->setContentsMargins(26, 0, 0, 4);
    lines->setSpacing(2);
    for (const std::string& line : offload::verdictLines(card)) {
        auto* label = wrappingText(qText(line), systemFont(12), Qt::white, details_);
        label->setObjectName("verdictLine");
        lines->addWidget(label);
    }
    column->addWidget(details_);
    setExpanded(false);
}

// The toggle is synced under a signal blocker because its toggled signal calls back into
// setExpanded. This lets callers outside the row expand or collapse it too.
void VerdictRow::setExpanded(bool expanded) {
    if (toggle_->isChecked() != expanded) {
        QSignalBlocker block(toggle_);
        toggle_->setChecked(expanded);
    }
    toggle_->setText(expanded ? QString::fromUtf8("▾") : QString::fromUtf8("▸"));
    details_->setVisible(expanded);
}

// The expanded state lives only in the toggle's checked state.
bool VerdictRow::isExpanded() const { return toggle_->isChecked(); }

QString VerdictRow::title() const { return title_->text(); }

WorkflowActionsStrip::WorkflowActionsStrip(app::OrvaneViewModel& model, std::function<void()> openGateReview,
                                           QWidget* parent)
    : QWidget(parent), model_(model), openGateReview_(std::move(openGateReview)) {
    setObjectName("workflowActions");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    presetRow_ = new QWidget(this);
    presetRow_->setObjectName("presetRow");
    auto* presets = rowOf(presetRow_);
    presetMenuButton_ = button("Shoot Presets", "presetMenuButton", presetRow_);
    presetMenu_ = new QMenu(presetMenuButton_);
    presetMenu_->setObjectName("presetMenu");
    presetMenuButton_->setMenu(presetMenu_);
    // The menu is rebuilt each time it is about to open, so it always lists the model's current
    // presets.
    connect(presetMenu_, &QMenu::aboutToShow, this, [this] { fillPresetMenu(); });
    presetName_ = new QLineEdit(presetRow_);
    presetName_->setObjectName("presetNameField");
    presetName_->setPlaceholderText(QStringLiteral("Preset name"));
    presetName_->setMaximumWidth(190);
    // Each keystroke refreshes the strip, because offload::controls takes the typed name into
    // account when deciding whether Save Preset is enabled.
    connect(presetName_, &QLineEdit::textEdited, this, [this] { refresh(); });
    savePreset_ = button("Save Preset", "savePresetButton", presetRow_);
    connect(savePreset_, &QPushButton::clicked, this, [this] { model_.savePreset(presetName_->text().toStdString()); });
    presets->addWidget(presetMenuButton_);
    presets->addWidget(presetName_);
    presets->addWidget(savePreset_);
    presets->addStretch(1);
    column->addWidget(presetRow_);

    checkRow_ = new QWidget(this);
    checkRow_->setObjectName("checkRow");
    auto* checks = rowOf(checkRow_);
    checkBeforeCopying_ = button("Check Before Copying", "checkBeforeCopyingButton", checkRow_);
    connect(checkBeforeCopying_, &QPushButton::clicked, this, [this] { model_.checkBeforeCopying(); });
    auto* verify = button("Verify an Existing Copy…", "verifyCopyButton", checkRow_);
    connect(verify, &QPushButton::clicked, this, [this] { model_.verifyExistingCopy(); });
    auto* repair = button("Repair from Verified Copy…", "repairButton", checkRow_);
    connect(repair, &QPushButton::clicked, this, [this] { model_.repairRoll(); });
    resume_ = button("Resume Interrupted Offload", "resumeButton", checkRow_);
    resumeMenu_ = new QMenu(resume_);
    resumeMenu_->setObjectName("resumeMenu");
    resume_->setMenu(resumeMenu_);
    analyzePending_ = button("Analyze Copied Clips", "analyzePendingButton", checkRow_);
    connect(analyzePending_, &QPushButton::clicked, this, [this] { model_.analyzePending(); });
    for (QWidget* w : {static_cast<QWidget*>(checkBeforeCopying_), static_cast<QWidget*>(verify),
                       static_cast<QWidget*>(repair), static_cast<QWidget*>(resume_),
                       static_cast<QWidget*>(analyzePending_)})
        checks->addWidget(w);
    checks->addStretch(1);
    column->addWidget(checkRow_);
    // The damaged-jobs list reads the model itself; refresh() only tells it when to update.
    damaged_ = new DamagedJobsList(model_, this);
    column->addWidget(damaged_);

    auto* gateRow = new QWidget(this);
    gateRow->setObjectName("gateRow");
    auto* gate = rowOf(gateRow);
    gate_ = button("Check the Gate…", "gateButton", gateRow);
    // Opening the gate review is left to the callback given to the constructor; with no callback
    // the button does nothing.
    connect(gate_, &QPushButton::clicked, this, [this] {
        if (openGateReview_) openGateReview_();
    });
    rate_ = new QLineEdit(gateRow);
    rate_->setObjectName("frameRateField");
    rate_->setPlaceholderText(QStringLiteral("fps"));
    rate_->setFixedWidth(72);
    // Return and leaving the field both commit; other text snaps back to the stored rate.
    connect(rate_, &QLineEdit::editingFinished, this, [this] { commitRate(); });
    gate->addWidget(gate_);
    gate->addWidget(new QLabel(QStringLiteral("Project frame rate"), gateRow));
    gate->addWidget(rate_);
    gate->addWidget(plainLabel(QStringLiteral("fps"), font(), secondaryColour(), gateRow));
    gate->addStretch(1);
    column->addWidget(gateRow);

    warnings_ = new QWidget(this);
    warnings_->setObjectName("warnings");
    auto* warnings = new QVBoxLayout(warnings_);
    warnings->setContentsMargins(0, 0, 0, 0);
    warnings->setSpacing(4);
    auto* heading = titledSymbol("exclamationmark.triangle.fill", QStringLiteral("Check the Gate · Review before formatting"),
                                 font(), systemOrange(), warnings_);
    heading->setObjectName("warningsHeading");
    warnings->addWidget(heading);
    auto* lines = new QWidget(warnings_);
    warningLines_ = new QVBoxLayout(lines);
    warningLines_->setContentsMargins(0, 0, 0, 0);
    warningLines_->setSpacing(2);
    warnings->addWidget(lines);
    column->addWidget(warnings_);

    progressHint_ = plainLabel(QStringLiteral("Media checks are in progress."), systemFont(11), Qt::white, this);
    progressHint_->setObjectName("progressHint");
    column->addWidget(progressHint_);
    deferredHint_ = plainLabel(QStringLiteral("Run deferred analysis to check picture, sound, and camera formats."),
                               font(), secondaryColour(), this);
    deferredHint_->setObjectName("deferredHint");
    column->addWidget(deferredHint_);

    verdicts_ = new QWidget(this);
    verdicts_->setObjectName("verdicts");
    verdictRows_ = new QVBoxLayout(verdicts_);
    verdictRows_->setContentsMargins(0, 0, 0, 0);
    verdictRows_->setSpacing(4);
    column->addWidget(verdicts_);
    // Runs once here, so the strip matches the model before the first outside refresh.
    refresh();
}

void WorkflowActionsStrip::refresh() {
    const auto controls = offload::controls(model_, presetName_->text().toStdString());
    const QString presetName = model_.appliedPreset() ? qText(model_.appliedPreset()->name) : QStringLiteral("Shoot Presets");
    // The preset name is elided to 240 px. The tooltip carries the full name only when the name
    // was cut, and the text is set only when it changed, so an unchanged title does not trigger a
    // relayout.
    const QString shownName =
        presetMenuButton_->fontMetrics().elidedText(presetName, Qt::ElideRight, presetButtonTextWidth);
    const QString presetTitle = actionText(shownName.toStdString());
    if (presetMenuButton_->text() != presetTitle) presetMenuButton_->setText(presetTitle);
    presetMenuButton_->setToolTip(shownName != presetName ? presetName : QString());
    presetRow_->setEnabled(controls.presetRow);
    savePreset_->setEnabled(controls.savePreset);
    checkRow_->setEnabled(controls.checkRow);
    checkBeforeCopying_->setEnabled(controls.checkBeforeCopying);
    // Resume shows only while there are interrupted jobs, and its menu is synced on every refresh.
    resume_->setVisible(!model_.interruptedJobs().empty());
    fillResumeMenu();
    damaged_->refresh();
    const bool pending = offload::hasPendingAnalysis(model_);
    analyzePending_->setVisible(pending);
    gate_->setEnabled(controls.gate);
    rate_->setEnabled(controls.frameRate);
    showRate();
    refreshWarnings();
    // The progress hint shows while the pipeline runs with no live cards yet. The deferred hint
    // shows when nothing runs and copied clips are still waiting for analysis.
    progressHint_->setVisible(model_.isRunningPipeline() && model_.liveCards().empty());
    deferredHint_->setVisible(!model_.isRunningPipeline() && pending);
    refreshVerdicts();
}

// Custom Setup comes first. Each preset is captured by value, so an item applies the preset as it
// was when the menu opened.
void WorkflowActionsStrip::fillPresetMenu() {
    presetMenu_->clear();
    QAction* custom = presetMenu_->addAction(QStringLiteral("Custom Setup"));
    connect(custom, &QAction::triggered, this, [this] {
        // The settings the preset applied stay as they are.
        model_.setAppliedPreset(std::nullopt);
        refresh();
    });
    for (const ShootPreset& preset : model_.presets()) {
        QAction* item = presetMenu_->addAction(actionText(preset.name));
        connect(item, &QAction::triggered, this, [this, preset] {
            model_.applyPreset(preset);
            refresh();
        });
    }
}

void WorkflowActionsStrip::fillResumeMenu() {
    const auto& jobs = model_.interruptedJobs();
    const auto items = resumeMenu_->actions();
    // Each job's resume item, then, below a line, each job's discard item.
    const auto count = static_cast<qsizetype>(jobs.size());
    // A menu in sync holds no items when there are no jobs, and otherwise 2n+1 items: n resume
    // items, a separator and n discard items. For example, 2 jobs give 5 actions. Only the first n
    // items are compared, by job id and title, because the discard items follow from the same
    // jobs.
    bool same = items.size() == (jobs.empty() ? 0 : 2 * count + 1);
    for (qsizetype i = 0; same && i < count; ++i)
        same = items[i]->data().toString() == qText(jobs[static_cast<std::size_t>(i)].id.text()) &&
               items[i]->text() == actionText(offload::resumeTitle(jobs[static_cast<std::size_t>(i)]));
    if (same) return;
    // The item being chosen may be the one that changed the list.
    for (QAction* item : items) {
        resumeMenu_->removeAction(item);
        item->deleteLater();
    }
    for (const OffloadJob& job : jobs) {
        QAction* item = resumeMenu_->addAction(actionText(offload::resumeTitle(job)));
        item->setData(qText(job.id.text()));
        // The job is captured by value, so the item resumes the job it was built for even after
        // the list changes.
        connect(item, &QAction::triggered, this, [this, job] { model_.resume(job); });
    }
    if (jobs.empty()) return;
    resumeMenu_->addSeparator();
    // A job given up on (its card offloaded again instead) is ended here, or it is offered for ever.
    for (const OffloadJob& job : jobs) {
        QAction* item =
            resumeMenu_->addAction(actionText("Discard Journal of " + offload::resumeTitle(job) + "\u2026"));
        item->setObjectName("discardInterruptedItem");
        item->setData(qText(job.id.text()));
        connect(item, &QAction::triggered, this, [this, job] { model_.discardInterruptedJob(job); });
    }
}

QString WorkflowActionsStrip::rateText(double rate, const QLocale& locale) {
    QLocale plain = locale;
    plain.setNumberOptions(QLocale::OmitGroupSeparator);
    QString text = plain.toString(rate, 'f', 3);
    const QString point = plain.decimalPoint();
    if (std::isfinite(rate) && text.contains(point)) {
        while (text.endsWith(QLatin1Char('0'))) text.chop(1);
        if (text.endsWith(point)) text.chop(point.size());
    }
    return text;
}

// Parses the trimmed text in the given locale and rounds it to thousandths. A value that rounds to
// zero or below is refused, such as "0.0004" or "-24", as is a huge value whose product with 1000
// overflows to infinity. For example, "23.9761" becomes 23.976.
std::optional<double> WorkflowActionsStrip::acceptedRate(const QString& text, const QLocale& locale) {
    bool ok = false;
    const double typed = locale.toDouble(text.trimmed(), &ok);
    if (!ok || !std::isfinite(typed)) return std::nullopt;
    const double rate = std::round(typed * 1000.0) / 1000.0;
    if (!std::isfinite(rate) || !(rate > 0)) return std::nullopt;
    return rate;
}

// The model is written only when the accepted rate differs from the stored one. Clearing the
// modified flag lets showRate overwrite the field, so refused or unchanged text snaps back to the
// stored rate.
void WorkflowActionsStrip::commitRate() {
    if (const auto rate = acceptedRate(rate_->text(), QLocale())) {
        if (*rate != model_.nleOptions().sequenceFPS) {
            NLEExportOptions options = model_.nleOptions();
            options.sequenceFPS = *rate;
            model_.setNleOptions(options);
        }
    }
    rate_->setModified(false);
    showRate();
}

void WorkflowActionsStrip::showRate() {
    // Text being typed is left alone until it is committed.
    if (rate_->hasFocus() && rate_->isModified()) return;
    // The field shows the stored rate formatted for the current locale, and it is rewritten only
    // when that text differs.
    const QString text = rateText(model_.nleOptions().sequenceFPS, QLocale());
    if (rate_->text() == text) return;
    QSignalBlocker block(rate_);
    rate_->setText(text);
}

void WorkflowActionsStrip::refreshWarnings() {
    const auto lines = offload::warningList(model_);
    warnings_->setVisible(!lines.empty());
    if (!shownWarnings_.changed(lines)) return;
    clearRows(warningLines_);
    for (const std::string& line : lines) {
        auto* label = wrappingText(qText(line), systemFont(12), Qt::white, warnings_);
        label->setObjectName("warningLine");
        warningLines_->addWidget(label);
    }
}

// Rebuilt only when shownVerdicts_.changed reports a different card list. New VerdictRows start
// collapsed, so a rebuild closes any rows the user had opened.
void WorkflowActionsStrip::refreshVerdicts() {
    const auto cards = offload::displayedVerdicts(model_);
    verdicts_->setVisible(!cards.empty());
    if (!shownVerdicts_.changed(cards)) return;
    clearRows(verdictRows_);
    for (const CardVerification& card : cards) verdictRows_->addWidget(new VerdictRow(card, verdicts_));
}

}  // namespace orvane::ui
