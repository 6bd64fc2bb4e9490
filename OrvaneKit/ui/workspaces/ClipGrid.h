#pragma once

#include "ui/ChildWidgets.h"
#include "model/VideoClip.h"

#include <QAbstractListModel>
#include <QCache>
#include <QPixmap>
#include <QStyledItemDelegate>

#include <optional>
#include <vector>

namespace orvane::ui {

// The clips the cull grid shows, in order, with the selected one marked.
class ClipGridModel : public QAbstractListModel {
    ORVANE_NO_OWN_META_OBJECT
public:
    static constexpr int clipIDRole = Qt::UserRole + 1;

    using QAbstractListModel::QAbstractListModel;
    void setClips(std::vector<VideoClip> clips, std::optional<Uuid> selected);
    const VideoClip* clipAt(int row) const;
    bool isSelected(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    std::vector<VideoClip> clips_;
    std::optional<Uuid> selected_;
};

// The thumbnails of the cards: a regular file under 8 MB is decoded once per path, size and
// modification time, scaled to the card; anything else is no picture.
class ThumbnailCache {
public:
    static constexpr qint64 largestFile = 8 * 1024 * 1024;
    // The picture covering `size` (16:9, centred, cut at the edges), or a null pixmap.
    QPixmap picture(const std::optional<std::string>& path, const QSize& size);

private:
    QCache<QString, QPixmap> cache_{64};
};

// Paints one clip card per cell; cells are laid out by the grid's width.
class ClipCardDelegate : public QStyledItemDelegate {
    ORVANE_NO_OWN_META_OBJECT
public:
    static constexpr int cardHeight = 186;
    static constexpr int spacing = 12;

    explicit ClipCardDelegate(QObject* parent = nullptr);
    // The card width for a viewport: as many 220–270 px columns as fit, 12 px apart.
    static int columnWidth(int viewportWidth);
    void setCardWidth(int width) { cardWidth_ = width; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    int cardWidth_ = 240;
    mutable ThumbnailCache thumbnails_;
};

}  // namespace orvane::ui
