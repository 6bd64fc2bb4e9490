/*
 * Supplies the cull grid with a list model that owns a copy of the clips and the selected id, a
 * thumbnail cache, and a delegate that paints each card from that model. setClips resets the whole
 * model, so views drop their old indexes and repaint every card. The delegate casts index.model()
 * to ClipGridModel, so it belongs only on views of that model. The view's owner picks a width with
 * columnWidth and passes it to setCardWidth, and sizeHint adds the spacing so that cells tile with
 * 12-px gaps.
 */
#include "ui/workspaces/ClipGrid.h"

#include "ui/QtTheme.h"
#include "ui/SymbolIcons.h"
#include "ui/workspaces/CullRules.h"

#include <QDateTime>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace orvane::ui {

using namespace app::OrvaneTheme;

void ClipGridModel::setClips(std::vector<VideoClip> clips, std::optional<Uuid> selected) {
    // A full reset rather than row moves. An id that matches no clip leaves every row unselected.
    beginResetModel();
    clips_ = std::move(clips);
    selected_ = selected;
    endResetModel();
}

const VideoClip* ClipGridModel::clipAt(int row) const {
    // Out-of-range or negative rows give null, which data and paint treat as "nothing to show".
    if (row < 0 || static_cast<std::size_t>(row) >= clips_.size()) return nullptr;
    return &clips_[static_cast<std::size_t>(row)];
}

bool ClipGridModel::isSelected(int row) const {
    const VideoClip* clip = clipAt(row);
    // False when there is no such row or no selection.
    return clip && selected_ && clip->id == *selected_;
}

int ClipGridModel::rowCount(const QModelIndex& parent) const {
    // A flat list: a valid parent has no children.
    return parent.isValid() ? 0 : static_cast<int>(clips_.size());
}

QVariant ClipGridModel::data(const QModelIndex& index, int role) const {
    const VideoClip* clip = clipAt(index.row());
    if (!clip) return {};
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) return qText(clip->fileName);
    if (role == clipIDRole) return qText(clip->id.text());
    // A card too narrow for its name or detail line ends them in an ellipsis: the whole of both.
    if (role == Qt::ToolTipRole) return qText(clip->fileName + "\n" + cull::cardDetail(*clip).text);
    return {};
}

QPixmap ThumbnailCache::picture(const std::optional<std::string>& path, const QSize& size) {
    // A missing or empty path, or an empty box, yields a null pixmap without touching the disk.
    if (!path || path->empty() || size.isEmpty()) return {};
    const QFileInfo file(qText(*path));
    // Only a regular file of sensible size is read; a link to one is followed by the check.
    if (!file.isFile() || file.size() >= largestFile) return {};
    // Size and modification time are in the key, so a file rewritten in place is decoded again.
    // The target size is in it too, so each card width caches separately. The cache holds 64
    // entries at the default cost of one each.
    const QString key = file.absoluteFilePath() + '|' + QString::number(file.size()) + '|' +
                        QString::number(file.lastModified().toMSecsSinceEpoch()) + '|' + QString::number(size.width()) +
                        'x' + QString::number(size.height());
    if (const QPixmap* cached = cache_.object(key)) return *cached;
    QImageReader reader(file.absoluteFilePath());
    const QSize natural = reader.size();
    // Only the header is read here: unreadable files give an invalid size, and anything over 16384
    // px on a side is refused before decoding.
    if (!natural.isValid() || natural.width() > 16384 || natural.height() > 16384) return {};
    // 16:9 whatever the picture's own shape, just covering the box.
    int width = size.width();
    // Width first, height rounded up: a 228×122 thumbnail box gives height (2052+15)/16 = 129,
    // which covers 122, and the crop then drops 3 rows top and bottom. A 100×100 box gives height
    // 57, too short, so height becomes 100 and width (1600+8)/9 = 178, cropped by 39 px on each
    // side.
    int height = (width * 9 + 15) / 16;
    if (height < size.height()) {
        height = size.height();
        width = (height * 16 + 8) / 9;
    }
    reader.setScaledSize(QSize(width, height));
    const QImage image = reader.read();
    if (image.isNull()) return {};
    // The centred box-sized cut is what gets cached; the cache takes ownership of the heap copy.
    QPixmap pixmap = QPixmap::fromImage(image.copy((width - size.width()) / 2, (height - size.height()) / 2, size.width(), size.height()));
    cache_.insert(key, new QPixmap(pixmap));
    return pixmap;
}

ClipCardDelegate::ClipCardDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

int ClipCardDelegate::columnWidth(int viewportWidth) {
    // Each cell carries half the spacing on either side; the viewport's margins make up the rest
    // of the 14-px padding.
    // The list wraps a cell that reaches its last pixel column, so the cells leave that one free.
    const int usable = viewportWidth - 1;
    const int columns = std::max(1, usable / (220 + spacing));
    return std::clamp(usable / columns - spacing, 220, 270);
}

QSize ClipCardDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    // Ignores the style option: the width comes from setCardWidth (240 until set) and the height
    // is fixed.
    return {cardWidth_ + spacing, cardHeight + spacing};
}

namespace {

void capsule(QPainter& p, const QRectF& box, const QColor& fill) {
    QPainterPath path;
    // A corner radius of half the height makes both ends fully round.
    path.addRoundedRect(box, box.height() / 2, box.height() / 2);
    p.fillPath(path, fill);
}

// A capsule label at `at`, padded 6 × 2; returns its width.
double mark(QPainter& p, QPointF at, const QString& text, const QFont& font, const QColor& textColour, const QColor& fill,
            bool alignRight) {
    // The box is the text advance plus 12 by the line height plus 4. With alignRight the box ends
    // at `at.x()`, which is how the top-right marks hug the thumbnail's corner.
    const QFontMetricsF metrics(font);
    const QSizeF size(metrics.horizontalAdvance(text) + 12, metrics.height() + 4);
    const QRectF box(alignRight ? QPointF(at.x() - size.width(), at.y()) : at, size);
    capsule(p, box, fill);
    p.setFont(font);
    p.setPen(textColour);
    p.drawText(box, Qt::AlignCenter, text);
    return size.width();
}

}  // namespace

void ClipCardDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto* model = static_cast<const ClipGridModel*>(index.model());
    const VideoClip* clip = model->clipAt(index.row());
    if (!clip) return;
    const bool selected = model->isSelected(index.row());
    QPainter& p = *painter;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // The card sits 6 px inside its cell on each side. The frame is inset by 1 for the 2-px
    // selected stroke so it stays inside the card, and by 0.5 for the 1-px stroke so the line
    // lands on pixel centres.
    const QRectF card = QRectF(option.rect).adjusted(spacing / 2.0, spacing / 2.0, -spacing / 2.0, -spacing / 2.0);
    QPainterPath frame;
    const double inset = selected ? 1 : 0.5;
    frame.addRoundedRect(card.adjusted(inset, inset, -inset, -inset), 10, 10);
    p.fillPath(frame, qColor(panelBg));
    p.strokePath(frame, selected ? QPen(qColor(accentCyan), 2) : QPen(qColor(border), 1));

    // Thumbnail box.
    const QRectF thumb(card.left() + 6, card.top() + 6, card.width() - 12, 122);
    QPainterPath thumbPath;
    thumbPath.addRoundedRect(thumb, 8, 8);
    p.save();
    // The nested save confines the rounded clip to the picture, so the marks drawn afterwards are
    // not cut.
    p.setClipPath(thumbPath);
    const QPixmap picture = thumbnails_.picture(clip->thumbnailPath, thumb.size().toSize());
    if (!picture.isNull()) {
        p.drawPixmap(thumb.topLeft(), picture);
    } else {
        p.fillRect(thumb, qColor(elevatedBg));
        const QPixmap film = symbolPixmap("film", secondaryColour(), 28, p.device()->devicePixelRatioF());
        // The 28-px film symbol is offset by 14 so that it sits centred in the empty box.
        if (!film.isNull()) p.drawPixmap(QPointF(thumb.center().x() - 14, thumb.center().y() - 14), film);
    }
    p.restore();
    const QFont pillFont = systemFont(10, QFont::Bold);
    mark(p, thumb.topLeft() + QPointF(7, 7), qText(std::string(rawValue(clip->bin))), pillFont, qColor(color(clip->bin)),
         QColor(0, 0, 0, 194), false);
    const QFont markFont = monospacedFont(9, QFont::Bold);
    // At most one mark goes in the top-right corner; none draws nothing there.
    switch (cull::cardMark(*clip)) {
        case cull::CardMark::bestTake:
            mark(p, thumb.topRight() + QPointF(-7, 7), QStringLiteral("★ TRACK 1"), markFont, Qt::black, qColor(accentEmerald), true);
            break;
        case cull::CardMark::garbage:
            mark(p, thumb.topRight() + QPointF(-7, 7), QStringLiteral("GARBAGE"), markFont, Qt::white, qColor(accentRose), true);
            break;
        case cull::CardMark::none: break;
    }

    // Name row and detail line.
    const QRectF text(card.left() + 6 + 4, thumb.bottom() + 7, card.width() - 12 - 8, 0);
    const QFont durationFont = monospacedFont(11);
    const QString duration = qText(cull::cleanDurationText(*clip));
    const QFontMetricsF durationMetrics(durationFont);
    const double durationWidth = durationMetrics.horizontalAdvance(duration);
    const QFont nameFont = monospacedFont(12, QFont::DemiBold);
    const QFontMetricsF nameMetrics(nameFont);
    // The name gives up room for the duration plus a 6-px gap. On a 240-px card with a 50-px
    // duration, the name box is 220−50−6 = 164 px wide.
    const QRectF nameBox(text.left(), text.top(), text.width() - durationWidth - 6, nameMetrics.height());
    p.setFont(nameFont);
    p.setPen(Qt::white);
    p.drawText(nameBox, Qt::AlignLeft | Qt::AlignVCenter, nameMetrics.elidedText(qText(clip->fileName), Qt::ElideRight, nameBox.width()));
    p.setFont(durationFont);
    p.setPen(qColor(subtleText));
    p.drawText(QRectF(text.right() - durationWidth, text.top(), durationWidth, nameMetrics.height()), Qt::AlignRight | Qt::AlignVCenter, duration);

    const cull::Detail detail = cull::cardDetail(*clip);
    // Crew comments are drawn in medium weight and amber. Technical details are drawn in subtle
    // text, and flags in rose.
    QFont detailFont = systemFont(11, detail.tone == cull::DetailTone::crewComment ? QFont::Medium : QFont::Normal);
    const QFontMetricsF detailMetrics(detailFont);
    const QRectF detailBox(text.left(), nameBox.bottom() + 3, text.width(), detailMetrics.height());
    p.setFont(detailFont);
    switch (detail.tone) {
        case cull::DetailTone::crewComment: p.setPen(qColor(accentAmber)); break;
        case cull::DetailTone::technical: p.setPen(qColor(subtleText)); break;
        case cull::DetailTone::flags: p.setPen(qColor(accentRose)); break;
    }
    p.drawText(detailBox, Qt::AlignLeft | Qt::AlignVCenter, detailMetrics.elidedText(qText(detail.text), Qt::ElideRight, detailBox.width()));
    // Matches the save at the top of paint, so the caller's painter state is handed back
    // unchanged.
    p.restore();
}

}  // namespace orvane::ui
