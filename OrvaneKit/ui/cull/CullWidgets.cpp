/*
 * Builds the small widgets that the cull and ranker screens share: a painted capsule label,
 * filter-chip colours, plain-text labels, tinted buttons, an empty-state column, crew rows and a
 * framed preview, plus a wrapping layout. Each helper creates Qt objects under the parent it is
 * given, so Qt's parent tree owns them. clearLayout defers deletion, so a widget whose own click
 * started a rebuild survives until control is back in the event loop. FlowLayout keeps its items
 * in items_ and computes all geometry in one pass, arrange: heightForWidth calls it as a dry run,
 * and setGeometry calls it to place the items.
 */
#include "ui/cull/CullWidgets.h"

#include "ui/Controls.h"
#include "ui/PanelFrame.h"
#include "ui/PreviewPlayer.h"
#include "ui/QtTheme.h"
#include "ui/SymbolIcons.h"

#include <QHBoxLayout>
#include <QLayout>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace orvane::ui::cull {

Pill::Pill(const QString& text, const QFont& font, const QColor& textColour, const QColor& fill,
           std::optional<QColor> outline, int horizontalPadding, int verticalPadding, QWidget* parent)
    : QLabel(parent), fill_(fill), outline_(outline) {
    // Plain text, so a "<" or "&" in the text is shown as written and never read as markup.
    setTextFormat(Qt::PlainText);
    setText(text);
    setFont(font);
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, textColour);
    setPalette(palette);
    // The padding becomes the contents margins, so the size hint grows by it and the capsule drawn
    // over rect() surrounds the text with that inset; the fixed policy keeps the pill at its hint.
    setContentsMargins(horizontalPadding, verticalPadding, horizontalPadding, verticalPadding);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void Pill::paintEvent(QPaintEvent* event) {
    {
        // The painter lives in its own scope, so it is gone before QLabel::paintEvent opens its
        // own painter; a widget can be painted by only one painter at a time.
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The half-pixel inset puts a 1-pixel outline on pixel centres, so the edges are not
        // clipped. A radius of half the height makes the ends fully round: a 22-pixel-tall pill
        // gives a 21-pixel box and a radius of 10.5.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const double radius = box.height() / 2;
        painter.setBrush(fill_);
        painter.setPen(outline_ ? QPen(*outline_, 1) : Qt::NoPen);
        painter.drawRoundedRect(box, radius, radius);
    }
    // The text is drawn last, on top of the capsule.
    QLabel::paintEvent(event);
}

ChipLook chipLook(const QColor& tone, bool active) {
    const QColor bar = qColor(app::OrvaneTheme::panelBg);
    // An inactive chip ignores `tone`: an elevated fill, a border outline and white text at alpha
    // 217 of 255.
    if (!active) return {qColor(app::OrvaneTheme::elevatedBg), qColor(app::OrvaneTheme::border), QColor(255, 255, 255, 217)};
    QColor tinted = tone;
    // The tone at 26% opacity is laid over the bar colour, giving the plain colour that the chip
    // shows on the bar; the text colour is then judged against that colour.
    tinted.setAlphaF(0.26f);
    const QColor fill = over(tinted, bar);
    // The chip's own colour, lightened where it alone would be too faint on its tinted fill.
    return {fill, tone, legibleOn(tone, fill)};
}

QLabel* plainLabel(const std::string& text, const QFont& font, const QColor& colour, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(qText(text));
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

QPushButton* tintedButton(const std::string& text, const QColor& tint, bool prominent, QWidget* parent, const char* symbol) {
    // Filled like every other main action: dark text on the light tint, rounded and padded.
    if (prominent) return prominentButton(actionText(text), tint, ControlSize::regular, parent, symbol ? symbol : "");
    auto* button = new QPushButton(actionText(text), parent);
    QPalette palette = button->palette();
    palette.setColor(QPalette::ButtonText, tint);
    button->setPalette(palette);
    // A plain button gets an icon only for a known symbol, drawn at 14 pixels in the same tint as
    // its text.
    if (symbol && hasSymbol(symbol))
        button->setIcon(symbolIcon(symbol, palette.color(QPalette::ButtonText), 14));
    return button;
}

EmptyState emptyState(QWidget* empty, const char* symbol, const QColor& tint, int symbolSize, const std::string& title,
                      const std::string& text) {
    auto* column = new QVBoxLayout(empty);
    column->setSpacing(14);
    // This leading stretch only centres the content once the caller adds the closing stretch.
    column->addStretch(1);
    auto* picture = new QLabel(empty);
    picture->setPixmap(symbolPixmap(symbol, tint, symbolSize, empty->devicePixelRatioF()));
    picture->setAlignment(Qt::AlignCenter);
    column->addWidget(picture);
    auto* heading = plainLabel(title, systemFont(20, QFont::Bold), Qt::white, empty);
    heading->setAlignment(Qt::AlignCenter);
    column->addWidget(heading);
    auto* line = plainLabel(text, systemFont(13), qColor(app::OrvaneTheme::subtleText), empty);
    line->setAlignment(Qt::AlignCenter);
    line->setWordWrap(true);
    column->addWidget(line);
    // The text label is returned so the caller can change it later.
    return {column, line};
}

PanelFrame* crewRow(const QColor& tone, const char* symbol, const std::string& text, const std::string& points,
                    const QColor& pointsColour, int padding, QWidget* parent) {
    QColor fill = tone;
    // The row's fill is the tone at 14% opacity; the remark takes the stretch, so the points keep
    // their natural width at the right.
    fill.setAlphaF(0.14);
    auto* row = new PanelFrame({fill, std::nullopt, 8, 0}, parent);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(padding, padding, padding, padding);
    line->setSpacing(8);
    auto* icon = new QLabel(row);
    icon->setPixmap(symbolPixmap(symbol, tone, 14, row->devicePixelRatioF()));
    line->addWidget(icon);
    auto* remark = plainLabel(text, systemFont(12, QFont::DemiBold), Qt::white, row);
    remark->setWordWrap(true);
    line->addWidget(remark, 1);
    line->addWidget(plainLabel(points, monospacedFont(11, QFont::Bold), pointsColour, row));
    return row;
}

FramedPreview framedPreview(player::Player* player, int height, QWidget* parent) {
    auto* frame = new PanelFrame({Qt::black, qColor(app::OrvaneTheme::border), 10, 0}, parent);
    frame->setFixedHeight(height);
    auto* layout = new QVBoxLayout(frame);
    // The 1-pixel margins keep the picture inside the frame's outline.
    layout->setContentsMargins(1, 1, 1, 1);
    auto* preview = new PreviewPlayer(player, frame);
    layout->addWidget(preview);
    return {frame, preview};
}

void clearLayout(QWidget* widget) {
    QLayout* layout = widget->layout();
    if (!layout) return;
    // takeAt(0) until it returns null empties the layout from the front.
    while (QLayoutItem* item = layout->takeAt(0)) {
        // Later: the widget may be the one whose click led here.
        if (QWidget* child = item->widget()) {
            child->hide();
            child->deleteLater();
        }
        // Deleting the layout item does not delete its widget; the widget goes through deleteLater
        // above.
        delete item;
    }
}

FlowLayout::FlowLayout(QWidget* parent, int spacing) : QLayout(parent), gap_(spacing) {
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout() {
    // Only the layout items are deleted here; their widgets belong to the parent widget.
    for (QLayoutItem* item : items_) delete item;
}

void FlowLayout::addItem(QLayoutItem* item) { items_.push_back(item); }

int FlowLayout::count() const { return static_cast<int>(items_.size()); }

QLayoutItem* FlowLayout::itemAt(int index) const {
    // An out-of-range index returns null, which ends Qt's loops over itemAt.
    return index >= 0 && index < count() ? items_[static_cast<std::size_t>(index)] : nullptr;
}

QLayoutItem* FlowLayout::takeAt(int index) {
    if (index < 0 || index >= count()) return nullptr;
    QLayoutItem* item = items_[static_cast<std::size_t>(index)];
    items_.erase(items_.begin() + index);
    return item;
}

// The layout never asks for more room than its lines need.
Qt::Orientations FlowLayout::expandingDirections() const { return {}; }

bool FlowLayout::hasHeightForWidth() const { return true; }

// The height at a given width comes from a dry run of arrange that places nothing.
int FlowLayout::heightForWidth(int width) const { return arrange(QRect(0, 0, width, 0), false); }

// The hint puts every visible item on one line: widths 40 and 60 with a gap of 6 give 106 wide, as
// tall as the taller item.
QSize FlowLayout::sizeHint() const {
    int width = 0;
    int height = 0;
    for (const QLayoutItem* item : items_) {
        if (item->isEmpty()) continue;
        width += (width > 0 ? gap_ : 0) + item->sizeHint().width();
        height = std::max(height, item->sizeHint().height());
    }
    return {width, height};
}

// Any item may end up alone on a line, so the minimum is the largest item's minimum.
QSize FlowLayout::minimumSize() const {
    QSize size;
    for (const QLayoutItem* item : items_)
        if (!item->isEmpty()) size = size.expandedTo(item->minimumSize());
    return size;
}

void FlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int FlowLayout::arrange(const QRect& rect, bool apply) const {
    // Lines of items first, then each line placed with its items centred on it.
    std::vector<std::vector<QLayoutItem*>> lines(1);
    int x = 0;
    for (QLayoutItem* item : items_) {
        if (item->isEmpty()) continue;
        const int width = item->sizeHint().width();
        // A wrap happens only when x > 0, so an item wider than the rect takes a line of its own
        // rather than leaving an empty one. Width 100, gap 6, items 50 and 50: 50 + 6 + 50 = 106 >
        // 100, so the second item starts line two.
        if (x > 0 && x + gap_ + width > rect.width()) {
            lines.emplace_back();
            x = 0;
        }
        x += (x > 0 ? gap_ : 0) + width;
        lines.back().push_back(item);
    }
    int y = rect.top();
    for (const auto& line : lines) {
        if (line.empty()) continue;
        int height = 0;
        for (const QLayoutItem* item : line) height = std::max(height, item->sizeHint().height());
        int left = rect.left();
        for (QLayoutItem* item : line) {
            // An item is capped at the rect's width and centred vertically in its line's height;
            // left starts at the rect's left edge on every line.
            const QSize size = item->sizeHint().boundedTo(QSize(rect.width(), height));
            if (apply) item->setGeometry(QRect(QPoint(left, y + (height - size.height()) / 2), size));
            left += size.width() + gap_;
        }
        y += height + gap_;
    }
    return std::max(y - gap_ - rect.top(), 0);
}

}  // namespace orvane::ui::cull
