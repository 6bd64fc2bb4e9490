/*
 * Widget tests of CatalogView over a view model whose catalog each test seeds: refreshes on search
 * changes, buttons disabled while a background task or offload runs, the people sheet, hit rows
 * and their media file, and the texts of hit and shoot rows. CatalogPage builds the view at a
 * fixed size and clicks the buttons painted inside list rows by scrolling a row into view and
 * hitting the rectangle CatalogView's static helpers give. Several tests call the catalogRows text
 * functions directly, with no window, and check their strings character for character.
 */
#include "ScreenFixture.h"
#include "WorkspaceFixture.h"

#include "platform/core/FileUrl.h"
#include "ui/ChildWidgets.h"
#include "ui/ElidedLabel.h"
#include "ui/workspaces/CatalogRows.h"
#include "ui/workspaces/CatalogView.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QToolTip>
#include <QHelpEvent>

#include <fstream>
#include <map>

namespace orvane::ui {
namespace {
using orvane::testing::catalogClip;
using orvane::testing::catalogShoot;
using testing::child;
using Button = CatalogView::ShootButton;

struct CatalogPage : testing::Screen {
    std::unique_ptr<CatalogView> view;
    // Notifications of Field::catalogShoots since construction; the bool comparison adds 1 for
    // that field and 0 for any other.
    int refreshes = 0;
    // Counted by the people factory in place of a real people window.
    int peopleOpened = 0;

    CatalogPage() {
        make();
        model->observe([this](app::Field f) { refreshes += f == app::Field::catalogShoots; });
    }
    // Destroys the view, which holds a reference to the model, before the rest of the page goes.
    ~CatalogPage() { view.reset(); }
    CatalogView& show() {
        view = std::make_unique<CatalogView>(*model);
        view->setPeopleFactory([this](app::OrvaneViewModel&, std::function<void()>, QWidget* parent) {
            ++peopleOpened;
            return new QWidget(parent);
        });
        // A fixed 1300×800 size gives the same row and button rectangles on every run.
        view->resize(1300, 800);
        view->show();
        settle();
        return *view;
    }
    // scrollTo comes first because visualRect of a row out of view would put the click outside the
    // viewport.
    QPoint centre(QListView* list, int row, const std::function<QRect(const QRect&)>& button) {
        list->scrollTo(list->model()->index(row, 0));
        settle();
        return button(list->visualRect(list->model()->index(row, 0))).center();
    }
    void clickShootButton(int row, Button button) {
        QTest::mouseClick(view->shootList()->viewport(), Qt::LeftButton, {},
                          centre(view->shootList(), row, [button](const QRect& r) { return CatalogView::shootButtonRect(r, button); }));
        settle();
    }
    void clickHitButton(int row, const QString& text) {
        QTest::mouseClick(view->hitList()->viewport(), Qt::LeftButton, {},
                          centre(view->hitList(), row, [text](const QRect& r) { return CatalogView::hitButtonRect(r, text); }));
        settle();
    }
    void chooseBin(const QString& item) {
        // Triggers every action with the given text; a text no action has triggers nothing.
        for (QAction* a : child<QMenu>(*view, "binMenuItems")->actions())
            if (a->text() == item) a->trigger();
        settle();
    }
};

// Refresh counts traced: showing makes 1, the two keystrokes make 3, an equal query adds none,
// Golden Hour makes 4, choosing it again adds none, All Bins makes 5, the toggle makes 6, and
// setting best-only to true again adds none.
TEST(CatalogView, RefreshesOnShowAndOnEachChangedSearchSetting) {
    CatalogPage page;
    page.catalog.save(catalogShoot("Day 1", {catalogClip("A.mov", ShotBin::drone)}));
    page.show();
    EXPECT_EQ(page.refreshes, 1) << "coming on screen";
    EXPECT_EQ(page.model->catalogShoots().size(), 1u);
    EXPECT_EQ(page.model->catalogHits().size(), 1u);

    QTest::keyClicks(child<QLineEdit>(*page.view, "searchField"), "dr");
    EXPECT_EQ(page.refreshes, 3) << "one per keystroke";
    EXPECT_EQ(page.model->catalogQuery(), "dr");
    page.model->setCatalogQuery("dr");
    EXPECT_EQ(page.refreshes, 3) << "an equal value";

    page.chooseBin("Golden Hour");
    EXPECT_EQ(page.refreshes, 4);
    EXPECT_EQ(child<QPushButton>(*page.view, "binMenu")->text(), "Golden Hour");
    // The only clip is in the drone bin, so the Golden Hour bin has no hits.
    EXPECT_TRUE(page.model->catalogHits().empty());
    page.chooseBin("Golden Hour");
    EXPECT_EQ(page.refreshes, 4);
    page.chooseBin("All Bins");
    EXPECT_EQ(page.refreshes, 5);
    EXPECT_EQ(child<QPushButton>(*page.view, "binMenu")->text(), "All Bins");

    child<QCheckBox>(*page.view, "bestTakesToggle")->click();
    EXPECT_EQ(page.refreshes, 6);
    page.model->setCatalogBestOnly(true);
    EXPECT_EQ(page.refreshes, 6);
}

// shootButtonEnabled(button, busy): every button is enabled while idle; while busy only details
// and open stay enabled.
TEST(CatalogView, BusyDeskDisablesRelinkPeopleAndBackupsOnly) {
    struct Case {
        Button button;
        bool whileBusy;
    };
    for (const Case c : {Case{Button::relink, false}, Case{Button::people, false}, Case{Button::details, true},
                         Case{Button::open, true}}) {
        EXPECT_TRUE(CatalogView::shootButtonEnabled(c.button, false));
        EXPECT_EQ(CatalogView::shootButtonEnabled(c.button, true), c.whileBusy) << static_cast<int>(c.button);
    }
    CatalogPage page;
    const auto shoot = catalogShoot("Day 1", {catalogClip("A.mov")});
    page.catalog.save(shoot);
    page.show();
    // A background operation text makes the desk busy until it is set back to nullopt.
    page.model->setBackgroundOperation(std::string("Backing up catalog"));
    page.settle();
    EXPECT_FALSE(child<QToolButton>(*page.view, "backupsMenu")->isEnabled());
    EXPECT_TRUE(child<QPushButton>(*page.view, "findShotButton")->isEnabled());
    EXPECT_TRUE(child<QPushButton>(*page.view, "refreshButton")->isEnabled());
    // The click lands on a disabled people button, so the factory is never called.
    page.clickShootButton(0, Button::people);
    EXPECT_EQ(page.peopleOpened, 0);
    // Details still works while busy and fills the workflow report, titled with the shoot's name.
    page.clickShootButton(0, Button::details);
    ASSERT_TRUE(page.model->workflowReport());
    EXPECT_EQ(page.model->workflowReport()->title, "Day 1");
    page.model->setBackgroundOperation(std::nullopt);
    page.settle();
    EXPECT_TRUE(child<QToolButton>(*page.view, "backupsMenu")->isEnabled());

    // Find Shot leaves the catalog for the production tab's search page.
    child<QPushButton>(*page.view, "findShotButton")->click();
    EXPECT_EQ(page.model->deskPage(), app::DeskPage::search);
    EXPECT_EQ(page.model->activeTab(), app::WorkspaceTab::production);
}

// The lightest grey of a picture: a button's text, on the dark theme.
int brightest(const QImage& image) {
    // The largest qGray value over every pixel; an empty image gives 0.
    int most = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) most = std::max(most, qGray(image.pixel(x, y)));
    return most;
}

// While a dailies export runs, the buttons that wait for it are drawn disabled, as a disabled
// button of the window is, and say what they wait for; the others are drawn as before.
TEST(CatalogView, ButtonsThatWaitLookDisabledAndSayWhy) {
    CatalogPage page;
    page.catalog.save(catalogShoot("Day 1", {catalogClip("A.mov")}));
    page.show();
    QListView* list = page.view->shootList();
    const auto rect = [&](Button button) {
        return CatalogView::shootButtonRect(list->visualRect(list->model()->index(0, 0)), button);
    };
    const auto drawn = [&](Button button) { return list->viewport()->grab(rect(button)).toImage(); };
    // A tip put up first, so that one hidden by the row (hidden late) is told from one shown.
    const auto tip = [&](Button button) {
        // A help event at the button's centre asks the view for its tip, just as a hovering
        // pointer would.
        const QPoint at = list->viewport()->mapToGlobal(rect(button).center());
        QToolTip::showText(at, QStringLiteral("none"), list->viewport());
        QHelpEvent help(QEvent::ToolTip, rect(button).center(), at);
        QApplication::sendEvent(list->viewport(), &help);
        // The sentinel "none" still showing means the view put up no tip, reported as an empty
        // string.
        return QToolTip::text() == QStringLiteral("none") ? QString() : QToolTip::text();
    };
    // Idle pictures taken before any background work, compared later against the busy and restored
    // drawings.
    const std::map<Button, QImage> idle{{Button::relink, drawn(Button::relink)}, {Button::people, drawn(Button::people)},
                                        {Button::open, drawn(Button::open)}};
    EXPECT_EQ(tip(Button::relink), QString());

    page.model->setBackgroundOperation(std::string("Exporting 2 of 5 \u00B7 A001C003.mov"));
    page.settle();
    for (const Button button : {Button::relink, Button::people}) {
        SCOPED_TRACE(static_cast<int>(button));
        // Above 230 grey reads as white text; below 160 as dimmed.
        EXPECT_GT(brightest(idle.at(button)), 230) << "white text while enabled";
        EXPECT_LT(brightest(drawn(button)), 160) << "dimmed text while it waits";
        // The tip quotes the background operation's text verbatim between curly quotes.
        EXPECT_EQ(tip(button), QString::fromUtf8("Available when \u201CExporting 2 of 5 \u00B7 A001C003.mov\u201D ends."));
    }
    // The open button does not wait, so it is pixel for pixel the same as when idle.
    EXPECT_EQ(drawn(Button::open), idle.at(Button::open));
    EXPECT_EQ(tip(Button::open), QString());

    page.model->setBackgroundOperation(std::nullopt);
    // A running offload gives its own tip, not the background operation's.
    page.model->setIsRunningPipeline(true);
    page.settle();
    EXPECT_EQ(tip(Button::people), "Available when the offload ends.");
    page.model->setIsRunningPipeline(false);
    page.settle();
    // Once the offload ends, relink is drawn exactly as before.
    EXPECT_EQ(drawn(Button::relink), idle.at(Button::relink));
    QToolTip::hideText();
}

TEST(CatalogView, PeopleOpensOnlyForALoadedShoot) {
    CatalogPage page;
    const auto shoot = catalogShoot("Day 1", {catalogClip("A.mov")});
    page.catalog.save(shoot);
    page.show();
    // With no shoot's clips loaded, the toolbar people button starts disabled.
    EXPECT_FALSE(child<QPushButton>(*page.view, "peopleButton")->isEnabled()) << "no clips open";

    // A summary whose shoot cannot be loaded: the catalog stays on screen, no window.
    auto gone = page.model->catalogShoots().front();
    // A random id that no stored shoot has, so loading this summary's shoot fails.
    gone.id = Uuid::random();
    page.model->setCatalogShoots({gone});
    page.settle();
    page.clickShootButton(0, Button::people);
    EXPECT_EQ(page.peopleOpened, 0);
    EXPECT_EQ(page.model->activeTab(), app::WorkspaceTab::catalog);

    // Refreshing puts back the real summary, whose shoot loads.
    page.model->refreshCatalog();
    page.settle();
    page.clickShootButton(0, Button::people);
    // Pressing people loads the shoot into the session yet keeps the catalog tab on screen.
    EXPECT_EQ(page.model->session().id, shoot.id);
    EXPECT_EQ(page.model->activeTab(), app::WorkspaceTab::catalog);
    EXPECT_EQ(page.peopleOpened, 1);
    ASSERT_NE(page.view->peopleSheet(), nullptr);
    // Closing the sheet leaves the shoot's clips open, so the toolbar people button is now
    // enabled.
    page.view->peopleSheet()->reject();
    page.settle();
    EXPECT_TRUE(child<QPushButton>(*page.view, "peopleButton")->isEnabled());
}

// A hit with fixed texts and fresh random ids; only primaryPath varies between callers.
CatalogClipHit hit(const std::string& primaryPath) {
    CatalogClipHit h;
    h.id = Uuid::random();
    h.shootID = Uuid::random();
    h.shootName = "Day 1";
    h.fileName = "A001.mov";
    h.cameraLabel = "Camera A";
    h.codec = "ProRes";
    h.resolution = "3840x2160";
    h.startTimecode = "10:00:00:00";
    // Sixteen hex digits, of which the details text shows the first twelve.
    h.xxh64 = "0123456789abcdef";
    h.primaryPath = primaryPath;
    return h;
}

TEST(CatalogView, HitRowFollowsItsMediaFile) {
    CatalogPage page;
    const auto media = page.temp / "A001.mov";
    std::ofstream(media) << "movie";
    // A folder named like a clip, to show that mediaConnected wants a file.
    std::filesystem::create_directories(page.temp / "Folder.mov");
    auto online = hit(media.string());
    auto unplugged = hit((page.temp / "gone.mov").string());
    auto folder = hit((page.temp / "Folder.mov").string());
    const auto stored = catalogShoot("Day 1", {catalogClip("A.mov")});
    page.catalog.save(stored);
    // Pointing the unplugged hit at a stored shoot lets its "Open Shoot" button load a real
    // session.
    unplugged.shootID = stored.id;

    // mediaConnected traced over the cases: an existing file is true; a missing path, a folder and
    // an empty path are false.
    const auto a = catalogRows::hitRow(online, catalogRows::mediaConnected(online.primaryPath));
    EXPECT_EQ(a.driveState, "SSD ONLINE");
    EXPECT_EQ(a.action, "Reveal");
    const auto b = catalogRows::hitRow(unplugged, catalogRows::mediaConnected(unplugged.primaryPath));
    EXPECT_EQ(b.driveState, "DRIVE UNPLUGGED");
    EXPECT_EQ(b.action, "Open Shoot");
    EXPECT_FALSE(catalogRows::mediaConnected(folder.primaryPath)) << "a folder is not the clip's file";
    EXPECT_FALSE(catalogRows::mediaConnected(""));

    page.show();
    page.model->setCatalogHits({online, unplugged});
    page.settle();
    page.clickHitButton(0, "Reveal");
    // Reveal goes to the desktop port, which logs exactly one call with the media's path.
    EXPECT_EQ(page.desktop.calls, std::vector<std::string>{"reveal " + media.string()});
    page.clickHitButton(1, "Open Shoot");
    EXPECT_EQ(page.model->session().id, stored.id);
}

// At the window's default size the pane's title and the file names show whole, whatever marks
// follow a name; a row too narrow cuts the name with an ellipsis, never bare.
TEST(CatalogView, TitleAndFileNamesShowWholeAtTheDefaultSize) {
    // The shell's workspace at the window's default size, on the catalog tab.
    testing::Workspace<CatalogView> shown;
    shown.show(app::WorkspaceTab::catalog);
    auto* title = childOf<ElidedLabel>(shown.view(), "archiveTitle");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), "OFFLINE SHOOT ARCHIVE");
    EXPECT_EQ(title->shownText(), title->text());

    // "/nowhere" holds no file, and every row here is built with its media offline.
    auto hero = hit("/nowhere");
    hero.fileName = "C0004_TAKE4_HERO.MOV";
    hero.bin = ShotBin::goldenHour;
    hero.isBestTake = true;
    auto plain = hit("/nowhere");
    plain.fileName = "C0002_TAKE2_WIDE_SAFETY_LONG.MOV";
    shown.shell.model().setCatalogHits({hero, plain});
    testing::settleDeletes(shown.shell);
    QListView& list = *shown.view().hitList();
    for (int row = 0; row < 2; ++row) {
        const CatalogClipHit& h = shown.shell.model().catalogHits()[static_cast<std::size_t>(row)];
        const QRect cell = list.visualRect(list.model()->index(row, 0));
        // At the full cell width the name comes back exactly as stored.
        EXPECT_EQ(CatalogView::hitName(cell, catalogRows::hitRow(h, false)).text.toStdString(), h.fileName);
        // Cut to 520 px wide, the row is too narrow for either name.
        const QRect narrow(cell.topLeft(), QSize(520, cell.height()));
        const CatalogView::HitName cut = CatalogView::hitName(narrow, catalogRows::hitRow(h, false));
        // The cut text ends in U+2026, and what comes before it is a prefix of the file name.
        EXPECT_TRUE(cut.text.endsWith(QChar(0x2026))) << cut.text.toStdString();
        EXPECT_TRUE(QString::fromStdString(h.fileName).startsWith(cut.text.chopped(1)));
    }
}

// xxH64 shown to at most twelve characters: sixteen become twelve, five stay five, and an empty
// hash leaves the label bare.
TEST(CatalogView, HitTextsChecksumAndRemark) {
    auto h = hit("/nowhere");
    EXPECT_EQ(catalogRows::hitRow(h, false).details,
              QString::fromUtf8("Day 1 · Camera A · ProRes 3840x2160 · TC 10:00:00:00 · xxH64:0123456789ab"));
    h.xxh64 = "01234";
    EXPECT_TRUE(catalogRows::hitRow(h, false).details.endsWith(" · xxH64:01234"));
    h.xxh64 = "";
    EXPECT_TRUE(catalogRows::hitRow(h, false).details.endsWith(QString::fromUtf8(" · xxH64:")));

    struct Case {
        std::string crew, transcript;
        catalogRows::Remark kind;
        const char* text;
    };
    // Crew comments win over the transcript and carry a microphone and "Crew:"; a transcript alone
    // is just quoted; with neither, the remark is empty and of kind none.
    for (const auto& c : {Case{"Boom in frame", "Action", catalogRows::Remark::crew, "🎙 Crew: \"Boom in frame\""},
                          Case{"", "Action", catalogRows::Remark::transcript, "\"Action\""},
                          Case{"", "", catalogRows::Remark::none, ""}}) {
        h.crewComments = c.crew;
        h.transcript = c.transcript;
        const auto row = catalogRows::hitRow(h, false);
        EXPECT_EQ(row.remarkKind, c.kind);
        EXPECT_EQ(row.remark, QString::fromUtf8(c.text));
    }
}

TEST(CatalogView, ShootRowTextsAreDataAsTyped) {
    CatalogShootSummary s;
    // Markup-like characters must come back literally in the title, not be read as rich text.
    s.name = "<b>x</b> & y";
    s.clipCount = 42;
    s.bestTakeCount = 7;
    // 1,500,000 bytes show as "1.5 MB", decimal megabytes.
    s.totalBytes = 1'500'000;
    s.primaryDrive = "RAID";
    s.backupDrive = "None";
    const auto row = catalogRows::shootRow(s);
    EXPECT_EQ(row.title, "<b>x</b> & y");
    EXPECT_EQ(row.totals, QString::fromUtf8("42 clips · 7 Best Takes · 1.5 MB"));
    EXPECT_EQ(row.drives, QString::fromUtf8("SSD 1: RAID · SSD 2: None"));
    EXPECT_FALSE(row.verified);

    // With their folders kept, the drives are shown as the folders, the system volume's "/" left out.
    s.primaryDrive = "/";
    // With the primary drive being "/", only its folder is shown; the backup's folder is followed
    // by its drive name in parentheses.
    s.primaryFolder = "/home/dit/Shoots/Day_1";
    s.backupDrive = "Shuttle";
    s.backupFolder = "/media/dit/4C1A-22/Day_1";
    EXPECT_EQ(catalogRows::shootRow(s).drives,
              QString::fromUtf8("SSD 1: /home/dit/Shoots/Day_1 · SSD 2: /media/dit/4C1A-22/Day_1 (Shuttle)"));

    // Too wide for the row: both drives stay named, each folder keeping its end.
    s.primaryFolder = "/home/dit/" + std::string(80, 'y') + "/Day_1";
    const auto wide = catalogRows::shootRow(s);
    const QFontMetrics metrics(QApplication::font());
    // The width is measured on a shorter text than the row's, so fittedDrives has to cut.
    const int width = metrics.horizontalAdvance(QStringLiteral("SSD 1: /home/dit/Shoots/Day_1 · SSD 2: /media/dit"));
    const QString fitted = catalogRows::fittedDrives(wide, metrics, width);
    EXPECT_LE(metrics.horizontalAdvance(fitted), width);
    // The primary folder is cut from its start, with a leading ellipsis keeping its end, while the
    // backup text keeps "(Shuttle)" at its end.
    EXPECT_TRUE(fitted.startsWith(QStringLiteral("SSD 1: \u2026")) && fitted.contains(QString::fromUtf8(" · SSD 2: ")) &&
                fitted.endsWith(QStringLiteral("(Shuttle)")))
        << fitted.toStdString();
    // At 4000 px everything fits, and the text is returned unchanged.
    EXPECT_EQ(catalogRows::fittedDrives(wide, metrics, 4000), wide.drives);
}

// thumbnail gives nothing for a file that does not decode, for a folder, or for no path, and gives
// a real JPEG at its own size.
TEST(CatalogView, ThumbnailsDecodeOnlyFromImageFiles) {
    orvane::testing::TempFolder temp;
    const auto garbage = temp / "garbage.jpg";
    std::ofstream(garbage) << "not a picture at all";
    EXPECT_FALSE(catalogRows::thumbnail(garbage.string()));
    EXPECT_FALSE(catalogRows::thumbnail(temp.path().string())) << "a folder";
    EXPECT_FALSE(catalogRows::thumbnail(std::nullopt));
    // A small 16×9 picture saved as JPEG so the decoded size can be checked exactly.
    QImage image(16, 9, QImage::Format_RGB32);
    image.fill(Qt::red);
    const auto good = temp / "thumb.jpg";
    ASSERT_TRUE(image.save(QString::fromStdString(good.string()), "JPEG"));
    const auto decoded = catalogRows::thumbnail(good.string());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->size(), QSize(16, 9));
}

}  // namespace
}  // namespace orvane::ui
