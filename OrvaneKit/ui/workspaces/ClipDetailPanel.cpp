/*
 * Builds the clip inspector once and refills it from the model's selected clip on each refresh.
 * The constructor sets up a stacked widget with two pages: a centred prompt, and a scrolling
 * column holding the preview, trim panel, remarks, metric boxes, transcript and metadata rows.
 * Refresh picks the page and rewrites whatever depends on the clip. The metric and metadata labels
 * are made once and only their text and colour change, while the pills, remarks and flag chips are
 * deleted and rebuilt each time.
 */
#include "ui/workspaces/ClipDetailPanel.h"

#include "ui/Controls.h"
#include "ui/ElidedLabel.h"
#include "ui/PanelFrame.h"
#include "ui/PreviewPlayer.h"
#include "ui/QtTheme.h"
#include "ui/SymbolIcons.h"
#include "ui/cull/CullWidgets.h"
#include "ui/workspaces/CullRules.h"
#include "ui/workspaces/TrimPanel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace orvane::ui {

using namespace app::OrvaneTheme;
using cull::plainLabel;

namespace {

// The pill text is bold 10-pt monospaced in `colour`, on black at alpha 191 of 255, so it stays
// legible over the preview picture.
QWidget* badgePill(const std::string& text, const QColor& colour, QWidget* parent) {
    return new cull::Pill(qText(text), monospacedFont(10, QFont::Bold), colour, QColor(0, 0, 0, 191), colour, 8, 3, parent);
}

// Section titles for the transcript and metadata boxes: bold 10-pt monospaced text in the
// subtle-text colour.
QLabel* heading(const char* text, QWidget* parent) {
    return plainLabel(text, monospacedFont(10, QFont::Bold), qColor(subtleText), parent);
}

}  // namespace

ClipDetailPanel::ClipDetailPanel(app::OrvaneViewModel& model, player::Player* player,
                             std::function<void(const VideoClip&)> playCleanRange, QWidget* parent)
    : QWidget(parent), model_(model) {
    setObjectName("clipInspector");
    setMinimumWidth(520);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    stack_ = new QStackedWidget(this);
    outer->addWidget(stack_);

    prompt_ = plainLabel("Select a clip to inspect", systemFont(13), secondaryColour(), stack_);
    prompt_->setObjectName("inspectorPrompt");
    prompt_->setAlignment(Qt::AlignCenter);
    stack_->addWidget(prompt_);

    scroll_ = new QScrollArea(stack_);
    // The content follows the viewport's width and there is no horizontal bar, so wide text wraps
    // or elides instead of scrolling sideways.
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    content_ = filled(new QWidget, qColor(surfaceBg));
    content_->setObjectName("inspectorContent");
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(14);

    // 1. Preview with its pills over the top-left corner.
    const cull::FramedPreview framed = cull::framedPreview(player, 310, content_);
    PanelFrame* previewFrame = framed.frame;
    preview_ = framed.preview;
    // The pill strip is a child of the preview frame, not of the column layout, so it floats at
    // (10, 10) over the picture; that is why refresh sizes and raises it by hand.
    pills_ = new QWidget(previewFrame);
    pills_->setObjectName("previewPills");
    auto* pillRow = new QHBoxLayout(pills_);
    pillRow->setContentsMargins(0, 0, 0, 0);
    pillRow->setSpacing(6);
    pills_->move(10, 10);
    column->addWidget(previewFrame);

    // 2. Trim panel.
    trim_ = new TrimPanel(model_, std::move(playCleanRange), content_);
    column->addWidget(trim_);

    // 3. Crew remarks and flags, rebuilt per clip.
    remarks_ = new QWidget(content_);
    remarks_->setObjectName("crewAndFlags");
    auto* remarksColumn = new QVBoxLayout(remarks_);
    remarksColumn->setContentsMargins(0, 0, 0, 0);
    remarksColumn->setSpacing(8);
    column->addWidget(remarks_);

    // 4. Metrics.
    auto* metricsRow = new QHBoxLayout;
    metricsRow->setSpacing(10);
    // Five equal boxes (stretch 1 each), one per slot of the five-label arrays; titles and values
    // stay empty until refresh fills them.
    for (std::size_t i = 0; i < metricValues_.size(); ++i) {
        auto* box = new PanelFrame({qColor(panelBg), std::nullopt, 8, 0}, content_);
        box->setObjectName("metricBox");
        auto* boxColumn = new QVBoxLayout(box);
        boxColumn->setContentsMargins(10, 10, 10, 10);
        boxColumn->setSpacing(3);
        metricTitles_[i] = plainLabel("", systemFont(10), qColor(subtleText), box);
        metricValues_[i] = plainLabel("", monospacedFont(14, QFont::Bold), Qt::white, box);
        metricValues_[i]->setObjectName("metricValue");
        boxColumn->addWidget(metricTitles_[i]);
        boxColumn->addWidget(metricValues_[i]);
        metricsRow->addWidget(box, 1);
    }
    column->addLayout(metricsRow);

    // 5. Transcript.
    transcript_ = new QWidget(content_);
    transcript_->setObjectName("inspectorTranscript");
    auto* transcriptColumn = new QVBoxLayout(transcript_);
    transcriptColumn->setContentsMargins(0, 0, 0, 0);
    transcriptColumn->setSpacing(6);
    transcriptColumn->addWidget(heading("ON-DEVICE TRANSCRIPT & DELIVERY", transcript_));
    auto* transcriptBox = new PanelFrame({qColor(elevatedBg), std::nullopt, 8, 0}, transcript_);
    auto* transcriptBoxLayout = new QVBoxLayout(transcriptBox);
    transcriptBoxLayout->setContentsMargins(10, 10, 10, 10);
    transcriptText_ = plainLabel("", systemFont(13), Qt::white, transcriptBox);
    transcriptText_->setWordWrap(true);
    transcriptText_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    transcriptBoxLayout->addWidget(transcriptText_);
    transcriptColumn->addWidget(transcriptBox);
    column->addWidget(transcript_);

    // 6. Metadata.
    metadata_ = new PanelFrame({qColor(panelBg), std::nullopt, 10, 0}, content_);
    metadata_->setObjectName("inspectorMetadata");
    auto* metaColumn = new QVBoxLayout(metadata_);
    metaColumn->setContentsMargins(12, 12, 12, 12);
    metaColumn->setSpacing(5);
    metaColumn->addWidget(heading("DIT METADATA & CHECKSUMS", metadata_));
    // These five labels pair by index with the five metadata value labels and with the rows
    // refresh reads from cull::metadataRows, so all three must keep the same order and length.
    const char* labels[] = {"File", "Camera / Codec", "Timecode", "xxHash64", "Verification"};
    for (std::size_t i = 0; i < metaValues_.size(); ++i) {
        auto* row = new QHBoxLayout;
        auto* label = plainLabel(labels[i], systemFont(11), qColor(subtleText), metadata_);
        label->setFixedWidth(110);
        // A long name keeps its start and its end; the other values their start.
        auto* value = new ElidedLabel({}, monospacedFont(11), Qt::white, metadata_);
        // Row 0 is the file name, the only value elided in the middle.
        if (i == 0) value->setElideMode(Qt::ElideMiddle);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        metaValues_[i] = value;
        row->addWidget(label);
        row->addWidget(metaValues_[i], 1);
        metaColumn->addLayout(row);
    }
    column->addWidget(metadata_);
    column->addStretch(1);

    scroll_->setWidget(content_);
    stack_->addWidget(scroll_);
    // Fills the panel for whatever is already selected, so the first page shown matches the model.
    refresh();
}

ClipDetailPanel::~ClipDetailPanel() = default;

void ClipDetailPanel::refresh() {
    // The selection is read afresh on each call; the panel keeps no clip of its own between
    // refreshes.
    const std::optional<VideoClip> clip = model_.selectedClip();
    if (!clip) {
        // Any trim drag in progress is ended before the prompt page hides the trim panel.
        trim_->endDrag();
        stack_->setCurrentWidget(prompt_);
        return;
    }
    stack_->setCurrentWidget(scroll_);

    // Order of the rebuilt pills: the bin always, then the best-take pill, then the score pill
    // when the clip has a take score.
    cull::clearLayout(pills_);
    pills_->layout()->addWidget(badgePill(std::string(rawValue(clip->bin)), qColor(color(clip->bin)), pills_));
    if (clip->isBestTake()) pills_->layout()->addWidget(badgePill("TRACK 1 · BEST TAKE", qColor(accentEmerald), pills_));
    if (clip->takeScore) pills_->layout()->addWidget(badgePill(cull::scorePill(*clip->takeScore), qColor(accentCyan), pills_));
    // The strip has no managing layout in its parent, so it must be resized to fit its new pills
    // and raised back above the preview.
    pills_->adjustSize();
    pills_->raise();

    trim_->show(*clip);

    cull::clearLayout(remarks_);
    for (const CrewComment& comment : clip->audio.crewComments) {
        // Icon colour follows the sentiment (positive is emerald, anything else rose), while the
        // points colour follows the delta's sign (zero and above emerald). A positive remark
        // carrying a negative delta therefore shows both colours.
        const QColor tone = qColor(comment.sentiment == CrewReactionSentiment::positive ? accentEmerald : accentRose);
        auto* row = cull::crewRow(tone, "mic.badge.plus", cull::inspectorCrewText(comment), cull::signedPoints(comment.scoreDelta),
                                  qColor(comment.scoreDelta >= 0 ? accentEmerald : accentRose), 10, remarks_);
        row->setObjectName("crewRemark");
        remarks_->layout()->addWidget(row);
    }
    if (!clip->flags.empty()) {
        auto* chips = new QWidget(remarks_);
        chips->setObjectName("flagChips");
        auto* chipRow = new QHBoxLayout(chips);
        chipRow->setContentsMargins(0, 0, 0, 0);
        chipRow->setSpacing(6);
        for (const QualityFlag flag : clip->flags) {
            const QColor tone = qColor(color(flag));
            QColor fill = tone;
            // Each chip has its flag's colour at full strength for the text and at 20% opacity for
            // the fill.
            fill.setAlphaF(0.2);
            chipRow->addWidget(new cull::Pill(qText(std::string(rawValue(flag))), systemFont(11, QFont::Bold), tone, fill,
                                              std::nullopt, 9, 4, chips));
        }
        chipRow->addStretch(1);
        remarks_->layout()->addWidget(chips);
    }
    remarks_->setVisible(!clip->audio.crewComments.empty() || !clip->flags.empty());

    const auto metrics = cull::metrics(*clip);
    // The loop runs to the length of cull::metrics but writes into five-label arrays, so that list
    // must hold no more than five entries.
    for (std::size_t i = 0; i < metrics.size(); ++i) {
        metricTitles_[i]->setText(qText(metrics[i].title));
        metricValues_[i]->setText(qText(metrics[i].value));
        QPalette palette = metricValues_[i]->palette();
        // The value's colour is set per clip through its palette, because each metric chooses its
        // own colour.
        palette.setColor(QPalette::WindowText, qColor(metrics[i].colour));
        metricValues_[i]->setPalette(palette);
    }

    // The text is set even when it is empty; only the visibility hides it.
    transcript_->setVisible(!clip->audio.transcript.empty());
    transcriptText_->setText(qText(clip->audio.transcript));

    const auto rows = cull::metadataRows(*clip);
    // This loop always reads five rows, so cull::metadataRows must return at least five, in the
    // label order File, Camera / Codec, Timecode, xxHash64, Verification.
    for (std::size_t i = 0; i < metaValues_.size(); ++i) metaValues_[i]->setText(qText(rows[i].second));
}

}  // namespace orvane::ui
