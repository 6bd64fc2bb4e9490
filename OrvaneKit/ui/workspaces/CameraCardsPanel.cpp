/*
 * Shows the source-card panel: a dashed drop zone while the card queue is empty, otherwise one row
 * per queued card folder with a remove button, and a button for each camera card the volume
 * monitor reports. Adding and removing go to the model through addCardFolder and removeCardFolder.
 * Drags that carry local files highlight the drop zone through setDropTargeted, and a drop adds
 * each local path in order. refresh and refreshVolumes each rebuild their rows only when their
 * last-shown record reports a change.
 */
#include "ui/workspaces/CameraCardsPanel.h"

#include "offload/VolumeMonitor.h"
#include "ui/Controls.h"
#include "ui/ElidedLabel.h"
#include "ui/Labels.h"
#include "ui/QtTheme.h"
#include "ui/SymbolIcons.h"
#include "ui/workspaces/OffloadContent.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>

namespace orvane::ui {
namespace Theme = app::OrvaneTheme;

namespace {

// Only local files count: an http link or plain text is not a card.
bool carriesLocalFiles(const QMimeData* data) {
    // Null data or data without URLs is refused; one local file among other URLs is enough.
    if (!data || !data->hasUrls()) return false;
    const auto urls = data->urls();
    return std::any_of(urls.begin(), urls.end(), [](const QUrl& url) { return url.isLocalFile(); });
}

}  // namespace

DropZone::DropZone(QWidget* parent) : QWidget(parent) {
    setObjectName("dropZone");
    setMinimumHeight(150);
    setContentsMargins(8, 8, 8, 8);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addStretch(1);
    tray_ = symbolLabel("tray.and.arrow.down.fill", qColor(Theme::subtleText), 28, this);
    tray_->setObjectName("trayIcon");
    column->addWidget(tray_, 0, Qt::AlignHCenter);
    auto* title = plainLabel(QStringLiteral("Drop CFexpress / SD Cards or Camera Folders"),
                             systemFont(12, QFont::DemiBold), Qt::white, this);
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);
    auto* detail = plainLabel(QStringLiteral("Supports Sony FX/Alpha, RED, ARRI, Blackmagic, Canon, DJI, ProRes & HEVC."),
                              systemFont(11), qColor(Theme::subtleText), this);
    detail->setAlignment(Qt::AlignCenter);
    detail->setWordWrap(true);
    column->addWidget(detail);
    column->addStretch(1);
    // Sets the starting outline colour and tray icon, the same as after a drag leaves.
    setHighlighted(false);
}

// Amber tray icon and outline while a drag is over the panel, otherwise subtle text and border
// colours; update schedules a repaint with the new outline.
void DropZone::setHighlighted(bool highlighted) {
    const QColor tray = qColor(highlighted ? Theme::accentAmber : Theme::subtleText);
    outline_ = qColor(highlighted ? Theme::accentAmber : Theme::border);
    setSymbol(tray_, "tray.and.arrow.down.fill", tray, 28);
    update();
}

void DropZone::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A 1.5-pixel line inside the edge, 6 pixels drawn and 6 left out.
    const qreal width = 1.5;
    QPen pen(outline_, width);
    // Dash lengths are in units of the pen width, so 6 / 1.5 gives 4 widths for each dash and each
    // gap.
    pen.setDashPattern({6 / width, 6 / width});
    painter.setPen(pen);
    // Insetting by half the width keeps the whole stroke inside the widget; a line centred on the
    // edge would lose its outer half.
    const QRectF area = QRectF(rect()).adjusted(width / 2, width / 2, -width / 2, -width / 2);
    painter.drawRoundedRect(area, 10, 10);
}

CameraCardsPanel::CameraCardsPanel(app::OrvaneViewModel& model, VolumeMonitor& volumes, QWidget* parent)
    : PanelFrame(PanelFrame::panel(), parent), model_(model), volumes_(volumes) {
    setObjectName("cameraCardsPanel");
    // The whole panel takes drops; the drop zone only shows the highlight.
    setAcceptDrops(true);
    auto* column = this->column(12);

    auto* header = new QHBoxLayout;
    header->addWidget(titledSymbol("sdcard.fill", QStringLiteral("1. Camera Cards (Source)"), systemFont(13, QFont::Bold),
                                   qColor(Theme::accentAmber), this));
    header->addStretch(1);
    auto* add = borderedButton(QString::fromUtf8("Add Card…"), ControlSize::small, this);
    add->setObjectName("addCardButton");
    connect(add, &QPushButton::clicked, this, [this] { model_.chooseCardPanel(); });
    header->addWidget(add);
    column->addLayout(header);

    dropZone_ = new DropZone(this);
    column->addWidget(dropZone_);
    queueList_ = new QWidget(this);
    queueRows_ = new QVBoxLayout(queueList_);
    queueRows_->setContentsMargins(0, 0, 0, 0);
    queueRows_->setSpacing(8);
    column->addWidget(queueList_);

    const RowsSection detected = rowsSection(QStringLiteral("DETECTED CAMERA CARDS"), "detectedHeading", this);
    detected_ = detected.widget;
    detectedRows_ = detected.rows;
    column->addWidget(detected_);
    column->addStretch(1);

    refresh();
    refreshVolumes();
}

void CameraCardsPanel::refresh() {
    // Visibility follows the queue on each call, while the rows are rebuilt only when the queue
    // differs from the last one shown.
    const auto& queue = model_.queuedCardURLs();
    dropZone_->setVisible(queue.empty());
    queueList_->setVisible(!queue.empty());
    if (!shownQueue_.changed(queue)) return;
    clearRows(queueRows_);
    for (const std::filesystem::path& url : queue) {
        auto* row = new PanelFrame({qColor(Theme::elevatedBg), std::nullopt, 8, 10}, queueList_);
        row->setObjectName("queueRow");
        auto* line = row->row(10);
        line->addWidget(symbolLabel("sdcard.fill", qColor(Theme::accentAmber), 16, row));
        auto* text = new QVBoxLayout;
        text->setSpacing(2);
        // Names and paths give way in their middle: cards of one shoot differ at their ends.
        auto* name = new ElidedLabel(qText(offload::lastComponent(url)), systemFont(12, QFont::DemiBold), Qt::white, row);
        name->setObjectName("queuedName");
        name->setElideMode(Qt::ElideMiddle);
        auto* path = new ElidedLabel(qText(offload::pathText(url)), monospacedFont(10), qColor(Theme::subtleText), row);
        path->setObjectName("queuedPath");
        path->setElideMode(Qt::ElideMiddle);
        text->addWidget(name);
        text->addWidget(path);
        line->addLayout(text, 1);
        auto* remove = plainButton(row);
        remove->setObjectName("removeCardButton");
        remove->setIcon(symbolIcon("xmark.circle.fill", secondaryColour(), 16));
        remove->setIconSize(QSize(16, 16));
        // url is captured by value, so each button removes the folder it was made for.
        connect(remove, &QPushButton::clicked, this, [this, url] { model_.removeCardFolder(url); });
        line->addWidget(remove);
        queueRows_->addWidget(row);
    }
}

void CameraCardsPanel::refreshVolumes() {
    const auto cards = volumes_.cameraCards();
    // The detected section is hidden while no camera cards are mounted.
    detected_->setVisible(!cards.empty());
    if (!shownCards_.changed(cards)) return;
    clearRows(detectedRows_);
    for (const MountedVolume& volume : cards) {
        auto* button = plainButton(detected_);
        button->setObjectName("detectedCardButton");
        auto* line = new QHBoxLayout(button);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        line->addWidget(symbolLabel("plus.circle.fill", qColor(Theme::accentAmber), 15, button));
        auto* name = new ElidedLabel(qText(volume.name), systemFont(12, QFont::Medium), Qt::white, button);
        name->setObjectName("detectedName");
        name->setElideMode(Qt::ElideMiddle);
        line->addWidget(name, 1);
        // A missing brand hint shows as an empty label.
        line->addWidget(plainLabel(qText(volume.cameraBrandHint.value_or("")), systemFont(10), secondaryColour(), button));
        // The labels pass their clicks on to the button.
        for (auto* label : button->findChildren<QLabel*>()) label->setAttribute(Qt::WA_TransparentForMouseEvents);
        // The minimum height is taken from the inner layout, so the icon and labels inside the
        // button keep their room.
        button->setMinimumHeight(line->sizeHint().height());
        // The labels take no pointer, so the button tells the whole name a cut one hides.
        button->setToolTip(qText(volume.name));
        // The volume's URL, not its name, is what gets queued.
        connect(button, &QPushButton::clicked, this, [this, root = volume.url] { model_.addCardFolder(root); });
        detectedRows_->addWidget(button);
    }
}

void CameraCardsPanel::setDropTargeted(bool targeted) {
    // A call with the state already set does nothing, so the zone is not recoloured on each
    // repeated event.
    if (dropTargeted_ == targeted) return;
    dropTargeted_ = targeted;
    dropZone_->setHighlighted(targeted);
}

void CameraCardsPanel::dragEnterEvent(QDragEnterEvent* event) {
    // A refused drag leaves the highlight off.
    if (!carriesLocalFiles(event->mimeData())) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    setDropTargeted(true);
}

void CameraCardsPanel::dragMoveEvent(QDragMoveEvent* event) {
    // Accepted again on each move while local files are carried.
    if (carriesLocalFiles(event->mimeData())) event->acceptProposedAction();
    else event->ignore();
}

void CameraCardsPanel::dragLeaveEvent(QDragLeaveEvent* event) {
    // Leaving always clears the highlight, whatever the drag carried.
    setDropTargeted(false);
    event->accept();
}

void CameraCardsPanel::dropEvent(QDropEvent* event) {
    // The highlight is cleared before the check, so a refused drop also leaves it off.
    setDropTargeted(false);
    if (!carriesLocalFiles(event->mimeData())) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    // In the drop's order; a URL already queued stays single (the controller's rule).
    for (const QUrl& url : event->mimeData()->urls()) {
        // Non-local URLs mixed into a drop are skipped one by one.
        if (!url.isLocalFile()) continue;
        std::string path = url.toLocalFile().toStdString();
        // A folder dragged from a file manager may end in "/"; the chooser's URL does not.
        while (path.size() > 1 && path.back() == '/') path.pop_back();
        model_.addCardFolder(path);
    }
}

}  // namespace orvane::ui
