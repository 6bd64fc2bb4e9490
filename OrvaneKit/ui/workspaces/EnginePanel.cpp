/*
 * Builds the analysis-engine panel: a column of option checkboxes, a transcript-language row,
 * three descriptive bullets, and the stop, start and in-place buttons. Every user action is
 * written to the view model at once. refresh() then reads every value back from the model and
 * touches only the widgets whose state differs, so it can run repeatedly without resetting the
 * combo box. The constructor calls refresh() once at its end. The panel registers no model
 * observer of its own, so later updates come only from outside calls to refresh().
 */
#include "ui/workspaces/EnginePanel.h"

#include "platform/core/LocaleNames.h"
#include "ui/Controls.h"
#include "ui/Labels.h"
#include "ui/QtTheme.h"
#include "ui/workspaces/OffloadContent.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace orvane::ui {
namespace Theme = app::OrvaneTheme;
using Model = app::OrvaneViewModel;

namespace {

// Binds one checkbox to one boolean model option through plain function pointers, so the table
// below can stay a constant array that both the constructor and refresh() walk by index.
struct Toggle {
    const char* label;
    const char* name;
    bool (*read)(const Model&);
    void (*write)(Model&, bool);
};

// The order here fixes the order on screen and the slot in toggles_; this array of six must stay
// the same length as the six-slot toggles_ array declared in the header.
const std::array<Toggle, 6> toggles{{
    {"ASC MHL + xxHash64 Proof of Copy", "writeASCMHLToggle", [](const Model& m) { return m.writeASCMHL(); },
     [](Model& m, bool v) { m.setWriteASCMHL(v); }},
    {"Uncached Read-Back Verification", "verifyReadBackToggle", [](const Model& m) { return m.verifyReadBack(); },
     [](Model& m, bool v) { m.setVerifyReadBack(v); }},
    {"Keep this computer awake during offload and verification", "keepAwakeToggle",
     [](const Model& m) { return m.keepAwake(); }, [](Model& m, bool v) { m.setKeepAwake(v); }},
    {"Prepare offline previews and shot search after analysis", "autoPrepareToggle",
     [](const Model& m) { return m.autoPrepare(); }, [](Model& m, bool v) { m.setAutoPrepare(v); }},
    {"Analyze clips during copy", "analyzeDuringCopyToggle", [](const Model& m) { return m.analyzeDuringCopy(); },
     [](Model& m, bool v) { m.setAnalyzeDuringCopy(v); }},
    {"On-Device Speech & Crew Cue Detection", "speechToggle", [](const Model& m) { return m.enableOnDeviceSpeech(); },
     [](Model& m, bool v) { m.setEnableOnDeviceSpeech(v); }},
}};

// Builds one description row: a fixed-width, top-aligned icon cell beside a bold title over a
// wrapping detail line. The text layout takes stretch 1, so the detail wraps instead of widening
// the panel. The 16-pixel icon cell keeps every title on the same left edge, whatever the icon's
// own width.
QWidget* bullet(std::string_view icon, const QColor& colour, const char* title, const char* detail, QWidget* parent) {
    auto* holder = new QWidget(parent);
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->setAlignment(Qt::AlignTop);
    auto* symbol = symbolLabel(icon, colour, 14, holder);
    symbol->setFixedWidth(16);
    symbol->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    row->addWidget(symbol, 0, Qt::AlignTop);
    auto* text = new QVBoxLayout;
    text->setSpacing(1);
    text->addWidget(plainLabel(QString::fromUtf8(title), systemFont(11, QFont::Bold), Qt::white, holder));
    // 10.5 points, rounded up to whole pixels.
    auto* line = plainLabel(QString::fromUtf8(detail), systemFont(11), qColor(Theme::subtleText), holder);
    line->setWordWrap(true);
    text->addWidget(line);
    row->addLayout(text, 1);
    return holder;
}

}  // namespace

EnginePanel::EnginePanel(Model& model, QWidget* parent) : PanelFrame(PanelFrame::panel(), parent), model_(model) {
    setObjectName("enginePanel");
    auto* column = this->column(12);
    column->addWidget(titledSymbol("cpu.fill", QStringLiteral("2. In-RAM Analysis Engine"), systemFont(13, QFont::Bold),
                                   qColor(Theme::accentCyan), this));

    options_ = new QWidget(this);
    options_->setObjectName("engineOptions");
    auto* options = new QVBoxLayout(options_);
    options->setContentsMargins(0, 0, 0, 0);
    options->setSpacing(8);
    for (std::size_t i = 0; i < toggles.size(); ++i) {
        auto* box = checkBox(toggles[i].label, toggles[i].name, options_);
        const auto write = toggles[i].write;
        // Only the write function pointer is captured, not the loop index. QCheckBox::clicked
        // fires on user clicks but not on setChecked, so refresh() updating the box never writes
        // back to the model.
        connect(box, &QCheckBox::clicked, this, [this, write](bool on) { write(model_, on); });
        toggles_[i] = box;
        options->addWidget(box);
    }
    languageRow_ = new QWidget(options_);
    auto* language = new QHBoxLayout(languageRow_);
    language->setContentsMargins(0, 0, 0, 0);
    language->setSpacing(8);
    auto* title = plainLabel(QStringLiteral("Transcript language"), systemFont(12), Qt::white, languageRow_);
    title->setObjectName("languageTitle");
    language_ = new QComboBox(languageRow_);
    language_->setObjectName("languagePicker");
    language_->setFont(systemFont(12));
    // activated is emitted only for user choices, not for setCurrentIndex in refresh(). The item
    // data holds the locale id, not the display name, so the id is what reaches the model; a
    // negative index is ignored.
    connect(language_, &QComboBox::activated, this, [this](int index) {
        if (index >= 0) model_.setTranscriptLocale(language_->itemData(index).toString().toStdString());
    });
    unavailable_ = plainLabel(QStringLiteral("On-device transcription is unavailable on this computer."), systemFont(12),
                              Qt::white, languageRow_);
    unavailable_->setObjectName("speechUnavailable");
    language->addWidget(title);
    language->addWidget(language_, 1);
    language->addWidget(unavailable_);
    options->addWidget(languageRow_);
    column->addWidget(options_);

    column->addWidget(divider(this));
    auto* bullets = new QVBoxLayout;
    bullets->setSpacing(6);
    bullets->addWidget(bullet("eye.fill", qColor(Theme::accentCyan), "Visual Culling",
                              "Sharpness, exposure, shake, pocket shots & Clean In/Out", this));
    bullets->addWidget(bullet("waveform", qColor(Theme::accentEmerald), "Best-Take Ranker",
                              "Vocal confidence, stumbles, eye-line, facial energy & crew praise", this));
    bullets->addWidget(bullet("folder.fill.badge.gearshape", qColor(Theme::accentViolet), "Auto-Bin Sorting",
                              "Interviews, Close-Up, Wide, Drone, Golden Hour & Garbage", this));
    column->addLayout(bullets);
    column->addWidget(divider(this));

    stop_ = prominentButton(QStringLiteral("Stop Active Offload"), qColor(Theme::accentRose), ControlSize::large, this,
                            "stop.circle.fill");
    stop_->setObjectName("stopButton");
    connect(stop_, &QPushButton::clicked, this, [this] { model_.cancelPipeline(); });
    // The text is left empty here because refresh() fills it from the analyze-during-copy option.
    main_ = prominentButton({}, qColor(Theme::accentEmerald), ControlSize::large, this, "bolt.horizontal.circle.fill");
    main_->setObjectName("mainButton");
    connect(main_, &QPushButton::clicked, this, [this] { model_.startOffloadAndAnalyze(); });
    inPlace_ = borderedButton(QStringLiteral("Analyze Folder In-Place (No Copy)"), ControlSize::regular, this,
                              "wand.and.stars");
    inPlace_->setObjectName("inPlaceButton");
    connect(inPlace_, &QPushButton::clicked, this, [this] { model_.analyzeFirstCardInPlace(); });
    for (QPushButton* button : {stop_, main_, inPlace_}) {
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        column->addWidget(button);
    }
    refresh();
}

void EnginePanel::refresh() {
    // The enabled state of the options block and of the stop, main and in-place buttons all comes
    // from this one result.
    const auto controls = offload::controls(model_, {});
    options_->setEnabled(controls.options);
    for (std::size_t i = 0; i < toggles.size(); ++i) {
        const bool on = toggles[i].read(model_);
        // A box already showing the model's value is skipped. Otherwise the blocker keeps the
        // programmatic change from emitting the box's signals.
        if (toggles_[i]->isChecked() == on) continue;
        QSignalBlocker block(toggles_[i]);
        toggles_[i]->setChecked(on);
    }
    const auto& locales = model_.speechLocales();
    // The whole language row follows the speech toggle. Inside it, an empty locale list hides the
    // title and the picker and shows the unavailable message instead, so only one of the two is
    // visible at a time.
    languageRow_->setVisible(model_.enableOnDeviceSpeech());
    language_->parentWidget()->findChild<QLabel*>("languageTitle")->setVisible(!locales.empty());
    language_->setVisible(!locales.empty());
    unavailable_->setVisible(locales.empty());
    {
        QSignalBlocker block(language_);
        // The items are rebuilt only when shownLocales_ reports a list different from the last one
        // shown, so an ordinary refresh leaves the picker's items as they are.
        if (shownLocales_.changed(locales)) {
            language_->clear();
            for (const std::string& id : locales) language_->addItem(qText(localeDisplayName(id)), qText(id));
        }
        // findData returns -1 when the model's locale is not among the items, for example when the
        // list is empty, and setCurrentIndex(-1) then clears the selection. The comparison avoids
        // re-setting an index already shown.
        const int at = language_->findData(qText(model_.transcriptLocale()));
        if (language_->currentIndex() != at) language_->setCurrentIndex(at);
    }

    // While a run is in progress, the stop button takes the place of the start and in-place
    // buttons; when none is running, the reverse.
    const bool running = model_.isRunningPipeline();
    stop_->setVisible(running);
    stop_->setEnabled(controls.stop);
    // Pressed: it says so until the run has wound down, with what the run waits for.
    const auto stopping = offload::stoppingText(model_);
    const QString stopLabel = stopping ? QString::fromUtf8("Stopping…") : QStringLiteral("Stop Active Offload");
    if (stop_->text() != stopLabel) stop_->setText(stopLabel);
    // A running demo shows the stop button with a tooltip that it cannot be stopped, but the
    // button's enabled state still comes only from controls.stop. The stopping text outranks this
    // tooltip.
    const bool unstoppable = running && model_.runKind() == app::RunKind::demo;
    stop_->setToolTip(stopping      ? qText(*stopping)
                      : unstoppable ? QStringLiteral("The demo shoot cannot be stopped.")
                                    : QString());
    main_->setVisible(!running);
    inPlace_->setVisible(!running);
    // The main button's label follows the analyze-during-copy option and is set only when it
    // differs from the current text.
    const QString label = qText(offload::mainButtonText(model_.analyzeDuringCopy()));
    if (main_->text() != label) main_->setText(label);
    main_->setEnabled(controls.main);
    inPlace_->setEnabled(controls.inPlace);
}

}  // namespace orvane::ui
