/*
 * Builds the catalog workspace: a splitter with a shoot archive list on the left and a clip search
 * pane on the right, with every list row drawn by an item delegate. Each list model holds no data.
 * The row count and the delegates' painting read the view model's catalogShoots or catalogHits
 * directly, so a model reset is the only signal a list gets that its contents changed. Button
 * rectangles come from CatalogView's static helpers, which painting and click handling share so
 * that what is drawn and what is hit agree. The constructor subscribes to the view model;
 * changed() turns filter edits into catalog refreshes, list changes into resets and busy-state
 * changes into repaints, then refreshControls brings the widgets in line.
 */
#include "ui/workspaces/CatalogView.h"

#include "model/ShotBin.h"
#include "ui/Controls.h"
#include "ui/ElidedLabel.h"
#include "ui/Labels.h"
#include "ui/PanelFrame.h"
#include "ui/QtTheme.h"
#include "ui/SymbolIcons.h"
#include "ui/windows/PeopleView.h"
#include "ui/workspaces/CatalogRows.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QToolTip>
#include <QHelpEvent>
#include <QVBoxLayout>

#include <map>

namespace orvane::ui {
namespace Theme = app::OrvaneTheme;
using app::Field;

namespace {

// Fixed heights returned by the delegates' sizeHint. The last shoot button ends 178 below the
// row's top, inside the 188-pixel shoot row.
constexpr int shootRowHeight = 188;
constexpr int hitRowHeight = 78;

// A list model over one of the controller's lists, read at each look.
class ListModel : public QAbstractListModel {
public:
    explicit ListModel(std::function<int()> count, QObject* parent) : QAbstractListModel(parent), count_(std::move(count)) {}
    // The list is flat: a valid parent has no children, and the top level asks count_ every time
    // the view looks.
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : count_(); }
    // Rows carry no data; the delegates fetch each row from the view model by its index.
    QVariant data(const QModelIndex&, int) const override { return {}; }
    // An empty reset is enough to make the view re-read the row count and repaint every row.
    void reset() {
        beginResetModel();
        endResetModel();
    }

private:
    std::function<int()> count_;
};

void roundedPanel(QPainter& p, const QRect& rect, const QColor& fill, std::optional<QColor> stroke, qreal radius) {
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts a one-pixel stroke on pixel centres so antialiasing keeps it
    // sharp. Without a stroke the pen is cleared and only the fill is drawn.
    const QRectF r = QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setBrush(fill);
    p.setPen(stroke ? QPen(*stroke, 1) : Qt::NoPen);
    p.drawRoundedRect(r, radius, radius);
}

void drawText(QPainter& p, const QRect& rect, const QString& text, const QFont& font, const QColor& colour,
              Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter) {
    p.setFont(font);
    p.setPen(colour);
    // Text longer than the rectangle gets a trailing ellipsis instead of overflowing it.
    p.drawText(rect, align, QFontMetrics(font).elidedText(text, Qt::ElideRight, rect.width()));
}

void drawButton(QPainter& p, const QWidget* widget, const QRect& rect, const QString& text, bool enabled) {
    // The application's style: the list's own carries its style sheet, which would paint the button flat.
    QStyle* style = QApplication::style();
    QStyleOptionButton option;
    option.initFrom(widget);
    option.palette = QApplication::palette();
    // The text takes its colour from the palette's group, not from the state.
    option.palette.setCurrentColorGroup(enabled ? QPalette::Active : QPalette::Disabled);
    option.rect = rect;
    option.text = text;
    // A disabled button leaves out State_Enabled, so the style draws its frame as disabled as well
    // as greying the text.
    option.state = QStyle::State_Raised | (enabled ? QStyle::State_Enabled : QStyle::State_None);
    // Saved and restored so the 12-point font does not carry over into the caller's later drawing.
    p.save();
    p.setFont(systemFont(12));
    style->drawControl(QStyle::CE_PushButton, &option, &p, nullptr);
    p.restore();
}

// A capsule holding a short text.
QFont hitNameFont() { return monospacedFont(13, QFont::Bold); }
QFont hitBadgeFont() { return systemFont(10, QFont::Bold); }
QFont hitTrackFont() { return monospacedFont(10, QFont::Bold); }
QString trackMark() { return QStringLiteral("\u2605 TRACK 1"); }
// Gives the same width as the box drawCapsule draws, so hitName can reserve room for the capsules
// before anything is painted.
int capsuleWidth(const QString& text, const QFont& font) { return QFontMetrics(font).horizontalAdvance(text) + 12; }

int drawCapsule(QPainter& p, int x, int centreY, const QString& text, const QFont& font, const QColor& textColour,
                const QColor& fill) {
    const QFontMetrics metrics(font);
    // The box is 4 taller than the text's height, centred on centreY, and 12 wider than the text.
    // A radius of half its height rounds both ends.
    const QRect box(x, centreY - (metrics.height() + 4) / 2, metrics.horizontalAdvance(text) + 12, metrics.height() + 4);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(box, box.height() / 2.0, box.height() / 2.0);
    drawText(p, box, text, font, textColour, Qt::AlignCenter);
    // The right edge is returned so the caller can place the next capsule after it.
    return box.right();
}

const char* shootButtonText(CatalogView::ShootButton button) {
    switch (button) {
        case CatalogView::ShootButton::relink: return "Relink Media…";
        case CatalogView::ShootButton::people: return "People in this shoot";
        case CatalogView::ShootButton::details: return "Offload Details";
        case CatalogView::ShootButton::open: return "Open Shoot in Workspace";
    }
    // Reached only for a value outside the four cases, which then gets an empty label.
    return "";
}

class ShootDelegate : public QStyledItemDelegate {
public:
    ShootDelegate(app::OrvaneViewModel& model, std::function<void(CatalogView::ShootButton, const Uuid&)> pressed, QObject* parent)
        : QStyledItemDelegate(parent), model_(model), pressed_(std::move(pressed)) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        return {option.rect.width(), shootRowHeight};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const auto& shoots = model_.catalogShoots();
        // A row past the end of the current list draws nothing instead of indexing out of range.
        if (index.row() >= static_cast<int>(shoots.size())) return;
        const auto row = catalogRows::shootRow(shoots[static_cast<std::size_t>(index.row())]);
        QPainter& p = *painter;
        p.save();
        const QRect r = option.rect;
        roundedPanel(p, r, qColor(Theme::panelBg), qColor(Theme::border), 9);
        const QRect inner = r.adjusted(10, 10, -10, -10);
        int titleRight = inner.right();
        // The verified shield takes the right end of the title line, and the title's width shrinks
        // by 22 to leave it room.
        if (row.verified) {
            p.drawPixmap(inner.right() - 14, inner.top() + 1, symbolPixmap("checkmark.shield.fill", qColor(Theme::accentEmerald), 15));
            titleRight -= 22;
        }
        drawText(p, QRect(inner.left(), inner.top(), titleRight - inner.left(), 17), row.title, systemFont(13, QFont::Bold), Qt::white);
        drawText(p, QRect(inner.left(), inner.top() + 22, inner.width(), 14), row.totals, monospacedFont(11),
                 row.damaged ? qColor(Theme::accentRose) : qColor(Theme::subtleText));
        drawText(p, QRect(inner.left(), inner.top() + 41, inner.width(), 13),
                 catalogRows::fittedDrives(row, QFontMetrics(systemFont(10)), inner.width()), systemFont(10),
                 secondaryColour());
        // Read once per paint. While the desk is busy, buttons that shootButtonEnabled refuses are
        // drawn disabled.
        const bool busy = model_.deskBusy();
        for (auto button : {CatalogView::ShootButton::relink, CatalogView::ShootButton::people,
                            CatalogView::ShootButton::details, CatalogView::ShootButton::open}) {
            drawButton(p, option.widget, CatalogView::shootButtonRect(r, button), actionText(shootButtonText(button)),
                       enabled(button, busy));
        }
        p.restore();
    }

    // Only a left-button release is handled. A release on any of the four buttons is consumed even
    // when that button is disabled, so it does not fall through to the list. A release elsewhere
    // in the row is left unhandled.
    bool editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option, const QModelIndex& index) override {
        if (event->type() != QEvent::MouseButtonRelease) return false;
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton) return false;
        const auto& shoots = model_.catalogShoots();
        if (index.row() >= static_cast<int>(shoots.size())) return false;
        const Uuid id = shoots[static_cast<std::size_t>(index.row())].id;
        for (auto button : {CatalogView::ShootButton::relink, CatalogView::ShootButton::people,
                            CatalogView::ShootButton::details, CatalogView::ShootButton::open}) {
            if (!CatalogView::shootButtonRect(option.rect, button).contains(mouse->position().toPoint())) continue;
            if (enabled(button, model_.deskBusy())) pressed_(button, id);
            return true;
        }
        return false;
    }

    static bool enabled(CatalogView::ShootButton button, bool busy) { return CatalogView::shootButtonEnabled(button, busy); }

    // A button that waits says what for.
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override {
        // Over a disabled button the tooltip shows the reason, and it is tied to that button's
        // rectangle so it hides once the pointer leaves. Over an enabled button or empty row
        // space, any tooltip is hidden and the event is still reported as handled, so the base
        // delegate shows none.
        if (event->type() == QEvent::ToolTip) {
            for (auto button : {CatalogView::ShootButton::relink, CatalogView::ShootButton::people,
                                CatalogView::ShootButton::details, CatalogView::ShootButton::open}) {
                if (!CatalogView::shootButtonRect(option.rect, button).contains(event->pos())) continue;
                const QString why = CatalogView::shootButtonReason(button, model_);
                if (why.isEmpty()) break;
                QToolTip::showText(event->globalPos(), why, view->viewport(), CatalogView::shootButtonRect(option.rect, button));
                return true;
            }
            QToolTip::hideText();
            event->ignore();
            return true;
        }
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    }

private:
    app::OrvaneViewModel& model_;
    std::function<void(CatalogView::ShootButton, const Uuid&)> pressed_;
};

class HitDelegate : public QStyledItemDelegate {
public:
    HitDelegate(app::OrvaneViewModel& model, std::function<void(const CatalogClipHit&, bool connected)> pressed, QObject* parent)
        : QStyledItemDelegate(parent), model_(model), pressed_(std::move(pressed)) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override { return {option.rect.width(), hitRowHeight}; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const auto& hits = model_.catalogHits();
        if (index.row() >= static_cast<int>(hits.size())) return;
        const CatalogClipHit& hit = hits[static_cast<std::size_t>(index.row())];
        // Worked out again at each drawing, so a drive plugged in shows at the next one.
        const bool connected = catalogRows::mediaConnected(hit.primaryPath);
        const auto row = catalogRows::hitRow(hit, connected);
        QPainter& p = *painter;
        p.save();
        const QRect r = option.rect;
        roundedPanel(p, r, qColor(Theme::panelBg), qColor(Theme::border), 9);
        const QRect thumb(r.left() + 10, r.top() + 10, 104, 58);
        // The thumbnail is read from disk and decoded again at every paint. When there is none, a
        // film symbol on an elevated rounded box takes its place.
        if (const auto image = catalogRows::thumbnail(hit.thumbnailPath)) {
            QPainterPath clip;
            clip.addRoundedRect(thumb, 6, 6);
            // Clipping to a rounded path gives the image the same 6-pixel corners as the
            // placeholder. Clipping is switched off straight after, so later drawing is not cut.
            p.setClipPath(clip);
            p.drawImage(thumb, *image);
            p.setClipping(false);
        } else {
            roundedPanel(p, thumb, qColor(Theme::elevatedBg), std::nullopt, 6);
            p.drawPixmap(thumb.center().x() - 9, thumb.center().y() - 9, symbolPixmap("film", secondaryColour(), 18));
        }
        // These bounds must match hitName's. It works out left as r.left() + 126, from the same
        // 104-wide thumbnail at +10 plus 13, and right as 12 before the same button.
        const QRect button = CatalogView::hitButtonRect(r, row.action);
        const int left = thumb.right() + 13;
        const int right = button.left() - 12;
        // Title line.
        const QFont stateFont = monospacedFont(10, QFont::Bold);
        const int stateWidth = QFontMetrics(stateFont).horizontalAdvance(row.driveState) + 8;
        const int titleY = r.top() + 10;
        const int centre = titleY + 9;
        // hitName has already reserved room for the capsules and the drive state, so the name is
        // drawn without clipping and still stays clear of them.
        const CatalogView::HitName name = CatalogView::hitName(r, row);
        p.setFont(hitNameFont());
        p.setPen(Qt::white);
        p.drawText(name.box, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip, name.text);
        const QColor binColour = qColor(Theme::color(hit.bin));
        // The bin capsule starts 7 after the name's box, in the bin's theme colour. The best-take
        // mark follows 6 after the bin capsule's right edge.
        int x = drawCapsule(p, name.box.right() + 7, centre, row.bin, hitBadgeFont(), binColour, qColor(Theme::color(hit.bin), 0.22));
        if (row.bestTake)
            drawCapsule(p, x + 6, centre, trackMark(), hitTrackFont(), Qt::black, qColor(Theme::accentEmerald));
        // The drive state is right-aligned against the gap before the button: green when the media
        // file exists, amber when it does not.
        drawText(p, QRect(right - stateWidth, titleY, stateWidth, 18), row.driveState, stateFont,
                 connected ? qColor(Theme::accentEmerald) : qColor(Theme::accentAmber), Qt::AlignRight | Qt::AlignVCenter);
        drawText(p, QRect(left, titleY + 21, right - left, 15), row.details, monospacedFont(11), qColor(Theme::subtleText));
        if (row.remarkKind == catalogRows::Remark::crew)
            drawText(p, QRect(left, titleY + 39, right - left, 16), row.remark, systemFont(11, QFont::DemiBold), qColor(Theme::accentAmber));
        else if (row.remarkKind == catalogRows::Remark::transcript)
            drawText(p, QRect(left, titleY + 39, right - left, 16), row.remark, systemFont(11), QColor(255, 255, 255, 217));
        // The action button is always drawn enabled; only its label changes with whether the media
        // is connected.
        drawButton(p, option.widget, button, row.action, true);
        p.restore();
    }

    // connected and the action text are worked out again at click time, so the hit area matches
    // the button as it would be drawn now. Only a left release inside that button calls pressed_.
    bool editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option, const QModelIndex& index) override {
        if (event->type() != QEvent::MouseButtonRelease) return false;
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const auto& hits = model_.catalogHits();
        if (mouse->button() != Qt::LeftButton || index.row() >= static_cast<int>(hits.size())) return false;
        // Held by value, so the callback's argument does not depend on the list staying unchanged
        // while the callback runs.
        const CatalogClipHit hit = hits[static_cast<std::size_t>(index.row())];
        const bool connected = catalogRows::mediaConnected(hit.primaryPath);
        if (!CatalogView::hitButtonRect(option.rect, catalogRows::hitRow(hit, connected).action).contains(mouse->position().toPoint()))
            return false;
        pressed_(hit, connected);
        return true;
    }

private:
    app::OrvaneViewModel& model_;
    std::function<void(const CatalogClipHit&, bool)> pressed_;
};

// Settings shared by both lists: no selection or focus, per-pixel scrolling, and a transparent
// background so the pane colour shows behind the painted rows. Uniform item sizes let the view
// take every row's size from one row, which matches the fixed sizeHint.
QListView* paintedList(const char* name, QWidget* parent) {
    auto* list = new QListView(parent);
    list->setObjectName(name);
    list->setFrameShape(QFrame::NoFrame);
    list->setSelectionMode(QAbstractItemView::NoSelection);
    list->setFocusPolicy(Qt::NoFocus);
    list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    list->setUniformItemSizes(true);
    list->setMouseTracking(true);
    list->viewport()->setAutoFillBackground(false);
    list->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    return list;
}

// Each part is reparented into the new page, and equal stretches above and below centre the column
// vertically.
QWidget* emptyState(const std::vector<QWidget*>& parts, QWidget* parent) {
    auto* page = new QWidget(parent);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(10);
    column->addStretch(1);
    for (QWidget* part : parts) {
        part->setParent(page);
        column->addWidget(part, 0, Qt::AlignHCenter);
    }
    column->addStretch(1);
    return page;
}

struct Pane {
    QWidget* widget;
    QVBoxLayout* column;
    QHBoxLayout* header;
};

// One side of the split: a header bar in the panel colour over a column in the surface colour.
Pane headedPane(QWidget* parent, const char* name, int headerSpacing) {
    // The header bar becomes the column's first widget. Callers fill pane.header with controls and
    // add their own content to pane.column after it.
    Pane pane{};
    pane.widget = filled(new QWidget(parent), qColor(Theme::surfaceBg));
    pane.widget->setObjectName(name);
    pane.column = new QVBoxLayout(pane.widget);
    pane.column->setContentsMargins(0, 0, 0, 0);
    pane.column->setSpacing(0);
    auto* bar = filled(new QWidget(pane.widget), qColor(Theme::panelBg));
    pane.header = new QHBoxLayout(bar);
    pane.header->setContentsMargins(12, 12, 12, 12);
    pane.header->setSpacing(headerSpacing);
    pane.column->addWidget(bar);
    return pane;
}

}  // namespace

// Buttons stack vertically, each inset 10 from the row's left edge. tops and heights are indexed
// by the button's underlying value, so that value must run 0 to 3. The +10 and -10 cancel, leaving
// tops as offsets from the row's top: the button at index 3 sits 158 down and is 20 tall. The
// width is the label's advance plus 24, or plus 16 for open.
QRect CatalogView::shootButtonRect(const QRect& row, ShootButton button) {
    const QFontMetrics metrics(systemFont(12));
    const int tops[] = {69, 98, 127, 158};
    const int heights[] = {24, 24, 24, 20};
    const int at = static_cast<int>(button);
    const int width = metrics.horizontalAdvance(QString::fromUtf8(shootButtonText(button))) + (button == ShootButton::open ? 16 : 24);
    return {row.left() + 10, row.top() + 10 + tops[at] - 10, width, heights[at]};
}

// When the desk is not busy, all four buttons are enabled. While it is busy, only details and open
// stay enabled.
bool CatalogView::shootButtonEnabled(ShootButton button, bool deskBusy) {
    // The controller itself ignores an open while busy.
    return !deskBusy || button == ShootButton::details || button == ShootButton::open;
}

// An enabled button gets an empty reason, which helpEvent treats as no tooltip. For a disabled
// one, a running background operation with a non-empty name is named first; otherwise the text
// falls back to the offload, or else to a general wording.
QString CatalogView::shootButtonReason(ShootButton button, const app::OrvaneViewModel& model) {
    if (shootButtonEnabled(button, model.deskBusy())) return {};
    if (const auto& work = model.backgroundOperation(); work && !work->empty())
        return QStringLiteral("Available when \u201C") + qText(*work) + QStringLiteral("\u201D ends.");
    return model.isRunningPipeline() ? QStringLiteral("Available when the offload ends.")
                                     : QStringLiteral("Available when the current work ends.");
}

// Mirrors the hit painter's title-line layout without painting. Example, for a row whose left is
// 0: left is 126; with the button starting at 719, right is 707; a drive state 80 wide and a
// 60-wide bin capsule make marks 78, leaving a room of 423. Room never drops below 40, so a
// crowded row still shows part of the name.
CatalogView::HitName CatalogView::hitName(const QRect& r, const catalogRows::HitRow& hit) {
    const int left = QRect(r.left() + 10, 0, 104, 1).right() + 13;
    const int right = hitButtonRect(r, hit.action).left() - 12;
    const int state = QFontMetrics(monospacedFont(10, QFont::Bold)).horizontalAdvance(hit.driveState) + 8;
    // The marks after the name, 6 apart, and a gap before the drive state.
    int marks = 6 + capsuleWidth(hit.bin, hitBadgeFont()) + 12;
    if (hit.bestTake) marks += 6 + capsuleWidth(trackMark(), hitTrackFont());
    const QFontMetrics metrics(hitNameFont());
    const int room = std::max(40, right - left - state - marks);
    // A name that fits is drawn whole: measured to the pixel, eliding would cut a name that fits exactly.
    const int whole = metrics.horizontalAdvance(hit.fileName);
    if (whole <= room) return {QRect(left, r.top() + 10, whole, 18), hit.fileName};
    return {QRect(left, r.top() + 10, room, 18), metrics.elidedText(hit.fileName, Qt::ElideRight, room)};
}

// The button is 22 tall, centred vertically, and ends 10 before the row's right edge; in a 78-high
// row its top is 28 below the row's. Its width is the text's advance plus 20.
QRect CatalogView::hitButtonRect(const QRect& row, const QString& text) {
    const int width = QFontMetrics(systemFont(12)).horizontalAdvance(text) + 20;
    return {row.right() - 10 - width, row.top() + (row.height() - 22) / 2, width, 22};
}

// The seen values start as the current filters, so changed() refreshes only on a later real
// change.
CatalogView::CatalogView(app::OrvaneViewModel& model, QWidget* parent)
    : QWidget(parent),
      model_(model),
      seenQuery_(model.catalogQuery()),
      seenBin_(model.catalogBinFilter()),
      seenBestOnly_(model.catalogBestOnly()) {
    setObjectName("catalogView");
    peopleFactory_ = PeopleView::sheet();
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* split = new QSplitter(Qt::Horizontal, this);
    split->setObjectName("catalogSplit");
    split->setChildrenCollapsible(false);
    auto* archive = makeArchivePane(split);
    // The archive pane stays between 270 and 350 wide, and the search pane takes all extra width
    // through its stretch factor. Neither pane can be collapsed.
    archive->setMinimumWidth(270);
    archive->setMaximumWidth(350);
    auto* search = makeSearchPane(split);
    search->setMinimumWidth(620);
    split->addWidget(archive);
    split->addWidget(search);
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    split->setSizes({340, 900});
    outer->addWidget(split);
    // Subscribed only after both panes exist, because changed() and refreshControls use their
    // widgets. The destructor removes this observer so the callback never reaches a destroyed
    // view.
    observer_ = model_.observe([this](Field field) { changed(field); });
    refreshControls();
}

CatalogView::~CatalogView() { model_.unobserve(observer_); }

QWidget* CatalogView::makeArchivePane(QWidget* parent) {
    const Pane parts = headedPane(parent, "shootArchivePane", 6);
    QWidget* pane = parts.widget;
    QVBoxLayout* column = parts.column;
    QHBoxLayout* header = parts.header;
    // The pane is too narrow for the title and the four controls side by side: the title has the
    // line above them to itself, on the same bar.
    auto* titleBar = filled(new QWidget(pane), qColor(Theme::panelBg));
    auto* titleLine = new QHBoxLayout(titleBar);
    titleLine->setContentsMargins(12, 12, 12, 0);
    auto* title = new ElidedLabel(QStringLiteral("OFFLINE SHOOT ARCHIVE"), monospacedFont(11, QFont::Bold), qColor(Theme::subtleText), titleBar);
    title->setObjectName("archiveTitle");
    titleLine->addWidget(title, 1);
    // Inserted at index 0, above the header bar that headedPane added. The header's top margin
    // shrinks to 8 so the two bars read as one.
    column->insertWidget(0, titleBar);
    header->setContentsMargins(12, 8, 12, 12);
    header->addStretch(1);
    people_ = borderedButton(QStringLiteral("People"), ControlSize::mini, pane);
    people_->setObjectName("peopleButton");
    connect(people_, &QPushButton::clicked, this, [this] { openPeople(); });
    header->addWidget(people_);
    auto* findShot = borderedButton(QStringLiteral("Find Shot"), ControlSize::mini, pane);
    findShot->setObjectName("findShotButton");
    // Switches to the search desk page and the production tab.
    connect(findShot, &QPushButton::clicked, this, [this] {
        model_.setDeskPage(app::DeskPage::search);
        model_.setActiveTab(app::WorkspaceTab::production);
    });
    header->addWidget(findShot);
    backups_ = new QToolButton(pane);
    backups_->setObjectName("backupsMenu");
    backups_->setText(QStringLiteral("Backups"));
    backups_->setIcon(symbolIcon("archivebox", Qt::white, 14));
    backups_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    backups_->setAutoRaise(true);
    backups_->setPopupMode(QToolButton::InstantPopup);
    backups_->setToolTip(QStringLiteral("Catalog backup and restore"));
    auto* menu = new QMenu(backups_);
    // The argument selects backup (false) or restore (true).
    connect(menu->addAction(QStringLiteral("Back Up Catalog…")), &QAction::triggered, this, [this] { model_.manageArchive(false); });
    connect(menu->addAction(QStringLiteral("Restore Catalog…")), &QAction::triggered, this, [this] { model_.manageArchive(true); });
    backups_->setMenu(menu);
    header->addWidget(backups_);
    auto* refresh = plainButton(pane);
    refresh->setObjectName("refreshButton");
    refresh->setIcon(symbolIcon("arrow.clockwise", Qt::white, 14));
    connect(refresh, &QPushButton::clicked, this, [this] { model_.refreshCatalog(); });
    header->addWidget(refresh);
    column->addWidget(divider(pane));

    // Page 0 is the empty state and page 1 the list; refreshControls switches pages by that order.
    shootBody_ = new QStackedWidget(pane);
    auto* emptyTitle = plainLabel(QStringLiteral("No cataloged shoots yet"), systemFont(12, QFont::DemiBold), Qt::white, nullptr);
    auto* hint = plainLabel(QStringLiteral("Every offload automatically saves a permanent SQLite FTS5 catalog searchable with SSDs unplugged."),
                            systemFont(11), qColor(Theme::subtleText), nullptr);
    hint->setWordWrap(true);
    hint->setAlignment(Qt::AlignCenter);
    auto* empty = emptyState({emptyTitle, hint}, shootBody_);
    empty->setObjectName("noShoots");
    shootBody_->addWidget(empty);
    shoots_ = paintedList("shootList", shootBody_);
    shoots_->setSpacing(4);
    shoots_->setContentsMargins(6, 6, 6, 6);
    auto* shootModel = new ListModel([this] { return static_cast<int>(model_.catalogShoots().size()); }, shoots_);
    shootModel_ = shootModel;
    shoots_->setModel(shootModel);
    // Each button goes to one model action. people goes through peopleInShoot, which loads the
    // shoot first.
    shoots_->setItemDelegate(new ShootDelegate(model_, [this](ShootButton button, const Uuid& id) {
        switch (button) {
            case ShootButton::relink: model_.relinkMedia(id); break;
            case ShootButton::people: peopleInShoot(id); break;
            case ShootButton::details: model_.showCardDetails(id); break;
            case ShootButton::open: model_.openShootFromCatalog(id); break;
        }
    }, shoots_));
    shootBody_->addWidget(shoots_);
    column->addWidget(shootBody_, 1);
    return pane;
}

QWidget* CatalogView::makeSearchPane(QWidget* parent) {
    const Pane parts = headedPane(parent, "clipSearchPane", 10);
    QWidget* pane = parts.widget;
    QVBoxLayout* column = parts.column;
    QHBoxLayout* bar = parts.header;
    bar->addWidget(symbolLabel("magnifyingglass", qColor(Theme::accentCyan), 16, pane));
    query_ = new QLineEdit(pane);
    query_->setObjectName("searchField");
    query_->setFrame(false);
    query_->setFont(systemFont(13));
    query_->setPlaceholderText(QStringLiteral("Search people, scenes, best takes, transcripts, cameras, or checksums…"));
    // textEdited fires only for user typing, not for the setText in refreshControls, so syncing
    // the field from the model does not echo back. The comparison also skips setting an unchanged
    // query.
    connect(query_, &QLineEdit::textEdited, this, [this](const QString& text) {
        const std::string typed = text.toStdString();
        if (typed != model_.catalogQuery()) model_.setCatalogQuery(typed);
    });
    bar->addWidget(query_, 1);
    binMenu_ = borderedButton(QStringLiteral("All Bins"), ControlSize::regular, pane);
    binMenu_->setObjectName("binMenu");
    binMenu_->setFixedWidth(120);
    auto* menu = new QMenu(binMenu_);
    menu->setObjectName("binMenuItems");
    // The filter is set only when it differs, so choosing the current bin causes no refresh.
    const auto choose = [this](std::optional<ShotBin> bin) {
        if (bin != model_.catalogBinFilter()) model_.setCatalogBinFilter(bin);
    };
    connect(menu->addAction(QStringLiteral("All Bins")), &QAction::triggered, this, [choose] { choose(std::nullopt); });
    menu->addSeparator();
    // One entry per bin value, after All Bins and a separator.
    for (const ShotBin bin : EnumCases<ShotBin>::all)
        connect(menu->addAction(actionText(std::string(rawValue(bin)))), &QAction::triggered, this, [choose, bin] { choose(bin); });
    binMenu_->setMenu(menu);
    bar->addWidget(binMenu_);
    bestOnly_ = new QCheckBox(QStringLiteral("Best Takes"), pane);
    bestOnly_->setObjectName("bestTakesToggle");
    bestOnly_->setFont(systemFont(11));
    // clicked fires only on user clicks, not on the setChecked in refreshControls, so syncing the
    // box is not reported back to the model.
    connect(bestOnly_, &QCheckBox::clicked, this, [this](bool on) {
        if (on != model_.catalogBestOnly()) model_.setCatalogBestOnly(on);
    });
    bar->addWidget(bestOnly_);
    column->addWidget(divider(pane));
    unreadable_ = plainLabel(QString(), systemFont(11, QFont::DemiBold), qColor(Theme::accentRose), pane);
    unreadable_->setObjectName("unreadableShoots");
    unreadable_->setContentsMargins(12, 6, 12, 6);
    unreadable_->setWordWrap(true);
    // Stays hidden until refreshControls has a non-empty note to show.
    unreadable_->hide();
    column->addWidget(unreadable_);

    hitBody_ = new QStackedWidget(pane);
    auto* symbol = symbolLabel("externaldrive.badge.questionmark", qColor(Theme::subtleText), 36, nullptr);
    auto* title = plainLabel(QStringLiteral("No matching clips in offline catalog"), systemFont(14, QFont::DemiBold), Qt::white, nullptr);
    auto* hint = plainLabel(QStringLiteral("Try searching a spoken phrase, a bin name like \"Golden Hour\" or \"Drone\", or a camera codec."),
                            systemFont(11), qColor(Theme::subtleText), nullptr);
    auto* empty = emptyState({symbol, title, hint}, hitBody_);
    empty->setObjectName("noHits");
    hitBody_->addWidget(empty);
    hits_ = paintedList("hitList", hitBody_);
    hits_->setSpacing(4);
    auto* hitModel = new ListModel([this] { return static_cast<int>(model_.catalogHits().size()); }, hits_);
    hitModel_ = hitModel;
    hits_->setModel(hitModel);
    // A connected hit reveals its media file; otherwise the press opens the hit's shoot from the
    // catalog.
    hits_->setItemDelegate(new HitDelegate(model_, [this](const CatalogClipHit& hit, bool connected) {
        if (connected) reveal(hit.primaryPath);
        else model_.openShootFromCatalog(hit.shootID);
    }, hits_));
    hitBody_->addWidget(hits_);
    column->addWidget(hitBody_, 1);
    return pane;
}

void CatalogView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Only a non-spontaneous show refreshes the catalog: one caused by the application showing the
    // widget, not by the window system exposing it again.
    if (!event->spontaneous()) model_.refreshCatalog();
}

// A filter field refreshes the catalog only when its value differs from the last one seen; an
// unchanged value returns before refreshControls. A list field resets the matching model so the
// list re-reads its length. Session and busy-state fields repaint the shoot rows so the buttons'
// enabled state updates. Any other field returns without touching the controls.
void CatalogView::changed(Field field) {
    switch (field) {
        case Field::catalogQuery:
            if (model_.catalogQuery() == seenQuery_) return;
            seenQuery_ = model_.catalogQuery();
            model_.refreshCatalog();
            break;
        case Field::catalogBinFilter:
            if (model_.catalogBinFilter() == seenBin_) return;
            seenBin_ = model_.catalogBinFilter();
            model_.refreshCatalog();
            break;
        case Field::catalogBestOnly:
            if (model_.catalogBestOnly() == seenBestOnly_) return;
            seenBestOnly_ = model_.catalogBestOnly();
            model_.refreshCatalog();
            break;
        case Field::catalogShoots: static_cast<ListModel*>(shootModel_)->reset(); break;
        case Field::catalogHits: static_cast<ListModel*>(hitModel_)->reset(); break;
        case Field::session:
        case Field::isRunningPipeline:
        case Field::backgroundOperation:
            shoots_->viewport()->update();
            break;
        default: return;
    }
    refreshControls();
}

void CatalogView::refreshControls() {
    // People needs clips in the loaded session, and Backups waits while the desk is busy.
    people_->setEnabled(!model_.session().clips.empty());
    backups_->setEnabled(!model_.deskBusy());
    shootBody_->setCurrentIndex(model_.catalogShoots().empty() ? 0 : 1);
    hitBody_->setCurrentIndex(model_.catalogHits().empty() ? 0 : 1);
    const QString note = catalogRows::unreadableNote(model_.catalogShoots());
    unreadable_->setText(note);
    unreadable_->setVisible(!note.isEmpty());
    // The text is written only when it differs, and with the field's signals blocked, so the
    // cursor is not reset on every change and nothing is sent back to the model.
    if (query_->text().toStdString() != model_.catalogQuery()) {
        QSignalBlocker block(query_);
        query_->setText(qText(model_.catalogQuery()));
    }
    const auto bin = model_.catalogBinFilter();
    binMenu_->setText(bin ? actionText(std::string(rawValue(*bin))) : QStringLiteral("All Bins"));
    QSignalBlocker block(bestOnly_);
    bestOnly_->setChecked(model_.catalogBestOnly());
}

void CatalogView::openPeople() {
    // Does nothing without a factory or while peopleSheet_ is set, so a second press does not open
    // another sheet.
    if (!peopleFactory_ || peopleSheet_) return;
    peopleSheet_ = presentSheet(this, model_, peopleFactory_, {});
}

void CatalogView::peopleInShoot(const Uuid& shoot) {
    // The shoot is loaded into the workspace first and the catalog tab is kept active, so the
    // sheet opens over this view.
    model_.openShootFromCatalog(shoot);
    model_.setActiveTab(app::WorkspaceTab::catalog);
    // Opens only when the shoot was really loaded.
    if (model_.session().id == shoot) openPeople();
}

void CatalogView::reveal(const std::string& primaryPath) {
    // The stored path is outside input: only an existing regular file is shown.
    if (!catalogRows::mediaConnected(primaryPath)) return;
    model_.revealInFileManager(std::filesystem::path(primaryPath));
}

}  // namespace orvane::ui
