#pragma once

#include "ui/ChildWidgets.h"
#include "model/TakeGroup.h"
#include "model/VideoClip.h"

#include <QAbstractListModel>
#include <QStyledItemDelegate>

#include <optional>
#include <vector>

namespace orvane::ui {

// One row of the retake list: the group, whether it is the shown one, and its first take.
struct TakeGroupRow {
    TakeGroup group;
    bool selected = false;
    std::optional<VideoClip> first;
};

class TakeGroupModel : public QAbstractListModel {
    ORVANE_NO_OWN_META_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;
    void setRows(std::vector<TakeGroupRow> rows);
    const TakeGroupRow* rowAt(int row) const;
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    std::vector<TakeGroupRow> rows_;
};

// Paints a retake row: label and take count, the line (two lines at most), the track-1 take.
class TakeGroupDelegate : public QStyledItemDelegate {
    ORVANE_NO_OWN_META_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

}  // namespace orvane::ui
