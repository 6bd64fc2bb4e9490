/*
 * Builds the rough-cut sheet: camera pickers, option controls, a build button with a busy bar,
 * export and reveal buttons, and lists of plan notes and edits. Each control change goes through
 * changeSettings and setSettings, which reconcile the cameras, cancel any running build and drop
 * the plan and exported files. build starts a task on the model whose callback lands only while
 * that task is still the sheet's current one. exportTracks writes the built plan with the options
 * captured when it was built. refresh redraws every widget from settings_, plan_, building_,
 * error_ and outputs_, and runs after each of these changes and on the model fields the sheet
 * observes.
 */
#include "ui/windows/RoughCutView.h"

#include "app/ActionSupport.h"
#include "production/RoughCut.h"
#include "ui/Controls.h"
#include "ui/Labels.h"
#include "ui/QtTheme.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

namespace orvane::ui {
using app::Field;

namespace roughcut {
namespace {

// One decimal in the current locale, so twelve seconds reads 12.0, or 12,0 where the locale uses a
// decimal comma.
QString tenths(double seconds) { return QLocale().toString(seconds, 'f', 1); }

}  // namespace

// Sorts a copy; stable_sort keeps plan order for edits equal in both start and lane, such as two
// V2 edits both at frame 240.
std::vector<RoughEdit> displayOrder(const std::vector<RoughEdit>& edits) {
    std::vector<RoughEdit> sorted = edits;
    std::stable_sort(sorted.begin(), sorted.end(), [](const RoughEdit& a, const RoughEdit& b) {
        if (a.start != b.start) return a.start < b.start;
        return a.lane < b.lane;
    });
    return sorted;
}

// Duration in frames over fps gives seconds: 1440 frames at 24 fps reads "60.0s".
QString summary(const RoughPlan& plan, double fps) {
    return tenths(static_cast<double>(plan.duration()) / fps) +
           QStringLiteral("s \u00B7 V1 dialogue \u00B7 V2 angles and punch-ins \u00B7 V3 B-roll");
}

// Start frame over fps gives the time: lane 2 at frame 288 and 24 fps reads "V2 · 12.0s · ".
// "Punch-in · " is added only for punch edits, then the clip's file name follows.
QString row(const RoughEdit& edit, double fps) {
    return QStringLiteral("V%1 \u00B7 ").arg(edit.lane) + tenths(static_cast<double>(edit.start) / fps) +
           QStringLiteral("s \u00B7 ") + (edit.punch ? QStringLiteral("Punch-in \u00B7 ") : QString()) + qText(edit.clip.fileName);
}

// The secondary is cleared only when the primary has just changed to a non-empty camera equal to
// the secondary. For example, moving the primary from Automatic to "A" while the secondary is "A"
// leaves the secondary empty, which is what picking Automatic writes. A change of the secondary
// alone to the primary's camera is left as it is.
RoughSettings reconciled(RoughSettings settings, const RoughSettings& before) {
    if (settings.primary != before.primary && !settings.primary.empty() && settings.primary == settings.secondary)
        settings.secondary.clear();
    return settings;
}

}  // namespace roughcut

namespace {

QLabel* fieldLabel(const QString& text, QWidget* parent) { return plainLabel(text, systemFont(12), Qt::white, parent); }

}  // namespace

RoughCutView::RoughCutView(app::OrvaneViewModel& model, std::function<void()> done, QWidget* parent)
    : QWidget(parent), model_(model) {
    setObjectName("roughCutView");
    setMinimumSize(610, 440);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);

    auto* titleRow = new QHBoxLayout;
    auto* title = plainLabel(QStringLiteral("Automatic rough cut"), systemFont(17, QFont::Bold), Qt::white, this);
    title->setObjectName("sheetTitle");
    titleRow->addWidget(title);
    titleRow->addStretch(1);
    auto* doneButton = borderedButton(QStringLiteral("Done"), ControlSize::regular, this);
    doneButton->setObjectName("doneButton");
    // done is moved into the lambda; when it is empty the button does nothing.
    connect(doneButton, &QPushButton::clicked, this, [done = std::move(done)] {
        if (done) done();
    });
    titleRow->addWidget(doneButton);
    column->addLayout(titleRow);

    auto* cameraRow = new QHBoxLayout;
    cameraRow->setSpacing(8);
    cameraRow->addWidget(fieldLabel(QStringLiteral("A-Cam \u00B7 dialogue"), this));
    primary_ = new QComboBox(this);
    primary_->setObjectName("primaryCamera");
    primary_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    cameraRow->addWidget(primary_);
    cameraRow->addSpacing(16);
    cameraRow->addWidget(fieldLabel(QStringLiteral("B-Cam \u00B7 cut-ins"), this));
    secondary_ = new QComboBox(this);
    secondary_->setObjectName("secondaryCamera");
    secondary_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    cameraRow->addWidget(secondary_);
    cameraRow->addStretch(1);
    column->addLayout(cameraRow);
    // activated fires only on a user's pick, not on refreshCameras' setCurrentIndex. The item
    // data, not the shown text, is the camera string, and it is empty for Automatic.
    connect(primary_, &QComboBox::activated, this, [this](int index) {
        const std::string camera = primary_->itemData(index).toString().toStdString();
        changeSettings([&](RoughSettings& s) { s.primary = camera; });
    });
    // The None entry's data "--none--" is stored as the secondary camera string unchanged.
    connect(secondary_, &QComboBox::activated, this, [this](int index) {
        const std::string camera = secondary_->itemData(index).toString().toStdString();
        changeSettings([&](RoughSettings& s) { s.secondary = camera; });
    });

    minimum_ = stepper("minimumStepper", 4, 10, QStringLiteral("Minimum angle length \u00B7 "), QStringLiteral(" seconds"), this);
    // Each step goes through changeSettings; refresh sets the value under a signal blocker, so its
    // redraw does not feed back here.
    connect(minimum_, &QSpinBox::valueChanged, this,
            [this](int value) { changeSettings([value](RoughSettings& s) { s.minimum = value; }); });
    column->addWidget(minimum_, 0, Qt::AlignLeft);
    punches_ = checkBox("Punch in on vocal emphasis and pauses, or when a second angle is unavailable", "punchToggle", this);
    connect(punches_, &QCheckBox::toggled, this,
            [this](bool on) { changeSettings([on](RoughSettings& s) { s.punches = on; }); });
    column->addWidget(punches_);
    cutaways_ = checkBox("Add keyword-matched B-roll on V3", "cutawayToggle", this);
    connect(cutaways_, &QCheckBox::toggled, this,
            [this](bool on) { changeSettings([on](RoughSettings& s) { s.cutaways = on; }); });
    column->addWidget(cutaways_);

    auto* actionRow = new QHBoxLayout;
    actionRow->setSpacing(10);
    build_ = borderedButton(QStringLiteral("Build rough cut"), ControlSize::regular, this);
    build_->setObjectName("buildRoughCut");
    connect(build_, &QPushButton::clicked, this, [this] { build(); });
    actionRow->addWidget(build_);
    // A range of 0 to 0 makes QProgressBar show a busy animation instead of a percentage; refresh
    // shows it only while building_.
    auto* spinner = new QProgressBar(this);
    spinner->setObjectName("buildSpinner");
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setMaximumWidth(80);
    spinner_ = spinner;
    actionRow->addWidget(spinner_);
    export_ = prominentButton(QStringLiteral("Export editable tracks…"), qColor(app::OrvaneTheme::accentCyan),
                              ControlSize::regular, this);
    export_->setObjectName("exportRoughCut");
    connect(export_, &QPushButton::clicked, this, [this] { exportTracks(); });
    actionRow->addWidget(export_);
    // The model's NLE target, shown beside the export button only while a plan exists.
    target_ = plainLabel({}, systemFont(11), secondaryColour(), this);
    target_->setObjectName("roughCutTarget");
    actionRow->addWidget(target_);
    actionRow->addStretch(1);
    column->addLayout(actionRow);

    errorText_ = plainLabel({}, systemFont(12), systemOrange(), this);
    errorText_->setObjectName("roughCutError");
    errorText_->setWordWrap(true);
    column->addWidget(errorText_);
    summary_ = plainLabel({}, systemFont(13, QFont::Bold), Qt::white, this);
    summary_->setObjectName("planSummary");
    column->addWidget(summary_);
    auto* notes = new QWidget(this);
    notes_ = new QVBoxLayout(notes);
    notes_->setContentsMargins(0, 0, 0, 0);
    notes_->setSpacing(2);
    column->addWidget(notes);

    // The list gets its parent when setWidget hands it to the scroll area. The stretch added to
    // rows_ stays its last item, and refresh inserts rows before it, so rows pack at the top.
    auto* list = new QWidget;
    rows_ = new QVBoxLayout(list);
    rows_->setContentsMargins(8, 6, 8, 6);
    rows_->setSpacing(4);
    rows_->addStretch(1);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName("editList");
    scroll->setWidgetResizable(true);
    scroll->setWidget(list);
    column->addWidget(scroll, 1);
    reveal_ = borderedButton(QStringLiteral("Show exported timelines in File Manager"), ControlSize::regular, this);
    reveal_->setObjectName("revealRoughCut");
    connect(reveal_, &QPushButton::clicked, this, [this] {
        std::vector<std::filesystem::path> files;
        // Only outputs whose URL yields a local path are revealed; the others are skipped.
        for (const Url& url : outputs_)
            if (const auto path = url.path()) files.emplace_back(*path);
        model_.revealInFileManager(files);
    });
    column->addWidget(reveal_, 0, Qt::AlignLeft);

    // refresh runs only for these five fields; other model changes leave the sheet alone. The
    // handle is kept so the destructor can unsubscribe.
    observer_ = model_.observe([this](Field field) {
        if (field == Field::session || field == Field::nleTarget || field == Field::nleOptions ||
            field == Field::backgroundOperation || field == Field::isRunningPipeline)
            refresh();
    });
    refresh();
}

// Unsubscribes first so no model change reaches a view being destroyed, then cancels any running
// build; the build callback also checks its QPointer.
RoughCutView::~RoughCutView() {
    model_.unobserve(observer_);
    cancel();
}

SheetFactory RoughCutView::sheet() {
    return [](app::OrvaneViewModel& model, std::function<void()> done, QWidget* parent) -> QWidget* {
        return new RoughCutView(model, std::move(done), parent);
    };
}

// Only a hide made by the application, not one from the window system, cancels the build and
// clears building_.
void RoughCutView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (!event->spontaneous()) {
        cancel();
        building_ = false;
    }
}

void RoughCutView::cancel() {
    if (task_) task_->cancel();
}

// Works on a copy so setSettings can compare the changed settings with the current ones.
void RoughCutView::changeSettings(const std::function<void(RoughSettings&)>& change) {
    RoughSettings next = settings_;
    change(next);
    setSettings(std::move(next));
}

// When the reconciled result equals the current settings nothing happens, so picking the value
// already set keeps the plan and files. Otherwise the running build is cancelled and building_
// cleared before the redraw.
void RoughCutView::setSettings(RoughSettings settings) {
    settings = roughcut::reconciled(std::move(settings), settings_);
    if (settings == settings_) return;
    settings_ = std::move(settings);
    cancel();
    building_ = false;
    plan_.reset();
    outputs_.clear();
    refresh();
}

// A call while building returns at once. The NLE options are read now and kept with the plan, so
// later option changes do not alter a built plan. started is filled only after buildRoughCut
// returns, so a callback that runs before that finds it expired and is dropped.
void RoughCutView::build() {
    if (building_) return;
    const NLEExportOptions options = model_.nleOptions();
    auto started = std::make_shared<std::weak_ptr<app::TaskHandle>>();
    // Only the sheet's current build lands, and only while the sheet is open.
    auto task = model_.buildRoughCut(
        settings_, [self = QPointer<RoughCutView>(this), options, started](app::Outcome<RoughPlan> result) {
            // Dropped when the view is gone, has no task, or a newer build has replaced task_;
            // started holds only a weak reference to this build's task.
            if (!self || !self->task_ || self->task_ != started->lock()) return;
            // A value becomes the plan, paired with the captured options; otherwise the outcome's
            // error text is stored for display.
            if (auto& plan = result.value) self->plan_ = Built{std::move(*plan), options};
            else self->error_ = *result.error;
            self->building_ = false;
            self->refresh();
        });
    // A null task means the model started no build, and the previous plan, files and error stay.
    if (!task) return;
    *started = task;
    // The previous error, files and plan are cleared only once a build is under way.
    error_.clear();
    outputs_.clear();
    plan_.reset();
    building_ = true;
    task_ = std::move(task);
    refresh();
}

void RoughCutView::exportTracks() {
    // Without a plan nothing happens. A null result keeps the state as it is. Otherwise the
    // written URLs replace outputs_, which shows the reveal button, or the error is stored. The
    // plan's own options are used, not the model's current ones.
    if (!plan_) return;
    const auto written = model_.exportRoughCut(plan_->plan, plan_->options);
    if (!written) return;
    if (auto& urls = written->value) outputs_ = std::move(*urls);
    else error_ = *written->error;
    refresh();
}

// Rebuilds both pickers with their signals blocked. Automatic carries empty data, None carries
// "--none--", and each camera carries its own name. The secondary list leaves out the current
// primary. When the stored camera is no longer listed, findData gives -1 and the picker shows no
// selection.
void RoughCutView::refreshCameras() {
    const std::vector<std::string> cameras = RoughCut::cameras(model_.session());
    const QSignalBlocker blockPrimary(primary_);
    const QSignalBlocker blockSecondary(secondary_);
    primary_->clear();
    primary_->addItem(QStringLiteral("Automatic"), QString());
    for (const std::string& camera : cameras) primary_->addItem(qText(camera), qText(camera));
    primary_->setCurrentIndex(primary_->findData(qText(settings_.primary)));
    secondary_->clear();
    secondary_->addItem(QStringLiteral("Automatic"), QString());
    secondary_->addItem(QStringLiteral("None"), QStringLiteral("--none--"));
    for (const std::string& camera : cameras)
        if (camera != settings_.primary) secondary_->addItem(qText(camera), qText(camera));
    secondary_->setCurrentIndex(secondary_->findData(qText(settings_.secondary)));
}

// Redraws from state. The controls are set under signal blockers, so changeSettings is not
// re-entered. Visibility and enabling follow building_, plan_, error_ and outputs_, then the note
// and edit rows are rebuilt.
void RoughCutView::refresh() {
    refreshCameras();
    {
        const QSignalBlocker blockMinimum(minimum_);
        const QSignalBlocker blockPunches(punches_);
        const QSignalBlocker blockCutaways(cutaways_);
        minimum_->setValue(static_cast<int>(settings_.minimum));
        punches_->setChecked(settings_.punches);
        cutaways_->setChecked(settings_.cutaways);
    }
    build_->setText(building_ ? QStringLiteral("Assembling…") : QStringLiteral("Build rough cut"));
    // Build is disabled while this sheet is building or the model reports the desk busy.
    build_->setEnabled(!building_ && !model_.deskBusy());
    spinner_->setVisible(building_);
    export_->setVisible(plan_.has_value());
    target_->setVisible(plan_.has_value());
    target_->setText(qText(std::string(rawValue(model_.nleTarget()))));
    errorText_->setVisible(!error_.empty());
    errorText_->setText(qText(error_));
    summary_->setVisible(plan_.has_value());
    reveal_->setVisible(!outputs_.empty());

    clearRows(notes_);
    // Takes every item but the last, the constructor's stretch. Each widget is hidden at once, and
    // deleteLater leaves its deletion to the event loop.
    while (rows_->count() > 1) {
        QLayoutItem* item = rows_->takeAt(0);
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    if (!plan_) return;
    const double fps = plan_->options.sequenceFPS;
    summary_->setText(roughcut::summary(plan_->plan, fps));
    for (const std::string& note : plan_->plan.notes) {
        auto* line = plainLabel(qText(note), systemFont(11), secondaryColour(), notes_->parentWidget());
        line->setObjectName("planNote");
        line->setWordWrap(true);
        notes_->addWidget(line);
    }
    // at counts the inserted rows, so each goes before the stretch in display order.
    int at = 0;
    for (const RoughEdit& edit : roughcut::displayOrder(plan_->plan.edits)) {
        auto* line = plainLabel(roughcut::row(edit, fps), systemFont(12), Qt::white, rows_->parentWidget());
        line->setObjectName("editRow");
        rows_->insertWidget(at++, line);
    }
}

}  // namespace orvane::ui
