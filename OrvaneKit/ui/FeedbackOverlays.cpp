/*
 * Builds three feedback surfaces: a toast banner at the bottom of its parent, a small indicator
 * for a running operation, and a window-modal report dialog. ToastBanner::show stores the dismiss
 * callback and rebuilds its icon and text only for a banner that differs from the one shown.
 * place() then sizes the banner from the text's wrapped height, and paintEvent draws the rounded
 * body and its shadow inside the widget's own margins. OperationIndicator pairs an indeterminate
 * progress bar with an eliding label. ReportSheet keeps the id of the report it shows, and done()
 * clears it and calls onClosed unless dismissQuietly is closing it.
 */
#include "ui/FeedbackOverlays.h"

#include "ui/ElidedLabel.h"
#include "ui/FittedText.h"
#include "ui/QtTheme.h"
#include "ui/SymbolIcons.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QTextDocument>
#include <QVBoxLayout>

#include <cmath>
#include <memory>

namespace orvane::ui {
namespace Theme = app::OrvaneTheme;

namespace {
// Transparent pixels around the body kept for the shadow; the layout margins, place() and
// paintEvent all derive from it, so changing it moves all three together.
constexpr int shadowRoom = 14;
}  // namespace

ToastBanner::ToastBanner(QWidget* parent) : QWidget(parent) {
    setObjectName("toastBanner");
    // The shadow area outside the rounded body must show what lies beneath.
    setAttribute(Qt::WA_TranslucentBackground);
    // With shadowRoom 14 the margins below come to 28 left and right, 17 top and 31 bottom. That
    // is paintEvent's body inset (14, 7, 14, 21) plus 14 and 10 of padding inside the body.
    auto* row = new QHBoxLayout(this);
    // The shadow is drawn inside the widget, below and around the rounded body.
    row->setContentsMargins(14 + shadowRoom, 10 + shadowRoom / 2, 14 + shadowRoom, 10 + shadowRoom * 3 / 2);
    row->setSpacing(10);
    icon_ = new QLabel(this);
    scroll_ = new QScrollArea(this);
    scroll_->setObjectName("bannerScroll");
    scroll_->setFrameShape(QFrame::NoFrame);
    // The text follows the viewport's width and sets its own height, so a message taller than the
    // scroll area scrolls vertically.
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll_->setAutoFillBackground(false);
    scroll_->viewport()->setAutoFillBackground(false);
    // Lines break between words, and inside a word (a long path) only where it is wider than the toast.
    text_ = new FittedText(scroll_);
    text_->setObjectName("bannerText");
    text_->setReadOnly(true);
    text_->setFrameShape(QFrame::NoFrame);
    text_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    text_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    text_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    text_->setFont(systemFont(12, QFont::Medium));
    text_->document()->setDocumentMargin(0);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text_->setAutoFillBackground(false);
    text_->viewport()->setAutoFillBackground(false);
    scroll_->setWidget(text_);
    close_ = new QToolButton(this);
    close_->setObjectName("bannerClose");
    close_->setAutoRaise(true);
    close_->setCursor(Qt::PointingHandCursor);
    close_->setIcon(symbolIcon("xmark", secondaryColour(), 11));
    close_->setToolTip(QStringLiteral("Close"));
    row->addWidget(icon_, 0, Qt::AlignVCenter);
    row->addWidget(scroll_, 1);
    row->addWidget(close_, 0, Qt::AlignVCenter);
    // The button does not hide the banner; it only calls the callback from the latest show, and
    // does nothing if that callback is empty.
    connect(close_, &QToolButton::clicked, this, [this] {
        if (onDismiss_) onDismiss_();
    });
    setVisible(false);
}

// The dismiss callback is replaced on every call, even for the same banner.
void ToastBanner::show(const Banner& banner, std::function<void()> onDismiss) {
    onDismiss_ = std::move(onDismiss);
    // An equal banner leaves icon and text untouched, so a repeated show does not reset the text
    // or its selection.
    if (shown_ != banner) {
        shown_ = banner;
        const QColor colour = qColor(banner.tint);
        icon_->setPixmap(symbolPixmap(banner.symbol, colour, 16, devicePixelRatioF()));
        text_->setPlainText(qText(banner.text));
    }
    setVisible(true);
    // place() runs after the banner becomes visible; raise() keeps it above its sibling widgets.
    place();
    raise();
}

void ToastBanner::place() {
    QWidget* pane = parentWidget();
    if (!pane) return;
    // An outer of 2 plus the 14 of shadow room puts the body 16 from the pane's edges. For
    // example, a pane 1000 wide gives a width of min(788, 996) = 788.
    const int outer = 16 - shadowRoom;
    const int width = std::min(760 + 2 * shadowRoom, pane->width() - 2 * outer);
    // The text's own width: the toast's less its margins, the mark, the close button and the gaps.
    const QMargins margins = layout()->contentsMargins();
    const int spacing = static_cast<QHBoxLayout*>(layout())->spacing();
    // The text width is at least 40, so a very narrow pane still gets a measurable width.
    const int textWidth = std::max(width - margins.left() - margins.right() - icon_->sizeHint().width() -
                                       close_->sizeHint().width() - 2 * spacing,
                                   40);
    // A message taller than a third of the pane scrolls; its first lines and the close button show.
    const int most = std::max(pane->height() / 3 - margins.top() - margins.bottom(), 3 * text_->fontMetrics().lineSpacing());
    // The text row is at least as tall as the close button and at most `most`; the scroll area
    // covers the rest.
    const int textHeight = std::min(std::max(textHeightAt(textWidth), close_->sizeHint().height()), most);
    const int height = textHeight + margins.top() + margins.bottom();
    // The banner is centred horizontally, and its bottom edge sits `outer` above the pane's
    // bottom.
    setGeometry((pane->width() - width) / 2, pane->height() - height - outer, width, height);
}

int ToastBanner::textHeightAt(int width) const {
    // Measuring a clone means setting its text width leaves the shown document's layout alone; the
    // unique_ptr deletes the clone on return.
    std::unique_ptr<QTextDocument> lines(text_->document()->clone());
    lines->setTextWidth(width);
    return static_cast<int>(std::ceil(lines->size().height()));
}

int ToastBanner::reservedHeight() const {
    // This measures from the banner's top to the pane's bottom, so it includes the shadow room and
    // the outer gap; it is clamped at 0.
    if (!parentWidget() || !isVisibleTo(parentWidget())) return 0;
    return std::max(parentWidget()->height() - y(), 0);
}

void ToastBanner::paintEvent(QPaintEvent*) {
    // Nothing is drawn until the first show.
    if (!shown_) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF body = QRectF(rect()).adjusted(shadowRoom, shadowRoom / 2.0, -shadowRoom, -shadowRoom * 1.5);
    // A soft shadow, black at 0.45 at its core, 6 below the body.
    for (int i = shadowRoom; i > 0; i -= 2) {
        QPainterPath shadow;
        shadow.addRoundedRect(body.translated(0, 6).adjusted(-i / 2.0, -i / 2.0, i / 2.0, i / 2.0), 10 + i / 2.0,
                              10 + i / 2.0);
        painter.fillPath(shadow, QColor(0, 0, 0, static_cast<int>(0.45 * 255 / (shadowRoom / 2 + 1))));
    }
    QPainterPath path;
    path.addRoundedRect(body, 10, 10);
    painter.fillPath(path, qColor(Theme::elevatedBg));
    // The outline takes the banner's tint, with 0.55 passed to qColor.
    painter.setPen(QPen(qColor(shown_->tint, 0.55), 1));
    painter.drawPath(path);
}

OperationIndicator::OperationIndicator(QWidget* parent) : QWidget(parent) {
    setObjectName("operationIndicator");
    setAttribute(Qt::WA_TranslucentBackground);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(8);
    spinner_ = new QProgressBar(this);
    // A range of 0 to 0 makes QProgressBar show its busy animation rather than a value.
    spinner_->setRange(0, 0);
    spinner_->setTextVisible(false);
    spinner_->setFixedSize(36, 6);
    // A long text gives way to the shoot's name beside it.
    text_ = new ElidedLabel({}, QApplication::font(), QApplication::palette().color(QPalette::WindowText), this);
    text_->setObjectName("operationText");
    // Past 420 pixels the eliding label cuts its text and offers the whole text as its tooltip.
    text_->setMaximumWidth(420);
    row->addWidget(spinner_);
    row->addWidget(text_);
    setVisible(false);
}

void OperationIndicator::show(const QString& text) {
    // Only the text and visibility change; the label works out its elision when it repaints.
    text_->setText(text);
    setVisible(true);
}

void OperationIndicator::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 8, 8);
    // The translucent material: the raised surface, nearly opaque.
    painter.fillPath(path, qColor(Theme::elevatedBg, 0.92));
    painter.setPen(QPen(qColor(Theme::border), 1));
    painter.drawPath(path);
}

ReportSheet::ReportSheet(QWidget* parent, std::function<void()> onClosed)
    : QDialog(parent), onClosed_(std::move(onClosed)) {
    setObjectName("reportSheet");
    // The dialog blocks input only to its parent window.
    setWindowModality(Qt::WindowModal);
    // An edge of its own, so the sheet stands out where the window manager draws no frame.
    setStyleSheet(QStringLiteral("QDialog#reportSheet { border: 1px solid rgba(255,255,255,0.14); }"));
    setMinimumSize(580, 320);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);
    title_ = new QLabel(this);
    title_->setObjectName("reportTitle");
    title_->setTextFormat(Qt::PlainText);
    title_->setFont(systemFont(15, QFont::DemiBold));
    text_ = new QPlainTextEdit(this);
    text_->setObjectName("reportText");
    text_->setReadOnly(true);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    text_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* done = buttons->addButton(QStringLiteral("Done"), QDialogButtonBox::AcceptRole);
    done->setObjectName("reportDone");
    done->setDefault(true);
    done->setAutoDefault(true);
    // Done goes through accept(), and from there through the overridden done().
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    column->addWidget(title_);
    column->addWidget(text_, 1);
    column->addWidget(buttons);
}

void ReportSheet::present(const app::WorkflowReport& report) {
    // Presenting the same report again while it is visible does nothing.
    if (reportID_ == report.id && isVisible()) return;
    reportID_ = report.id;
    setWindowTitle(qText(report.title));
    title_->setText(qText(report.title));
    text_->setPlainText(qText(report.text));
    // A different report arriving while the sheet is open replaces its contents in place, without
    // opening the dialog again.
    if (!isVisible()) open();
}

void ReportSheet::dismissQuietly() {
    if (!isVisible()) return;
    // reject() ends in done(), which reads quiet_ to skip onClosed_; the flag is reset straight
    // after.
    quiet_ = true;
    reject();
    quiet_ = false;
}

void ReportSheet::done(int result) {
    QDialog::done(result);
    // Every way of closing reaches done(), so the id is cleared before onClosed_ runs.
    reportID_.reset();
    if (!quiet_ && onClosed_) onClosed_();
}

}  // namespace orvane::ui
