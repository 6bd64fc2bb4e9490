/*
 * Shows the model's live-stream clips as rows, each with a bin-coloured dot, the file name, a bin
 * pill, the finding text and, when present, a hash. The header buttons switch the model's active
 * tab to the cull or to the take ranker. The ranker button is shown only while the session has
 * take groups. refresh turns the clips into feed rows and rebuilds the list only when shown_
 * reports them changed.
 */
#include "ui/workspaces/AnalyzedFeed.h"

#include "ui/Capsule.h"
#include "ui/Controls.h"
#include "ui/ElidedLabel.h"
#include "ui/Labels.h"
#include "ui/QtTheme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace orvane::ui {
namespace Theme = app::OrvaneTheme;
using offload::FeedRow;

namespace {

// A fixed 9 by 9 filled circle in one colour. The colour is also set as the "tint" property, where
// it can be read back without painting.
class Dot : public QWidget {
public:
    Dot(const QColor& colour, QWidget* parent) : QWidget(parent), colour_(colour) {
        setFixedSize(9, 9);
        setProperty("tint", colour);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour_);
        painter.drawEllipse(rect());
    }

private:
    QColor colour_;
};

QWidget* feedRow(const FeedRow& row, QWidget* parent) {
    // The dot and the pill share the bin's theme colour.
    const QColor binColour = qColor(app::OrvaneTheme::color(row.bin));
    auto* frame = new PanelFrame({qColor(Theme::elevatedBg), std::nullopt, 8, 0}, parent);
    frame->setObjectName("feedRow");
    frame->setContentsMargins(12, 8, 12, 8);
    auto* line = frame->row(12);
    line->addWidget(new Dot(binColour, frame));
    // A long name ends in an ellipsis before the pill; the whole name is in its tooltip.
    auto* name = new ElidedLabel(qText(row.fileName), monospacedFont(12, QFont::DemiBold), Qt::white, frame);
    name->setObjectName("feedName");
    name->setToolTip(qText(row.fileName));
    // A fixed 170-pixel name column keeps the pills of every row lined up.
    name->setFixedWidth(170);
    line->addWidget(name);
    auto* pill = new Capsule(7, 2, frame);
    pill->setObjectName("binPill");
    pill->setFont(systemFont(10, QFont::Bold));
    pill->show(qText(std::string(rawValue(row.bin))), binColour, 0.22);
    line->addWidget(pill);
    // Crew comments are medium weight in amber, flags are normal weight in rose, and other
    // findings are normal weight in the subtle text colour.
    QFont findingFont = systemFont(11, row.kind == FeedRow::Finding::crewComment ? QFont::Medium : QFont::Normal);
    QColor findingColour = qColor(Theme::subtleText);
    if (row.kind == FeedRow::Finding::crewComment) findingColour = qColor(Theme::accentAmber);
    if (row.kind == FeedRow::Finding::flags) findingColour = qColor(Theme::accentRose);
    auto* finding = new ElidedLabel(qText(row.finding), findingFont, findingColour, frame);
    finding->setObjectName("feedFinding");
    finding->setToolTip(qText(row.finding));
    // An ignored horizontal policy lets the finding shrink below its text width and take the
    // stretch, so it elides instead of widening the row.
    finding->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    line->addWidget(finding, 1);
    if (row.hash) {
        auto* hash = plainLabel(qText(*row.hash), monospacedFont(10), secondaryColour(), frame);
        hash->setObjectName("feedHash");
        line->addWidget(hash);
    }
    return frame;
}

}  // namespace

AnalyzedFeed::AnalyzedFeed(app::OrvaneViewModel& model, QWidget* parent)
    : PanelFrame(PanelFrame::panel(), parent), model_(model) {
    setObjectName("analyzedFeed");
    auto* column = this->column(10);
    auto* header = new QHBoxLayout;
    header->addWidget(plainLabel(QStringLiteral("LIVE ON-THE-FLY ANALYSIS STREAM"), monospacedFont(11, QFont::Bold),
                                 qColor(Theme::subtleText), this));
    header->addStretch(1);
    auto* cull = borderedButton(QString::fromUtf8("Open Zero-Garbage Cull →"), ControlSize::small, this);
    cull->setObjectName("openCullButton");
    connect(cull, &QPushButton::clicked, this, [this] { model_.setActiveTab(app::WorkspaceTab::cull); });
    ranker_ = prominentButton(QString::fromUtf8("Open Best-Take Ranker →"), qColor(Theme::accentEmerald),
                              ControlSize::small, this);
    ranker_->setObjectName("openRankerButton");
    connect(ranker_, &QPushButton::clicked, this, [this] { model_.setActiveTab(app::WorkspaceTab::takeRanker); });
    header->addWidget(cull);
    header->addWidget(ranker_);
    column->addLayout(header);
    auto* rows = new QWidget(this);
    rows_ = new QVBoxLayout(rows);
    rows_->setContentsMargins(0, 0, 0, 0);
    rows_->setSpacing(10);
    column->addWidget(rows);
    refresh();
}

void AnalyzedFeed::refresh() {
    // Ranker visibility is updated before the change check, since take groups can change while the
    // feed rows stay the same.
    ranker_->setVisible(!model_.session().takeGroups.empty());
    const auto rows = offload::feedRows(model_.liveStreamClips());
    // When the rows are unchanged, the existing widgets are kept.
    if (!shown_.changed(rows)) return;
    clearRows(rows_);
    for (const FeedRow& row : rows) rows_->addWidget(feedRow(row, rows_->parentWidget()));
}

}  // namespace orvane::ui
