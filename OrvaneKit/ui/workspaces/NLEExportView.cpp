/*
 * Builds the NLE export page inside a vertical scroll area: a header with rough-cut and PDF report
 * buttons, a block for an empty shoot, a button to analyze pending clips, and a row with the
 * target picker, the timeline options and the timeline blueprint, above an export result banner.
 * The view observes the model and calls refresh() for six fields. refresh() decides which blocks
 * show and, only when clips exist and none awaits analysis, refreshes targets, options, blueprint
 * and banner. Every option edit goes through setOptions(), which copies the model's options,
 * changes the copy and writes it back only if it differs. The nleFields helpers convert between
 * option values and locale-formatted field text.
 */
#include "ui/workspaces/NLEExportView.h"

#include "export/NLEProjectExporter.h"
#include "model/NLETarget.h"
#include "ui/Controls.h"
#include "ui/Labels.h"
#include "ui/PanelFrame.h"
#include "ui/QtTheme.h"
#include "ui/workspaces/TimelineBlueprintPanel.h"

#include <QCheckBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>

namespace orvane::ui {
namespace Theme = app::OrvaneTheme;
using app::Field;

namespace nleFields {

// Formats a whole number without group separators so the text can be parsed back by acceptedWhole;
// in an English locale, 1920 shows as "1920", not "1,920".
QString wholeText(std::int64_t value, const QLocale& locale) {
    QLocale plain = locale;
    plain.setNumberOptions(QLocale::OmitGroupSeparator);
    return plain.toString(static_cast<qlonglong>(value));
}

// Parses trimmed text as a whole number in the given locale. Group separators are rejected, so
// "1,920" in an English locale yields nullopt, as does any text that is not a number. The caller
// treats nullopt as "leave the option unchanged".
std::optional<std::int64_t> acceptedWhole(const QString& text, const QLocale& locale) {
    QLocale plain = locale;
    plain.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
    bool ok = false;
    const qlonglong value = plain.toLongLong(text.trimmed(), &ok);
    if (!ok) return std::nullopt;
    return static_cast<std::int64_t>(value);
}

// Uses the shortest form that reads back to the same double, so 25.0 shows as "25" and 23.976 as
// "23.976".
QString rateText(double rate, const QLocale& locale) { return locale.toString(rate, 'g', QLocale::FloatingPointShortest); }

// Parses trimmed locale text as a double and rejects both unparsable text and NaN or infinite
// results, so only finite rates reach the options.
std::optional<double> acceptedRate(const QString& text, const QLocale& locale) {
    bool ok = false;
    const double value = locale.toDouble(text.trimmed(), &ok);
    if (!ok || !std::isfinite(value)) return std::nullopt;
    return value;
}

// Builds a menu label from the card, file, frame size and rate. For example, card A001, file
// C0001.MP4, 3840 by 2160 at 23.976 gives "A001 / C0001.MP4 · 3840×2160 · 23.976 fps" before
// actionText is applied.
QString sourceItemText(const VideoClip& clip, const QLocale& locale) {
    const QString title = qText(clip.cardName) + QStringLiteral(" / ") + qText(clip.fileName) + QStringLiteral(" \u00B7 ") +
                          QString::number(clip.width) + QStringLiteral("\u00D7") + QString::number(clip.height) +
                          QStringLiteral(" \u00B7 ") + rateText(clip.fps, locale) + QStringLiteral(" fps");
    return actionText(title.toStdString());
}

}  // namespace nleFields

namespace {

// A target row: the whole row takes a click.
class TargetRow : public PanelFrame {
public:
    // The target's raw value is set as a property and used as the visible name; the chosen
    // callback receives the row's own target when it is clicked.
    TargetRow(NLETarget target, std::function<void(NLETarget)> chosen, QWidget* parent)
        : PanelFrame({qColor(Theme::surfaceBg), qColor(Theme::border), 8, 10}, parent), target_(target), chosen_(std::move(chosen)) {
        setObjectName("targetRow");
        setProperty("target", qText(std::string(rawValue(target))));
        setCursor(Qt::PointingHandCursor);
        auto* row = this->row(10);
        mark_ = symbolLabel("circle", secondaryColour(), 16, this);
        mark_->setObjectName("targetMark");
        row->addWidget(mark_);
        auto* column = new QVBoxLayout;
        column->setSpacing(2);
        auto* name = plainLabel(qText(std::string(rawValue(target))), systemFont(13, QFont::DemiBold), Qt::white, this);
        name->setObjectName("targetName");
        column->addWidget(name);
        auto* extension = plainLabel(qText(std::string(fileExtensionLabel(target))), monospacedFont(11),
                                     qColor(Theme::subtleText), this);
        extension->setObjectName("targetExtension");
        column->addWidget(extension);
        row->addLayout(column);
        row->addStretch(1);
    }
    // The property starts out invalid, so the first call always applies the look; after that, a
    // call with the same state returns before re-styling the mark, fill and stroke.
    void setSelected(bool selected) {
        if (property("selected").isValid() && property("selected").toBool() == selected) return;
        setProperty("selected", selected);
        setSymbol(mark_, selected ? "largecircle.fill.circle" : "circle",
                  selected ? qColor(Theme::accentEmerald) : secondaryColour(), 16);
        setFill(selected ? qColor(Theme::elevatedBg) : qColor(Theme::surfaceBg));
        setStroke(selected ? qColor(Theme::accentEmerald) : qColor(Theme::border));
    }

protected:
    // The row reports a choice only for a left-button release inside its own rect, so pressing and
    // then dragging off the row cancels the click.
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) chosen_(target_);
    }

private:
    NLETarget target_;
    std::function<void(NLETarget)> chosen_;
    QLabel* mark_;
};

}  // namespace

// The page goes into a resizable scroll area with horizontal scrolling off, so content is sized to
// the view's width and only scrolls vertically.
NLEExportView::NLEExportView(app::OrvaneViewModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName("nleExportView");
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName("nleScroll");
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(scroll);
    auto* page = new QWidget(scroll);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(18);
    scroll->setWidget(page);

    column->addWidget(makeHeader(page));

    // The empty block shows only while the session has no clips, offering the demo shoot as a way
    // to get some.
    auto* empty = new PanelFrame({qColor(Theme::panelBg), std::nullopt, 12, 16}, page);
    emptyBlock_ = empty;
    empty->setObjectName("emptyShootBlock");
    empty->setMinimumHeight(260);
    auto* emptyColumn = empty->column(12);
    emptyColumn->addStretch(1);
    auto* hint = plainLabel(QStringLiteral("Offload a card or load the Demo Cinema Shoot to build an instant NLE timeline."),
                            systemFont(13), qColor(Theme::subtleText), empty);
    hint->setAlignment(Qt::AlignCenter);
    hint->setWordWrap(true);
    emptyColumn->addWidget(hint);
    auto* demo = prominentButton(QStringLiteral("Run Demo Cinema Shoot"), qColor(Theme::accentAmber), ControlSize::regular, empty);
    demo->setObjectName("demoButton");
    connect(demo, &QPushButton::clicked, this, [this] { model_.loadInteractiveDemoShoot(); });
    emptyColumn->addWidget(demo, 0, Qt::AlignHCenter);
    emptyColumn->addStretch(1);
    column->addWidget(empty);

    // This button appears only when some clip is still pending analysis; in that state refresh()
    // hides the export panels.
    analyzePending_ = borderedButton(QStringLiteral("Analyze Copied Clips Before Export"), ControlSize::regular, page);
    analyzePending_->setObjectName("analyzePendingButton");
    connect(analyzePending_, &QPushButton::clicked, this, [this] { model_.analyzePending(); });
    column->addWidget(analyzePending_, 0, Qt::AlignLeft);

    panels_ = new QWidget(page);
    panels_->setObjectName("panelsRow");
    auto* panelsColumn = new QVBoxLayout(panels_);
    panelsColumn->setContentsMargins(0, 0, 0, 0);
    panelsColumn->setSpacing(18);
    auto* row = new QHBoxLayout;
    row->setSpacing(16);
    auto* options = makeTargetAndOptions(panels_);
    options->setFixedWidth(410);
    row->addWidget(options, 0, Qt::AlignTop);
    // The blueprint panel reads the same model; refresh() calls its refresh() only while the
    // panels are shown.
    blueprint_ = new TimelineBlueprintPanel(model_, panels_);
    row->addWidget(blueprint_, 1, Qt::AlignTop);
    panelsColumn->addLayout(row);
    panelsColumn->addWidget(makeBanner(panels_));
    column->addWidget(panels_);
    column->addStretch(1);

    // Only fields that can change what this page shows trigger a refresh; any other field is
    // ignored.
    observer_ = model_.observe([this](Field field) {
        switch (field) {
            case Field::session:
            case Field::nleTarget:
            case Field::nleOptions:
            case Field::lastExportResult:
            case Field::isRunningPipeline:
            case Field::backgroundOperation: refresh(); break;
            default: break;
        }
    });
    // The initial refresh sets every block's visibility before the view is first shown.
    refresh();
}

// Unregistering here stops the model from calling the observer after this view is gone.
NLEExportView::~NLEExportView() { model_.unobserve(observer_); }

// Refreshing right away lets the rough-cut button become enabled as soon as a factory is present.
void NLEExportView::setRoughCutFactory(SheetFactory factory) {
    roughCutFactory_ = std::move(factory);
    refresh();
}

QWidget* NLEExportView::makeHeader(QWidget* parent) {
    auto* card = new PanelFrame(PanelFrame::panel(), parent);
    card->setObjectName("nleHeaderCard");
    auto* row = card->row(12);
    auto* text = new QVBoxLayout;
    text->setSpacing(4);
    text->addWidget(plainLabel(QStringLiteral("INSTANT NLE PROJECT GENERATOR"), monospacedFont(11, QFont::Bold),
                               qColor(Theme::accentEmerald), card));
    auto* summary = plainLabel(QStringLiteral("Export a color-coded, bin-sorted, Track-1 Best-Take sequence directly into "
                                              "DaVinci Resolve, Final Cut Pro, or Adobe Premiere Pro."),
                               systemFont(14, QFont::DemiBold), Qt::white, card);
    summary->setWordWrap(true);
    text->addWidget(summary);
    row->addLayout(text, 1);
    roughCut_ = borderedButton(QStringLiteral("Automatic Rough Cut…"), ControlSize::regular, card);
    roughCut_->setObjectName("roughCutButton");
    // A click does nothing without a factory or while roughCutSheet_ is still set, so only one
    // sheet is opened at a time.
    connect(roughCut_, &QPushButton::clicked, this, [this] {
        if (!roughCutFactory_ || roughCutSheet_) return;
        roughCutSheet_ = presentSheet(this, model_, roughCutFactory_, {});
    });
    row->addWidget(roughCut_);
    pdf_ = borderedButton(QStringLiteral("Export PDF DIT Report"), ControlSize::regular, card, "doc.richtext");
    pdf_->setObjectName("pdfReportButton");
    connect(pdf_, &QPushButton::clicked, this, [this] { model_.generatePDFReport(); });
    row->addWidget(pdf_);
    return card;
}

QWidget* NLEExportView::makeTargetAndOptions(QWidget* parent) {
    auto* panel = new PanelFrame(PanelFrame::panel(), parent);
    panel->setObjectName("targetAndOptionsPanel");
    auto* column = panel->column(14);
    column->addWidget(sectionHeading(QStringLiteral("TARGET EDITING APPLICATION"), panel));
    auto* targets = new QVBoxLayout;
    targets->setSpacing(8);
    // Rows are appended in EnumCases order; refreshTargets() relies on row i matching case i of
    // that list.
    for (const NLETarget target : EnumCases<NLETarget>::all) {
        // Choosing the target that is already set leaves the model untouched.
        auto* row = new TargetRow(target, [this](NLETarget chosen) {
            if (model_.nleTarget() != chosen) model_.setNleTarget(chosen);
        }, panel);
        targetRows_.push_back(row);
        targets->addWidget(row);
    }
    column->addLayout(targets);
    column->addWidget(divider(panel));
    column->addWidget(sectionHeading(QStringLiteral("TIMELINE & BIN OPTIONS"), panel));

    auto* options = new QVBoxLayout;
    options->setSpacing(8);
    auto* format = new QHBoxLayout;
    // Each number field is a fixed-width line edit; the object name given here identifies it.
    const auto field = [panel](const char* placeholder, const char* name) {
        auto* edit = new QLineEdit(panel);
        edit->setObjectName(name);
        edit->setPlaceholderText(QString::fromUtf8(placeholder));
        edit->setFont(systemFont(12));
        edit->setFixedWidth(72);
        return edit;
    };
    width_ = field("Width", "widthField");
    height_ = field("Height", "heightField");
    rate_ = field("FPS", "fpsField");
    // Return and leaving the field both commit; text that is no number goes back to the option.
    connect(width_, &QLineEdit::editingFinished, this, [this] { commitWhole(width_, &NLEExportOptions::sequenceWidth); });
    connect(height_, &QLineEdit::editingFinished, this, [this] { commitWhole(height_, &NLEExportOptions::sequenceHeight); });
    connect(rate_, &QLineEdit::editingFinished, this, [this] { commitRate(); });
    format->addWidget(width_);
    format->addWidget(plainLabel(QStringLiteral("\u00D7"), systemFont(12), Qt::white, panel));
    format->addWidget(height_);
    format->addWidget(rate_);
    format->addWidget(plainLabel(QStringLiteral("fps"), systemFont(12), Qt::white, panel));
    format->addStretch(1);
    options->addLayout(format);

    auto* match = borderedButton(QStringLiteral("Match Timeline to Source"), ControlSize::regular, panel);
    match->setObjectName("matchSourceButton");
    // The menu is refilled each time it is about to open, so it lists the session's clips as they
    // are at that moment.
    sourceMenu_ = new QMenu(match);
    sourceMenu_->setObjectName("sourceMenu");
    connect(sourceMenu_, &QMenu::aboutToShow, this, [this] { fillSourceMenu(); });
    match->setMenu(sourceMenu_);
    options->addWidget(match, 0, Qt::AlignLeft);

    trim_ = checkBox("Trim all clips to automatic Clean In / Out points", "trimToggle", panel);
    connect(trim_, &QCheckBox::clicked, this, [this](bool on) { setOptions([on](NLEExportOptions& o) { o.trimToCleanInOut = on; }); });
    options->addWidget(trim_);
    // The stepper's range of 0 to 10000 matches the clamp refreshOptions applies to the handle
    // count.
    handles_ = stepper("handlesStepper", 0, 10000, QStringLiteral("Handles: "), QStringLiteral(" source frames on each end"), panel);
    // valueChanged fires on every step; setOptions drops any change that leaves the options equal
    // to the model's.
    connect(handles_, &QSpinBox::valueChanged, this, [this](int value) {
        setOptions([value](NLEExportOptions& o) { o.handleFrames = value; });
    });
    options->addWidget(handles_, 0, Qt::AlignLeft);
    stack_ = checkBox("Place Best Takes on Track 1 + stack Alternates on V2+", "stackToggle", panel);
    connect(stack_, &QCheckBox::clicked, this,
            [this](bool on) { setOptions([on](NLEExportOptions& o) { o.stackAlternatesOnUpperTracks = on; }); });
    options->addWidget(stack_);
    markers_ = checkBox("Add Crew Comment & Score Markers on Timeline", "markersToggle", panel);
    connect(markers_, &QCheckBox::clicked, this,
            [this](bool on) { setOptions([on](NLEExportOptions& o) { o.includeCrewCommentMarkers = on; }); });
    options->addWidget(markers_);
    garbage_ = checkBox("Include Garbage clips in separate 99_Garbage bin", "garbageToggle", panel);
    connect(garbage_, &QCheckBox::clicked, this,
            [this](bool on) { setOptions([on](NLEExportOptions& o) { o.includeGarbageInRejectBin = on; }); });
    options->addWidget(garbage_);
    column->addLayout(options);
    column->addWidget(divider(panel));

    exportOpen_ = prominentButton({}, qColor(Theme::accentEmerald), ControlSize::large, panel, "arrow.up.forward.app.fill");
    exportOpen_->setObjectName("exportOpenButton");
    connect(exportOpen_, &QPushButton::clicked, this, [this] { model_.exportToNLE(true); });
    column->addWidget(exportOpen_);
    auto* save = borderedButton(QStringLiteral("Save Project XML to Folder…"), ControlSize::regular, panel, "folder.badge.plus");
    save->setObjectName("exportSaveButton");
    connect(save, &QPushButton::clicked, this, [this] { model_.exportToNLE(false); });
    column->addWidget(save);
    column->setSpacing(14);
    return panel;
}

QWidget* NLEExportView::makeBanner(QWidget* parent) {
    // The banner fill and stroke are the emerald accent at 0.14 and 0.5 alpha, so the banner is
    // tinted rather than solid.
    banner_ = new PanelFrame({qColor(Theme::accentEmerald, 0.14), qColor(Theme::accentEmerald, 0.5), 12, 14}, parent);
    banner_->setObjectName("exportResultBanner");
    auto* row = banner_->row(12);
    row->addWidget(symbolLabel("checkmark.seal.fill", qColor(Theme::accentEmerald), 22, banner_));
    auto* text = new QVBoxLayout;
    text->setSpacing(2);
    bannerTitle_ = plainLabel({}, systemFont(13, QFont::Bold), Qt::white, banner_);
    bannerTitle_->setObjectName("bannerTitle");
    // A narrow window wraps the title rather than pushing the buttons beside it off the panel.
    bannerTitle_->setWordWrap(true);
    text->addWidget(bannerTitle_);
    bannerPaths_ = plainLabel({}, monospacedFont(11), qColor(Theme::subtleText), banner_);
    bannerPaths_->setObjectName("bannerPaths");
    bannerPaths_->setWordWrap(true);
    // At most two lines of paths.
    bannerPaths_->setMaximumHeight(QFontMetrics(bannerPaths_->font()).lineSpacing() * 2 + 2);
    // An Ignored horizontal policy stops a long path from widening the banner; the text wraps
    // within whatever width the row gives it.
    bannerPaths_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    text->addWidget(bannerPaths_);
    row->addLayout(text, 1);
    reveal_ = borderedButton(QStringLiteral("Show in File Manager"), ControlSize::regular, banner_);
    reveal_->setObjectName("revealButton");
    connect(reveal_, &QPushButton::clicked, this, [this] { model_.revealLastExport(); });
    row->addWidget(reveal_);
    openInEditor_ = prominentButton(QStringLiteral("Open in Editor"), qColor(Theme::accentEmerald), ControlSize::regular, banner_);
    openInEditor_->setObjectName("openInEditorButton");
    connect(openInEditor_, &QPushButton::clicked, this, [this] { model_.openLastExportInEditor(); });
    row->addWidget(openInEditor_);
    return banner_;
}

// A clip counts as pending only when analysisPending holds true, and a missing value counts as not
// pending. For example, with three clips of which one is pending, the empty block and the panels
// are hidden and the analyze button shows. The early return skips the inner refreshes while the
// panels are hidden.
void NLEExportView::refresh() {
    const auto& clips = model_.session().clips;
    const bool pending = std::any_of(clips.begin(), clips.end(), [](const VideoClip& c) { return c.analysisPending.value_or(false); });
    // The rough-cut button needs a factory, at least one clip and a desk that is not busy.
    roughCut_->setEnabled(roughCutFactory_ && !clips.empty() && !model_.deskBusy());
    pdf_->setEnabled(!clips.empty());
    emptyBlock_->setVisible(clips.empty());
    analyzePending_->setVisible(!clips.empty() && pending);
    analyzePending_->setEnabled(!model_.isRunningPipeline() && !model_.backgroundOperation());
    const bool panels = !clips.empty() && !pending;
    panels_->setVisible(panels);
    if (!panels) return;
    refreshTargets();
    refreshOptions();
    blueprint_->refresh();
    refreshBanner();
}

void NLEExportView::refreshTargets() {
    // Index i pairs each row with the same enum case it was built from in makeTargetAndOptions.
    for (std::size_t i = 0; i < targetRows_.size(); ++i)
        static_cast<TargetRow*>(targetRows_[i])->setSelected(EnumCases<NLETarget>::all[i] == model_.nleTarget());
    // A target whose editor does not run on this system is opened by whatever application is installed.
    const NLETarget target = model_.nleTarget();
    // If the target's editor runs on this system, the button names it, such as "Generate & Open in
    // " plus the target's raw value; otherwise it reads "Generate & Open in Editor".
    const QString label = actionText("Generate & Open in " +
                                     (NLEProjectExporter::editorRunsHere(target) ? std::string(rawValue(target)) : "Editor"));
    if (exportOpen_->text() != label) exportOpen_->setText(label);
}

void NLEExportView::refreshOptions() {
    const NLEExportOptions& o = model_.nleOptions();
    // A default QLocale uses the application's current default locale, so the fields follow the
    // same formatting as the parsers in the commit methods.
    const QLocale locale;
    // A field being typed in keeps its text until it is committed.
    const auto show = [](QLineEdit* field, const QString& text) {
        if (field->hasFocus() && field->isModified()) return;
        if (field->text() == text) return;
        QSignalBlocker block(field);
        field->setText(text);
    };
    show(width_, nleFields::wholeText(o.sequenceWidth, locale));
    show(height_, nleFields::wholeText(o.sequenceHeight, locale));
    show(rate_, nleFields::rateText(o.sequenceFPS, locale));
    // Check states are set with signals blocked; clicked would not fire here anyway, and the
    // blocker also keeps toggled from firing.
    for (auto [box, on] : {std::pair{trim_, o.trimToCleanInOut}, std::pair{stack_, o.stackAlternatesOnUpperTracks},
                           std::pair{markers_, o.includeCrewCommentMarkers}, std::pair{garbage_, o.includeGarbageInRejectBin}}) {
        QSignalBlocker block(box);
        box->setChecked(on);
    }
    {
        QSignalBlocker block(handles_);
        // The 64-bit handle count is clamped into the spin box range, so a stored 20000 shows as
        // 10000. Because valueChanged is blocked, the stored value itself is not changed.
        handles_->setValue(static_cast<int>(std::clamp<std::int64_t>(o.handleFrames, 0, 10000)));
    }
    // Handles are editable only while trimming to clean in and out points is on.
    handles_->setEnabled(o.trimToCleanInOut);
}

// No result hides the banner. Each written URL shows its path, or its text when there is no path,
// and the reveal and open buttons show only when at least one file was written.
void NLEExportView::refreshBanner() {
    const auto& result = model_.lastExportResult();
    banner_->setVisible(result != nullptr);
    if (!result) return;
    bannerTitle_->setText(QStringLiteral("NLE Project Files Written (%1 Track-1 cuts \u00B7 %2 stacked alternates)")
                              .arg(result->sequenceClipCount)
                              .arg(result->stackedAlternateCount));
    QStringList paths;
    for (const Url& url : result->writtenURLs) paths << qText(url.path().value_or(url.text));
    bannerPaths_->setText(paths.join(QStringLiteral("  |  ")));
    const bool files = !result->writtenURLs.empty();
    reveal_->setVisible(files);
    openInEditor_->setVisible(files);
}

// Clips still pending analysis are left out. The lambda captures width, height and rate by value,
// so a choice made later does not depend on the session's clip list still holding the same clips.
void NLEExportView::fillSourceMenu() {
    sourceMenu_->clear();
    const QLocale locale;
    for (const VideoClip& clip : model_.session().clips) {
        if (clip.analysisPending.value_or(false)) continue;
        QAction* item = sourceMenu_->addAction(nleFields::sourceItemText(clip, locale));
        const auto width = static_cast<std::int64_t>(clip.width);
        const auto height = static_cast<std::int64_t>(clip.height);
        const double fps = clip.fps;
        connect(item, &QAction::triggered, this, [this, width, height, fps] {
            setOptions([&](NLEExportOptions& o) {
                o.sequenceWidth = width;
                o.sequenceHeight = height;
                o.sequenceFPS = fps;
            });
        });
    }
}

// The member pointer picks which whole-number option this field edits. Valid text is written
// through setOptions; anything else changes nothing. Clearing the modified flag lets
// refreshOptions() overwrite the field again. For example, "1,920" is rejected, and the field then
// shows the option's current value, such as "1920".
void NLEExportView::commitWhole(QLineEdit* field, std::int64_t NLEExportOptions::*member) {
    if (const auto value = nleFields::acceptedWhole(field->text(), QLocale()))
        setOptions([&](NLEExportOptions& o) { o.*member = *value; });
    field->setModified(false);
    refreshOptions();
    // The text goes back to the option's value when it did not change it.
    const QString shown = nleFields::wholeText(model_.nleOptions().*member, QLocale());
    if (field->text() != shown) {
        QSignalBlocker block(field);
        field->setText(shown);
    }
}

// Works like commitWhole for the frame rate. For example, "abc" is rejected and the field goes
// back to the stored rate in its shortest form.
void NLEExportView::commitRate() {
    if (const auto rate = nleFields::acceptedRate(rate_->text(), QLocale()))
        setOptions([&](NLEExportOptions& o) { o.sequenceFPS = *rate; });
    rate_->setModified(false);
    const QString shown = nleFields::rateText(model_.nleOptions().sequenceFPS, QLocale());
    if (rate_->text() != shown) {
        QSignalBlocker block(rate_);
        rate_->setText(shown);
    }
}

// The change is applied to a copy of the model's options, and setNleOptions is called only when
// the copy differs, so a repeated value such as an unchanged stepper step does not write to the
// model.
void NLEExportView::setOptions(const std::function<void(NLEExportOptions&)>& change) {
    NLEExportOptions options = model_.nleOptions();
    change(options);
    if (options == model_.nleOptions()) return;
    model_.setNleOptions(options);
}

}  // namespace orvane::ui
