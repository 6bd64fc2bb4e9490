/*
 * Keeps a list of retake rows and paints each one as a rounded card. setRows replaces the whole
 * vector inside a model reset, and the delegate reads rows straight from the model through rowAt,
 * so it must only be set on a view whose model is a TakeGroupModel. The card has three bands: the
 * label with a take-count pill, the quoted spoken line wrapped to two lines, and the track-1 take
 * with an optional crew-praise icon. sizeHint adds up the same fonts, spacings and twoLines result
 * that paint draws, so any change to the drawing must also change the measurement.
 */
#include "ui/workspaces/TakeGroupList.h"

#include "ui/QtTheme.h"
#include "ui/SymbolIcons.h"
#include "ui/workspaces/RankerRules.h"

#include <QAbstractItemView>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

namespace orvane::ui {

using namespace app::OrvaneTheme;

namespace {

// paint splits this gap into half above and half below each card, and sizeHint adds all of it to
// the row height.
constexpr int gap = 8;      // between rows
constexpr int padding = 11;  // inside a row

// Both sizeHint and paint wrap this quoted form, so the quotes are measured as well as drawn.
QString quoted(const TakeGroup& group) { return qText("\"" + group.canonicalLine + "\""); }

// The line wrapped to at most two lines; the second is elided when more would follow.
std::vector<QString> twoLines(const QString& text, const QFont& font, double width) {
    std::vector<QString> lines;
    QTextLayout layout(text, font);
    layout.beginLayout();
    // Each createLine takes the next stretch of text. Once one line is kept, the second line takes
    // all the remaining text and elides it, so a line that needs three rows shows the first row
    // whole and the rest as "…".
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The line breaks only when its width is set, so textStart and textLength are valid only
        // after this call.
        line.setLineWidth(width);
        if (lines.size() == 1) {
            lines.push_back(QFontMetricsF(font).elidedText(text.mid(line.textStart()), Qt::ElideRight, width));
            break;
        }
        lines.push_back(text.mid(line.textStart(), line.textLength()));
    }
    layout.endLayout();
    return lines;
}

}  // namespace

// A reset rather than row inserts makes views drop every index and ask for sizes again. Pointers
// returned by rowAt are invalid after this call.
void TakeGroupModel::setRows(std::vector<TakeGroupRow> rows) {
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

// Returns null for an out-of-range row. Otherwise the pointer points into rows_ and stays valid
// until the next setRows.
const TakeGroupRow* TakeGroupModel::rowAt(int row) const {
    if (row < 0 || static_cast<std::size_t>(row) >= rows_.size()) return nullptr;
    return &rows_[static_cast<std::size_t>(row)];
}

// A flat list: a valid parent has no children.
int TakeGroupModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : static_cast<int>(rows_.size()); }

QVariant TakeGroupModel::data(const QModelIndex& index, int role) const {
    const TakeGroupRow* row = rowAt(index.row());
    if (!row) return {};
    // Only the label is exposed, for display and accessibility. paint reads the row itself, not
    // data().
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) return qText(row->group.label);
    return {};
}

QSize TakeGroupDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto* row = static_cast<const TakeGroupModel*>(index.model())->rowAt(index.row());
    if (!row) return {};
    // Measured at the list's width, so the line wraps where it is drawn.
    const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
    // The row is at least 200 px wide, so a hidden or tiny viewport still gives a positive wrap
    // width. For example, a 300 px viewport wraps at 300 − 22 = 278.
    const int rowWidth = std::max(view ? view->viewport()->width() : option.rect.width(), 200);
    const double width = rowWidth - 2 * padding;
    const QFont lineFont = systemFont(12, QFont::Medium);
    const auto lines = twoLines(quoted(row->group), lineFont, width);
    const int lineHeight = QFontMetrics(lineFont).height();
    // Mirrors paint from top to bottom: padding, the badge (label font height + 4), 6, the wrapped
    // lines (at least one is always reserved), 6, the track line, padding.
    const int height = padding + QFontMetrics(monospacedFont(11, QFont::Bold)).height() + 4 + 6 +
                       lineHeight * static_cast<int>(std::max<std::size_t>(lines.size(), 1)) + 6 +
                       QFontMetrics(monospacedFont(11, QFont::DemiBold)).height() + padding;
    return {rowWidth, height + gap};
}

void TakeGroupDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto* row = static_cast<const TakeGroupModel*>(index.model())->rowAt(index.row());
    if (!row) return;
    QPainter& p = *painter;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // The card is inset by half the gap at top and bottom, leaving the full gap between
    // neighbouring cards.
    const QRectF box = QRectF(option.rect).adjusted(0, gap / 2.0, 0, -gap / 2.0);
    const double stroke = row->selected ? 1.8 : 1;
    QPainterPath frame;
    // The path is inset by half the stroke, so the pen's outer edge stays inside the box. The
    // selected card's thicker stroke therefore doesn't spill over.
    frame.addRoundedRect(box.adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2), 10, 10);
    p.fillPath(frame, qColor(row->selected ? elevatedBg : panelBg));
    p.strokePath(frame, QPen(qColor(row->selected ? accentEmerald : border), stroke));

    const QRectF inner = box.adjusted(padding, padding, -padding, -padding);
    double y = inner.top();
    // Line 1: label and the take count badge.
    const QFont labelFont = monospacedFont(11, QFont::Bold);
    const QFont badgeFont = monospacedFont(11, QFont::Bold);
    const QString badge = qText(ranker::takeCount(row->group.clipIDs.size()));
    const QFontMetricsF badgeMetrics(badgeFont);
    // The pill is right-aligned, 14 px wider and 4 px taller than its text.
    const QRectF badgeBox(inner.right() - badgeMetrics.horizontalAdvance(badge) - 14, y, badgeMetrics.horizontalAdvance(badge) + 14,
                          badgeMetrics.height() + 4);
    QPainterPath pill;
    pill.addRoundedRect(badgeBox, badgeBox.height() / 2, badgeBox.height() / 2);
    p.fillPath(pill, qColor(elevatedBg));
    p.setFont(badgeFont);
    p.setPen(Qt::white);
    p.drawText(badgeBox, Qt::AlignCenter, badge);
    p.setFont(labelFont);
    p.setPen(qColor(accentEmerald));
    // The label ends 6 px left of the pill and is elided to that width.
    const QRectF labelBox(inner.left(), y, badgeBox.left() - inner.left() - 6, badgeBox.height());
    p.drawText(labelBox, Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetricsF(labelFont).elidedText(qText(row->group.label).toUpper(), Qt::ElideRight, labelBox.width()));
    y = badgeBox.bottom() + 6;

    // Line 2: the spoken line, two lines at most.
    const QFont lineFont = systemFont(12, QFont::Medium);
    const double lineHeight = QFontMetricsF(lineFont).height();
    p.setFont(lineFont);
    p.setPen(Qt::white);
    // Wraps at the same width sizeHint measured when the card spans the viewport.
    for (const QString& line : twoLines(quoted(row->group), lineFont, inner.width())) {
        p.drawText(QRectF(inner.left(), y, inner.width(), lineHeight), Qt::AlignLeft | Qt::AlignVCenter, line);
        y += lineHeight;
    }
    y += 6;

    // Line 3: the track-1 take and the crew-praise mark.
    const QFont trackFont = monospacedFont(11, QFont::DemiBold);
    const double trackHeight = QFontMetricsF(trackFont).height();
    p.setFont(trackFont);
    p.setPen(qColor(accentCyan));
    // Stops 20 px short of the right edge, keeping clear of the 13 px icon.
    p.drawText(QRectF(inner.left(), y, inner.width() - 20, trackHeight), Qt::AlignLeft | Qt::AlignVCenter,
               qText(ranker::trackOneLine(row->first)));
    if (row->group.hasCrewPraise) {
        const QPixmap mic = symbolPixmap("mic.badge.plus", qColor(accentAmber), 13, p.device()->devicePixelRatioF());
        // A null pixmap is skipped. The icon is centred vertically on the track line.
        if (!mic.isNull()) p.drawPixmap(QPointF(inner.right() - 13, y + (trackHeight - 13) / 2), mic);
    }
    p.restore();
}

}  // namespace orvane::ui
