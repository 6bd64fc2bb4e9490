/*
 * Custom-painted take lanes and the cards of the ranker's detail pane. TakeLanes builds one
 * TakeLane per take, sized by laneFractions and wired to the audition and promote callbacks, and
 * places an ACTIVE label or a Make V1 button beside each lane. TakeLane paints its badge, bar,
 * take label, file name, badge capsule and score itself, and textPlan() decides where the label
 * and the name fit. ScoreCard stacks a ScoreBar for each score row under the total and the
 * rationale. DeliveryCard shows the delivery summary, a formatted transcript and one row for each
 * crew comment.
 */
#include "ui/workspaces/TakeCards.h"

#include "ui/Controls.h"
#include "ui/ElidedLabel.h"
#include "ui/FittedText.h"
#include "ui/QtTheme.h"
#include "ui/SymbolIcons.h"
#include "ui/workspaces/CullRules.h"
#include "ui/workspaces/RankerRules.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>

#include <cmath>

namespace orvane::ui {

using namespace app::OrvaneTheme;
using cull::plainLabel;

namespace {

// barRect, textPlan and paintEvent all measure from these sizes.
constexpr int badgeWidth = 44;
constexpr int laneHeight = 34;
constexpr int rightWidth = 54;

}  // namespace

TakeLane::TakeLane(const VideoClip& take, double fraction, bool active, QWidget* parent)
    : QWidget(parent), take_(take), fraction_(fraction), active_(active) {
    setObjectName("takeLane");
    setFixedHeight(laneHeight);
    setCursor(Qt::PointingHandCursor);
    // The accessible name is just the take label, while the tooltip adds the file name and score.
    setAccessibleName(qText(ranker::takeLabel(take)));
    // The whole name and score, however much of them the lane has room for.
    setToolTip(qText(ranker::takeLabel(take) + " \u00B7 " + take.fileName + " \u00B7 " + ranker::laneScore(take)));
}

QRectF TakeLane::barRect() const {
    // The bar starts 10 px after the badge, and its length is the take's fraction of the rest. For
    // example, with a width of 500 the area is 446, and a fraction of 0.5 gives a 223 px bar
    // starting at x 54.
    const double area = std::max(width() - badgeWidth - 10, 0);
    return {badgeWidth + 10.0, 0, fraction_ * area, static_cast<double>(laneHeight)};
}

void TakeLane::mouseReleaseEvent(QMouseEvent* event) {
    // Fires only on a left-button release inside the lane, and only when a callback has been set.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && clicked) clicked();
}

void TakeLane::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool hero = ranker::isHero(take_);
    // Track badge.
    const QRectF badge(0, 0, badgeWidth, laneHeight);
    QPainterPath badgePath;
    badgePath.addRoundedRect(badge, 6, 6);
    p.fillPath(badgePath, hero ? qColor(accentEmerald) : qColor(elevatedBg));
    p.setFont(monospacedFont(11, QFont::Bold));
    p.setPen(hero ? QColor(Qt::black) : QColor(255, 255, 255, 204));
    p.drawText(badge, Qt::AlignCenter, qText(ranker::trackBadge(take_)));

    // Take bar.
    const QRectF bar = barRect();
    QPainterPath barPath;
    // Passing the take's own ID when active makes laneOutline return the active outline, even for
    // the hero.
    const ranker::LaneOutline outline = ranker::laneOutline(take_, active_ ? std::optional(take_.id) : std::nullopt);
    const double stroke = outline == ranker::LaneOutline::active ? 2 : 1;
    // Inset by half the stroke so the stroke stays within the bar; the 2 px active stroke is inset
    // by 1.
    barPath.addRoundedRect(bar.adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2), 7, 7);
    p.fillPath(barPath, hero ? qColor(accentEmerald, 0.28) : qColor(elevatedBg));
    switch (outline) {
        case ranker::LaneOutline::active: p.strokePath(barPath, QPen(qColor(accentCyan), 2)); break;
        case ranker::LaneOutline::hero: p.strokePath(barPath, QPen(qColor(accentEmerald), 1)); break;
        case ranker::LaneOutline::plain: p.strokePath(barPath, QPen(qColor(border), 1)); break;
    }
    const TextPlan plan = textPlan();
    p.save();
    // Text drawn inside the bar is clipped to it. The restore happens before any name is drawn
    // outside the bar.
    p.setClipRect(bar);
    const QFont takeFont = monospacedFont(12, QFont::Bold);
    p.setFont(takeFont);
    p.setPen(Qt::white);
    p.drawText(plan.takeBox, Qt::AlignLeft | Qt::AlignVCenter, plan.take);
    // x follows the end of the drawn text, and the badge capsule may start there.
    double x = plan.takeBox.left() + QFontMetricsF(takeFont).horizontalAdvance(plan.take) + 8;
    if (plan.nameInBar) {
        p.setFont(monospacedFont(11));
        p.setPen(QColor(255, 255, 255, 217));
        p.drawText(plan.nameBox, Qt::AlignLeft | Qt::AlignVCenter, plan.name);
        x = plan.nameBox.left() + QFontMetricsF(monospacedFont(11)).horizontalAdvance(plan.name) + 8;
    }
    const QRectF content = bar.adjusted(10, 0, -10, 0);
    const QString score = qText(ranker::laneScore(take_));
    const double scoreWidth = QFontMetricsF(takeFont).horizontalAdvance(score);
    const double limit = content.right() - scoreWidth - 8;
    // The capsule is drawn only with more than 24 px between the text and the score. Its text is
    // elided to that room less 12 px of padding.
    if (const auto badgeText = ranker::laneBadge(take_); badgeText && limit - x > 24) {
        const QFont font = systemFont(badgeText->crew ? 11 : 10, badgeText->crew ? QFont::Bold : QFont::DemiBold);
        const QFontMetricsF metrics(font);
        const QString text = metrics.elidedText(qText(badgeText->text), Qt::ElideRight, limit - x - 12);
        // Centred vertically: (34 − text height − 4) ÷ 2.
        const QRectF box(x, (laneHeight - metrics.height() - 4) / 2, metrics.horizontalAdvance(text) + 12, metrics.height() + 4);
        QPainterPath capsule;
        capsule.addRoundedRect(box, box.height() / 2, box.height() / 2);
        p.fillPath(capsule, badgeText->crew ? QColor(0, 0, 0, 89) : qColor(accentRose, 0.35));
        p.setFont(font);
        p.setPen(qColor(badgeText->colour));
        p.drawText(box, Qt::AlignCenter, text);
    }
    p.setFont(takeFont);
    p.setPen(Qt::white);
    p.drawText(QRectF(content.right() - scoreWidth, 0, scoreWidth, laneHeight), Qt::AlignRight | Qt::AlignVCenter, score);
    p.restore();
    // A name placed after the bar is drawn without the clip.
    if (!plan.nameInBar && !plan.name.isEmpty()) {
        p.setFont(monospacedFont(11));
        p.setPen(QColor(255, 255, 255, 166));
        p.drawText(plan.nameBox, Qt::AlignLeft | Qt::AlignVCenter, plan.name);
    }
}

TakeLane::TextPlan TakeLane::textPlan() const {
    TextPlan plan;
    const QRectF bar = barRect();
    const QRectF content = bar.adjusted(10, 0, -10, 0);
    const QFontMetricsF takeMetrics(monospacedFont(12, QFont::Bold));
    const QFontMetricsF nameMetrics(monospacedFont(11));
    const double scoreWidth = takeMetrics.horizontalAdvance(qText(ranker::laneScore(take_)));
    // The score's width plus 8 px is kept free on the right; the take label is elided into the
    // space left of that.
    const double limit = content.right() - scoreWidth - 8;
    plan.take = takeMetrics.elidedText(qText(ranker::takeLabel(take_)), Qt::ElideRight, std::max(limit - content.left(), 0.0));
    plan.takeBox = QRectF(content.left(), 0, std::max(limit - content.left(), 0.0), laneHeight);
    const double nameLeft = content.left() + takeMetrics.horizontalAdvance(plan.take) + 8;
    const QString name = qText(take_.fileName);
    // What names a take at the least: its file name up to the first separator ("C0013" of
    // "C0013_TAKE2_WIDE.MOV"), followed by an ellipsis.
    QString core = name.section(QRegularExpression(QStringLiteral("[_.\\- ]")), 0, 0);
    // A name that begins with a separator has an empty first section, so its first five characters
    // stand in.
    if (core.isEmpty()) core = name.left(5);
    const double least = nameMetrics.horizontalAdvance(core + QChar(0x2026));
    // The name goes in the bar if there is room for the smaller of the core plus an ellipsis and
    // the whole name; "C0013_TAKE2_WIDE.MOV" needs at least the width of "C0013…". When neither
    // the bar nor the space after it has that much room, no name is drawn.
    if (limit - nameLeft >= std::min(least, nameMetrics.horizontalAdvance(name))) {
        plan.nameInBar = true;
        plan.name = nameMetrics.elidedText(name, Qt::ElideRight, limit - nameLeft);
        plan.nameBox = QRectF(nameLeft, 0, limit - nameLeft, laneHeight);
        return plan;
    }
    // A short take's bar has no room for it: the name stands in the lane after the bar.
    const double left = bar.right() + 8;
    const double room = width() - left;
    if (room >= std::min(least, nameMetrics.horizontalAdvance(name))) {
        plan.name = nameMetrics.elidedText(name, Qt::ElideRight, room);
        plan.nameBox = QRectF(left, 0, room, laneHeight);
    }
    return plan;
}

TakeLanes::TakeLanes(const std::vector<VideoClip>& takes, const std::optional<Uuid>& active,
                     std::function<void(const Uuid&)> audition, std::function<void(const Uuid&)> promote, QWidget* parent)
    : PanelFrame({qColor(panelBg), qColor(border), 12, 0}, parent) {
    setObjectName("takeLanes");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(8);
    auto* header = new QHBoxLayout;
    header_ = plainLabel(ranker::stackHeader(takes.size()), monospacedFont(11, QFont::Bold), qColor(subtleText), this);
    header->addWidget(header_);
    header->addStretch(1);
    auto* hint = new ElidedLabel(QStringLiteral("Click any take lane to audition · Promote to swap Track 1"), systemFont(11),
                                 qColor(subtleText), this);
    hint->setObjectName("laneHint");
    hint->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    header->addWidget(hint, 1);
    column->addLayout(header);

    // One fraction per take in the same order, so fractions[i] belongs to takes[i].
    const auto fractions = ranker::laneFractions(takes);
    auto* lanes = new QVBoxLayout;
    lanes->setSpacing(6);
    for (std::size_t i = 0; i < takes.size(); ++i) {
        const VideoClip& take = takes[i];
        auto* row = new QHBoxLayout;
        row->setSpacing(10);
        auto* lane = new TakeLane(take, fractions[i], active && *active == take.id, this);
        // Each lane's callback holds its own copy of audition and of the take's ID.
        lane->clicked = [audition, id = take.id] { audition(id); };
        lanes_.push_back(lane);
        row->addWidget(lane, 1);
        QWidget* right = nullptr;
        // The hero gets an ACTIVE label and every other take a Make V1 button.
        if (ranker::isHero(take)) {
            right = plainLabel("ACTIVE", monospacedFont(10, QFont::Bold), qColor(accentEmerald), this);
            static_cast<QLabel*>(right)->setAlignment(Qt::AlignCenter);
        } else {
            auto* button = new QPushButton(actionText("Make V1"), this);
            button->setObjectName("makeV1");
            button->setFont(systemFont(10));
            connect(button, &QPushButton::clicked, this, [promote, id = take.id] { promote(id); });
            right = button;
        }
        // A fixed right-hand width gives every lane the same width, so the bar lengths can be
        // compared across rows.
        right->setFixedWidth(rightWidth);
        row->addWidget(right);
        lanes->addLayout(row);
    }
    column->addLayout(lanes);
}

class ScoreBar::Track : public QWidget {
public:
    Track(double value, const QColor& colour, QWidget* parent) : QWidget(parent), value_(value), colour_(colour) {
        setFixedHeight(6);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath track;
        track.addRoundedRect(QRectF(rect()), 3, 3);
        p.fillPath(track, qColor(elevatedBg));
        QPainterPath fill;
        // barFillWidth never returns less than 4 px, so even a score of 0 shows a sliver.
        fill.addRoundedRect(QRectF(0, 0, ranker::barFillWidth(value_, width()), 6), 3, 3);
        p.fillPath(fill, colour_);
    }

private:
    double value_;
    QColor colour_;
};

ScoreBar::ScoreBar(const std::string& label, double value, const QColor& colour, QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* row = new QHBoxLayout;
    row->addWidget(plainLabel(label, systemFont(11), Qt::white, this));
    row->addStretch(1);
    value_ = plainLabel(ranker::percentText(value), monospacedFont(11, QFont::Bold), Qt::white, this);
    row->addWidget(value_);
    column->addLayout(row);
    column->addWidget(new Track(value, colour, this));
}

ScoreCard::ScoreCard(const VideoClip& take, QWidget* parent) : PanelFrame({qColor(panelBg), qColor(border), 12, 0}, parent) {
    setObjectName("scoreCard");
    // A fixed width, which is the minimum width that fitToWidth adds up.
    setFixedWidth(320);
    // A take without a score shows a default-constructed breakdown.
    const TakeScoreBreakdown score = take.takeScore.value_or(TakeScoreBreakdown{});
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(12);
    auto* header = new QHBoxLayout;
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    names->addWidget(plainLabel("TAKE #" + std::to_string(take.takeNumber.value_or(0)) + " SCORE", monospacedFont(11, QFont::Bold),
                                qColor(subtleText), this));
    // A long name gives way to the total beside it, ending in an ellipsis; the whole name is in the tooltip.
    auto* file = new ElidedLabel(qText(take.fileName), monospacedFont(12, QFont::DemiBold), Qt::white, this);
    file->setObjectName("scoreFileName");
    file->setToolTip(file->text());
    names->addWidget(file);
    header->addLayout(names, 1);
    total_ = plainLabel(cull::wholeNumber(score.totalScore), monospacedFont(30, QFont::Black),
                        qColor(ranker::totalColour(score.totalScore)), this);
    total_->setObjectName("scoreTotal");
    header->addWidget(total_);
    column->addLayout(header);
    // The rationale box appears only when there is text.
    if (!score.rationale.empty()) {
        auto* box = new PanelFrame({qColor(elevatedBg), std::nullopt, 8, 0}, this);
        auto* boxLayout = new QVBoxLayout(box);
        boxLayout->setContentsMargins(9, 9, 9, 9);
        rationale_ = plainLabel(score.rationale, systemFont(12), QColor(255, 255, 255, 230), box);
        rationale_->setWordWrap(true);
        boxLayout->addWidget(rationale_);
        column->addWidget(box);
    }
    auto* line = filled(new QFrame(this), qColor(border));
    line->setFixedHeight(1);
    column->addWidget(line);
    for (const ranker::ScoreRow& row : ranker::scoreRows(score))
        column->addWidget(new ScoreBar(row.label, row.value, qColor(row.colour), this));
    column->addSpacing(4);
    auto* crew = new QHBoxLayout;
    crew->addWidget(plainLabel("Off-Camera Crew Cue", systemFont(11, QFont::Medium), qColor(subtleText), this));
    crew->addStretch(1);
    const app::Colour secondary = {1, 1, 1, 0.58};
    bonus_ = plainLabel(cull::signedPoints(score.crewReactionBonus), monospacedFont(12, QFont::Bold),
                        std::isfinite(score.crewReactionBonus) ? qColor(ranker::bonusColour(score.crewReactionBonus, secondary))
                                                               : secondaryColour(),
                        this);
    bonus_->setObjectName("crewBonus");
    crew->addWidget(bonus_);
    column->addLayout(crew);
}

DeliveryCard::DeliveryCard(const VideoClip& take, QWidget* parent) : PanelFrame({qColor(panelBg), std::nullopt, 10, 0}, parent) {
    setObjectName("deliveryCard");
    const AudioSpeechReport& audio = take.audio;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);
    auto* header = new QHBoxLayout;
    header->addWidget(plainLabel("SPOKEN DELIVERY & STUMBLE ANALYSIS", monospacedFont(10, QFont::Bold), qColor(subtleText), this));
    header->addStretch(1);
    if (const auto summary = ranker::deliverySummary(audio)) {
        summary_ = plainLabel(*summary, monospacedFont(11), qColor(subtleText), this);
        summary_->setObjectName("deliverySummary");
        header->addWidget(summary_);
    }
    column->addLayout(header);

    // The box appears when there are timed words or a plain transcript; the words are used when
    // both exist.
    if (!audio.words.empty() || !audio.transcript.empty()) {
        auto* box = new PanelFrame({qColor(elevatedBg), std::nullopt, 8, 0}, this);
        auto* boxLayout = new QVBoxLayout(box);
        boxLayout->setContentsMargins(10, 10, 10, 10);
        transcript_ = new FittedText(box);
        transcript_->setObjectName("deliveryTranscript");
        transcript_->setReadOnly(true);
        transcript_->setFrameShape(QFrame::NoFrame);
        transcript_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        transcript_->viewport()->setAutoFillBackground(false);
        transcript_->setFont(systemFont(13));
        // Runs of plain text with their own formats: the words are never read as markup.
        QTextCursor cursor(transcript_->document());
        if (!audio.words.empty()) {
            for (const ranker::TranscriptRun& run : ranker::transcriptRuns(audio.words)) {
                QTextCharFormat format;
                // Marked runs are red and underlined, including the blank that leads each run.
                format.setForeground(run.marked ? QColor(255, 59, 48) : QColor(Qt::white));
                format.setFontUnderline(run.marked);
                cursor.insertText(qText(run.text), format);
            }
        } else {
            QTextCharFormat format;
            format.setForeground(QColor(Qt::white));
            cursor.insertText(qText(audio.transcript), format);
        }
        // With no document margin, the box's 10 px padding alone spaces the text.
        transcript_->document()->setDocumentMargin(0);
        boxLayout->addWidget(transcript_);
        column->addWidget(box);
    }

    // One row per crew comment, showing its trim time, text and signed points.
    for (const CrewComment& comment : audio.crewComments) {
        auto* row = cull::crewRow(qColor(ranker::crewRowColour(comment.sentiment)), "quote.bubble.fill",
                                  ranker::crewRowText(comment), cull::signedPoints(comment.scoreDelta),
                                  qColor(ranker::crewPointsColour(comment.sentiment)), 9, this);
        row->setObjectName("crewRow");
        column->addWidget(row);
    }
}

}  // namespace orvane::ui
