/*
 * Shows the running pipeline's stage, speed, progress bar, active file and counts. The constructor
 * builds the widgets once and calls refresh, which rereads everything from the view model each
 * time. The offload helpers decide the tone, the texts and the progress fraction. paint recolours
 * the stage, bolt, frame stroke and bar chunk only when that tone changes. The bar and file row
 * show only while telemetry exists.
 */
#include "ui/workspaces/TelemetryPanel.h"

#include "ui/ElidedLabel.h"
#include "ui/Labels.h"
#include "ui/QtTheme.h"
#include "ui/workspaces/OffloadContent.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include <cmath>

namespace orvane::ui {
namespace Theme = app::OrvaneTheme;

TelemetryPanel::TelemetryPanel(app::OrvaneViewModel& model, QWidget* parent)
    : PanelFrame({qColor(Theme::panelBg), qColor(Theme::accentEmerald, 0.4), 12, 16}, parent), model_(model) {
    setObjectName("telemetryPanel");
    auto* column = this->column(10);
    auto* header = new QHBoxLayout;
    header->setSpacing(6);
    const QFont stageFont = monospacedFont(13, QFont::Bold);
    // The bolt is sized 2 px above the stage font.
    bolt_ = symbolLabel("bolt.fill", qColor(Theme::accentEmerald), stageFont.pixelSize() + 2, this);
    bolt_->setObjectName("titleSymbol");
    header->addWidget(bolt_);
    // The stage may name a card, and a failure's sentence a path: it gives way to the speed.
    stage_ = new ElidedLabel({}, stageFont, qColor(Theme::accentEmerald), this);
    stage_->setObjectName("stageLabel");
    // Stretch 1 gives the stage the free space, so it elides while the throughput keeps its full
    // width.
    header->addWidget(stage_, 1);
    throughput_ = plainLabel({}, monospacedFont(12, QFont::Bold), qColor(Theme::accentCyan), this);
    throughput_->setObjectName("throughputLabel");
    header->addWidget(throughput_);
    column->addLayout(header);

    bar_ = new QProgressBar(this);
    bar_->setObjectName("progressBar");
    bar_->setRange(0, barScale);
    bar_->setTextVisible(false);
    bar_->setFixedHeight(6);
    column->addWidget(bar_);
    files_ = new QWidget(this);
    auto* files = new QHBoxLayout(files_);
    files->setContentsMargins(0, 0, 0, 0);
    auto* active = new ElidedLabel({}, monospacedFont(11), qColor(Theme::subtleText), files_);
    // Middle elision keeps both the start and the end of a long path.
    active->setElideMode(Qt::ElideMiddle);
    active_ = active;
    active_->setObjectName("activeFileLabel");
    counts_ = plainLabel({}, monospacedFont(11), qColor(Theme::subtleText), files_);
    counts_->setObjectName("countsLabel");
    files->addWidget(active_, 1);
    files->addWidget(counts_);
    column->addWidget(files_);
    // Fills the widgets right away, before any later refresh.
    refresh();
}

void TelemetryPanel::paint(const app::Colour& tone) {
    const QColor colour = qColor(tone);
    // colour_ starts as an invalid QColor, so the first call always applies. After that, an
    // unchanged tone doesn't reset the stylesheet on every refresh.
    if (colour == colour_) return;
    colour_ = colour;
    setTextColour(stage_, colour);
    const int pixels = stage_->font().pixelSize();
    // QFont::pixelSize is -1 for a font sized in points, so a fixed 15 is used then.
    setSymbol(bolt_, "bolt.fill", colour, pixels > 0 ? pixels + 2 : 15);
    setStroke(qColor(tone, 0.4));
    // colour.name() is #rrggbb, so the chunk is drawn opaque even when the tone has alpha.
    bar_->setStyleSheet(QStringLiteral("QProgressBar { background: rgba(255,255,255,0.10); border: none; border-radius: 3px; }"
                                       "QProgressBar::chunk { background: %1; border-radius: 3px; }")
                            .arg(colour.name()));
}

void TelemetryPanel::refresh() {
    const auto& telemetry = model_.telemetry();
    // A run that failed or was cancelled never wears the success colour, nor one that failed and
    // still finishes the clips it copied.
    paint(offload::telemetryColour(model_.isRunningPipeline(), model_.runEnding(), offload::failing(model_)));
    // A stop asked for is answered here at once, with what the run still waits for; so is a failure.
    auto said = offload::stoppingText(model_);
    // A stop message wins over a failure message, and either wins over the telemetry stage. With
    // none of them, a fixed text is shown.
    if (!said) said = offload::failingText(model_);
    stage_->setText(said ? qText(*said) : telemetry ? qText(telemetry->stage) : QString::fromUtf8("Running Pipeline…"));
    const auto throughput = offload::shownThroughput(model_);
    throughput_->setVisible(throughput.has_value());
    if (throughput) throughput_->setText(qText(*throughput));
    bar_->setVisible(telemetry.has_value());
    files_->setVisible(telemetry.has_value());
    // With no telemetry the bar and file labels keep their last values while hidden.
    if (!telemetry) return;
    const double fraction = offload::progressFraction(*telemetry, model_.isRunningPipeline(), model_.runEnding());
    // For example, a fraction of 0.4567 becomes lround(456.7) = 457 out of 1000.
    bar_->setValue(static_cast<int>(std::lround(fraction * barScale)));
    active_->setText(QStringLiteral("Active: ") + qText(telemetry->currentFile));
    counts_->setText(qText(offload::countsText(*telemetry, model_.liveStreamClips())));
}

}  // namespace orvane::ui
