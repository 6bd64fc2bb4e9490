/*
 * Builds the production desk: a segmented picker for the desk pages, a scrolling column holding
 * the one current page, and a side pane with the review link's QR code and the desk player. The
 * controller holds the current page. A picker click only sets the controller's desk page, and the
 * observer in changed then rebuilds the page, refreshes it when relevant fields change, or resets
 * the shoot-bound parts of DeskState when the shoot changes. All pages share the DeskState and
 * DeskPlayer owned here and are deleted before the player. The pane's link block appears only on
 * the review page.
 */
#include "ui/desk/ProductionDeskView.h"

#include "platform/qr/QrCode.h"
#include "ui/Controls.h"
#include "ui/FittedText.h"
#include "ui/Labels.h"
#include "ui/PreviewPlayer.h"
#include "ui/QtTheme.h"
#include "ui/desk/CoveragePage.h"
#include "ui/desk/ComparePage.h"
#include "ui/desk/DeskPages.h"
#include "ui/desk/FindShotPage.h"
#include "ui/desk/ReviewPage.h"
#include "ui/desk/SoundSyncPage.h"

#include <QAbstractItemView>
#include <QButtonGroup>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QListView>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QSplitter>
#include <QVBoxLayout>

#include <algorithm>

namespace orvane::ui {
using app::DeskPage;
using app::Field;

namespace {

// Stands in when the screen was given no player: nothing loads, nothing plays.
class SilentPlayer final : public player::Player {
public:
    // Remembers only whether an item is loaded, so hasItem answers as a real player would while
    // nothing plays.
    void load(const player::Item&) override { loaded_ = true; }
    void seek(double, std::function<void(player::SeekOutcome)>) override {}
    void play() override {}
    void pause() override {}
    void unload() override { loaded_ = false; }
    bool hasItem() const override { return loaded_; }
    // Always paused at zero, with zero duration.
    bool isPaused() const override { return true; }
    double position() const override { return 0; }
    double duration() const override { return 0; }
    std::optional<std::filesystem::path> unreadableMovie() const override { return std::nullopt; }
    void setObserver(std::function<void()>) override {}
    // No video surface is offered, so no picture is drawn.
    std::unique_ptr<player::VideoSurface> openGLSurface(player::GLProcAddress, void*, std::function<void()>) override {
        return nullptr;
    }

private:
    bool loaded_ = false;
};

// The player with its controls, its picture kept at 16:9 of the pane's width.
class RatioBox : public QWidget {
public:
    RatioBox(QWidget* child, int controls, QWidget* parent) : QWidget(parent), child_(child), controls_(controls) {
        child_->setParent(this);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    bool hasHeightForWidth() const override { return true; }
    // Picture height at 16:9 plus a fixed strip for the controls: with the desk's 34-pixel
    // controls, a width of 320 gives 180 + 34 = 214.
    int heightForWidth(int width) const override { return width * 9 / 16 + controls_; }
    QSize sizeHint() const override { return {320, heightForWidth(320)}; }

protected:
    // The child fills the whole box, so the controls sit inside the reserved height.
    void resizeEvent(QResizeEvent*) override { child_->setGeometry(rect()); }

private:
    QWidget* child_;
    int controls_;
};

// Fields that make the current page redraw its rows. Fields outside this list leave the page alone
// unless changed finds a new shoot; the desk page itself is handled separately.
bool pageField(Field field) {
    switch (field) {
        case Field::session:
        case Field::board:
        case Field::availableBoards:
        case Field::boardClips:
        case Field::shotHits:
        case Field::reviewURL:
        case Field::reviewServer:
        case Field::searchingShots:
        case Field::backgroundOperation:
        case Field::isRunningPipeline:
        case Field::liveStreamClips:
        case Field::catalogShoots:
        case Field::selectedTakeGroupID:
            return true;
        default:
            return false;
    }
}

}  // namespace

ProductionDeskView::ProductionDeskView(app::OrvaneViewModel& model, const player::PlayerFactory& makePlayer, QWidget* parent)
    : QWidget(parent), model_(model), chooseMedia_(&ProductionDeskView::chooseSyncMedia) {
    setObjectName("productionDeskView");
    std::unique_ptr<player::Player> player = makePlayer ? makePlayer() : nullptr;
    // A missing factory, or one that returns null, leaves the desk with a player that does
    // nothing, so every page can still call it.
    if (!player) player = std::make_unique<SilentPlayer>();
    app::DeskPlayer::Tools tools;
    tools.cubeFolder = model_.environment().playerLooksFolder();
    tools.previewFolder = model_.environment().reviewMediaFolder();
    // The controller's dispatcher outlives every screen; the desk player only borrows it.
    std::shared_ptr<UiDispatcher> ui(std::shared_ptr<void>{}, &model_.environment().ui);
    player_ = std::make_unique<app::DeskPlayer>(std::move(player), std::move(ui), std::move(tools));

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(14, 14, 14, 14);
    root->setSpacing(12);

    auto* pickerRow = new QWidget(this);
    pickerRow->setObjectName("deskPicker");
    pickerRow->setAccessibleName(QStringLiteral("Production tools"));
    auto* segments = new QHBoxLayout(pickerRow);
    segments->setContentsMargins(0, 0, 0, 0);
    segments->setSpacing(0);
    picker_ = new QButtonGroup(this);
    picker_->setExclusive(true);
    // Each segment's id is its DeskPage value, so clicks and showPage convert between the two by
    // casting.
    for (const DeskPage page : app::allDeskPages) {
        auto* segment = desk::segment(actionText(std::string(app::text(page))), pickerRow, "deskSegment");
        picker_->addButton(segment, static_cast<int>(page));
        segments->addWidget(segment);
    }
    segments->addStretch(1);
    // The click only tells the controller; the page switches when the deskPage change comes back
    // through changed.
    connect(picker_, &QButtonGroup::idClicked, this, [this](int id) { model_.setDeskPage(static_cast<DeskPage>(id)); });
    root->addWidget(pickerRow);

    auto* split = new QSplitter(Qt::Horizontal, this);
    split->setObjectName("deskSplit");
    split->setChildrenCollapsible(false);
    scroll_ = new QScrollArea(split);
    scroll_->setObjectName("deskPagePane");
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setMinimumWidth(440);
    // The column has no parent until the scroll area takes it below.
    auto* column = new QWidget;
    pageColumn_ = new QVBoxLayout(column);
    pageColumn_->setContentsMargins(12, 12, 12, 12);
    pageColumn_->setSpacing(14);
    // The stretch stays last and pages are inserted above it, so a short page sits at the top.
    pageColumn_->addStretch(1);
    scroll_->setWidget(column);
    split->addWidget(scroll_);

    auto* pane = new QWidget(split);
    pane->setObjectName("deskPreviewPane");
    pane->setMinimumWidth(240);
    pane->setMaximumWidth(460);
    auto* paneColumn = new QVBoxLayout(pane);
    paneColumn->setContentsMargins(12, 12, 12, 12);
    paneColumn->setSpacing(10);

    linkBlock_ = new QWidget(pane);
    linkBlock_->setObjectName("reviewLinkBlock");
    auto* linkColumn = new QVBoxLayout(linkBlock_);
    linkColumn->setContentsMargins(0, 0, 0, 0);
    linkColumn->setSpacing(10);
    qrImage_ = new QLabel(linkBlock_);
    qrImage_->setObjectName("reviewQR");
    linkColumn->addWidget(qrImage_, 0, Qt::AlignLeft);
    auto* scan = plainLabel(QStringLiteral("Scan on the same local network"), systemFont(13, QFont::Bold), Qt::white, linkBlock_);
    linkColumn->addWidget(scan);
    // A link has no spaces to wrap at: it breaks anywhere, and every character stays on the pane.
    link_ = new FittedText(linkBlock_);
    link_->setObjectName("reviewLink");
    link_->setReadOnly(true);
    link_->setFrameShape(QFrame::NoFrame);
    link_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    link_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    link_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    link_->viewport()->setAutoFillBackground(false);
    link_->document()->setDocumentMargin(0);
    link_->setFont(monospacedFont(10));
    QPalette linkPalette = link_->palette();
    linkPalette.setColor(QPalette::Text, Qt::white);
    link_->setPalette(linkPalette);
    linkColumn->addWidget(link_);
    auto* copy = desk::button("Copy review link", linkBlock_, "copyReviewLink");
    connect(copy, &QPushButton::clicked, this, [this] {
        const auto url = model_.reviewURL();
        // Nothing is copied while there is no review link.
        if (!url) return;
        QClipboard* clipboard = QGuiApplication::clipboard();
        clipboard->clear();
        clipboard->setText(qText(url->text));
    });
    linkColumn->addWidget(copy, 0, Qt::AlignLeft);
    paneColumn->addWidget(linkBlock_);

    playerBlock_ = new QWidget(pane);
    playerBlock_->setObjectName("playerBlock");
    auto* playerColumn = new QVBoxLayout(playerBlock_);
    playerColumn->setContentsMargins(0, 0, 0, 0);
    playerColumn->setSpacing(6);
    preview_ = new PreviewPlayer(&player_->player(), playerBlock_);
    // 34 pixels are kept below the 16:9 picture for the player's controls.
    playerColumn->addWidget(new RatioBox(preview_, 34, playerBlock_));
    caption_ = plainLabel({}, systemFont(11), secondaryColour(), playerBlock_);
    caption_->setObjectName("playerCaption");
    caption_->setWordWrap(true);
    playerColumn->addWidget(caption_);
    paneColumn->addWidget(playerBlock_);
    paneColumn->addStretch(1);
    split->addWidget(pane);
    split->setStretchFactor(0, 1);
    // Starting widths. The stretch factor gives any later growth to the page column, and the pane
    // stays between 240 and 460 pixels.
    split->setSizes({640, 320});
    root->addWidget(split, 1);

    // A new title can show or hide the player block and changes the caption, so the pane is
    // redrawn.
    player_->setTitleObserver([this] { refreshPane(); });
    // Recorded before observing starts, so the first session notification can tell whether the
    // shoot really changed.
    shownShoot_ = model_.session().id;
    observer_ = model_.observe([this](Field field) { changed(field); });
    showPage(model_.deskPage());
    refreshPane();
}

ProductionDeskView::~ProductionDeskView() {
    // Notifications stop first, so no change reaches a view that is partly destroyed.
    model_.unobserve(observer_);
    player_->setTitleObserver({});
    player_->stop();
    // The pages and the player's controls use the desk player: they go before it does.
    qDeleteAll(findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
}

void ProductionDeskView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Only a show that the program requests reloads the board; a show from the window system, such
    // as restoring a minimised window, does not.
    if (!event->spontaneous()) model_.refreshBoard();
}

void ProductionDeskView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // A hide from the window system, such as minimising, keeps playback going; leaving the desk
    // stops it.
    if (!event->spontaneous()) player_->stop();
}

void ProductionDeskView::changed(Field field) {
    if (field == Field::deskPage) {
        // The page is rebuilt only on a real change, so setting the same page again keeps its
        // widgets. The pane is redrawn either way because it depends on the page.
        if (shownPage_ != model_.deskPage()) {
            player_->stop();
            showPage(model_.deskPage());
        }
        refreshPane();
        return;
    }
    // reload asks the page to read its fields again from DeskState, not just its rows.
    bool reload = false;
    if (field == Field::session && model_.session().id != shownShoot_) {
        // Another shoot: the phrase and the sync row belonged to the old one; typed entries stay.
        shownShoot_ = model_.session().id;
        player_->stop();
        state_.selectedClip.reset();
        state_.firstWord.reset();
        state_.phrase.clear();
        model_.refreshBoard();
        reload = true;
    }
    if (field == Field::reviewURL || field == Field::reviewServer) refreshPane();
    // A shoot change reloads the page even when the field is outside pageField.
    if (reload || pageField(field)) refreshPage(reload);
}

void ProductionDeskView::showPage(DeskPage page) {
    shownPage_ = page;
    // setChecked does not emit idClicked, so updating the picker does not loop back to the
    // controller.
    if (QAbstractButton* segment = picker_->button(static_cast<int>(page))) segment->setChecked(true);
    if (page_) {
        page_->hide();
        pageColumn_->removeWidget(page_);
        // deleteLater frees the old page once control returns to the event loop, so any handler of
        // that page still running finishes first.
        page_->deleteLater();
        page_ = nullptr;
    }
    QWidget* holder = pageColumn_->parentWidget();
    switch (page) {
        case DeskPage::coverage: page_ = new CoveragePage(model_, state_, *player_, holder); break;
        case DeskPage::compare: page_ = new ComparePage(model_, state_, *player_, holder); break;
        case DeskPage::search: page_ = new FindShotPage(model_, state_, *player_, holder); break;
        // The review page is the only one built without DeskState.
        case DeskPage::review: page_ = new ReviewPage(model_, *player_, holder); break;
        case DeskPage::sync:
            page_ = new SoundSyncPage(model_, state_, *player_, [this] { importSyncMedia(); }, holder);
            break;
        case DeskPage::dailies:
            page_ = makeDailiesPage(
                model_, [this](const VideoClip& clip, double second) { player_->play(clip, second, std::nullopt, true); },
                holder);
            break;
        case DeskPage::split:
            page_ = makeRollSplitterPage(
                model_,
                [this](const VideoClip& clip, double start, double end) { player_->play(clip, start, end, false); },
                holder);
            break;
    }
    // Index 0 places the page above the column's trailing stretch.
    pageColumn_->insertWidget(0, page_);
    page_->show();
}

void ProductionDeskView::refreshPage(bool reload) {
    // A page not derived from DeskPageWidget, such as a plain titled page, has nothing to refresh
    // and is skipped.
    auto* page = dynamic_cast<DeskPageWidget*>(page_);
    if (!page) return;
    if (reload) page->reload();
    else page->refresh();
}

void ProductionDeskView::refreshPane() {
    const bool review = model_.deskPage() == DeskPage::review;
    const auto& url = model_.reviewURL();
    const bool linkShown = review && url.has_value();
    linkBlock_->setVisible(linkShown);
    if (linkShown) {
        // Drawn again each time; modules stay sharp at any size.
        const QImage image = qr(url->text);
        qrImage_->setVisible(!image.isNull());
        if (!image.isNull()) {
            // The QR image is shrunk to at most 240 pixels but never enlarged: 300 gives 240 and
            // 100 stays 100. FastTransformation picks the nearest pixels, so module edges stay
            // hard.
            const int height = std::min(240, image.height());
            qrImage_->setPixmap(QPixmap::fromImage(image.scaled(height, height, Qt::KeepAspectRatio, Qt::FastTransformation)));
        }
        // The text is replaced only when it differs, so an unchanged link keeps its selection.
        if (link_->toPlainText() != qText(url->text)) link_->setPlainText(qText(url->text));
    }
    const std::string& title = player_->title();
    // The player is hidden only when the link is shown and the player has no title.
    playerBlock_->setVisible(!(linkShown && title.empty()));
    caption_->setText(title.empty() ? QStringLiteral("Select a take or search result to preview it.") : qText(title));
}

QImage ProductionDeskView::qr(const std::string& link) {
    // An encoding failure gives a null image, which refreshPane hides.
    const auto picture = qr::encode(link);
    if (!picture) return {};
    QImage image(picture->width, picture->height, QImage::Format_Grayscale8);
    // Rows are copied one at a time because QImage pads each scan line to a 4-byte boundary, while
    // the grey buffer packs each row into exactly width bytes.
    for (int y = 0; y < picture->height; ++y)
        std::copy_n(picture->grey.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(picture->width),
                    picture->width, image.scanLine(y));
    return image;
}

void ProductionDeskView::importSyncMedia() {
    // If the chooser is cleared, import does nothing; an empty choice, such as a cancelled dialog,
    // adds nothing.
    if (!chooseMedia_) return;
    std::vector<Url> urls = chooseMedia_(this);
    if (!urls.empty()) model_.addSyncMedia(std::move(urls));
}

std::vector<Url> ProductionDeskView::chooseSyncMedia(QWidget* parent) {
    QFileDialog dialog(parent, QStringLiteral("Add camera or sound"));
    // Qt's own dialog is needed so its list view and button box can be found and rewired below.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setNameFilters({QStringLiteral("Movies, WAV audio and folders (*.mov *.MOV *.mp4 *.MP4 *.m4v *.mxf *.MXF *.avi "
                                          "*.mkv *.mts *.MTS *.wav *.WAV *.wave)"),
                           QStringLiteral("All files (*)")});
    // Folders are taken as they are: Open takes every selected row, files and folders alike,
    // instead of opening a selected folder.
    for (auto* view : dialog.findChildren<QAbstractItemView*>())
        view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    std::vector<Url> chosen;
    auto* list = dialog.findChild<QListView*>(QStringLiteral("listView"));
    auto* buttons = dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    if (list && buttons) {
        // The dialog's own accept handling is cut off, because it would open a selected folder
        // instead of returning it.
        QObject::disconnect(buttons, &QDialogButtonBox::accepted, &dialog, nullptr);
        QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, [&] {
            // Paths come from the selected list rows; if none can be read, the dialog's selected
            // files are used instead.
            auto* files = qobject_cast<QFileSystemModel*>(list->model());
            const QModelIndexList rows = list->selectionModel() ? list->selectionModel()->selectedRows() : QModelIndexList{};
            if (files)
                for (const QModelIndex& row : rows) chosen.push_back(Url::fileURL(files->filePath(row).toStdString()));
            if (chosen.empty())
                for (const QString& file : dialog.selectedFiles()) chosen.push_back(Url::fileURL(file.toStdString()));
            static_cast<QDialog&>(dialog).done(QDialog::Accepted);
        });
    }
    // Cancelling returns an empty list.
    if (dialog.exec() != QDialog::Accepted) return {};
    // Fallback for when the list view or button box was not found and the replacement handler
    // never ran.
    if (chosen.empty())
        for (const QString& file : dialog.selectedFiles()) chosen.push_back(Url::fileURL(file.toStdString()));
    return chosen;
}

}  // namespace orvane::ui
