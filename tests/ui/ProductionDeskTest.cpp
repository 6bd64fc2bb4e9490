/*
 * Drives the production desk view through a test-built view model and checks what each desk page
 * shows and does. The Desk fixture opens the view on a chosen page and supplies a player factory
 * that records each fake player the view creates. Tests change the model through its setters, call
 * settled, and then find widgets by object name, so those object names are what the tests depend
 * on. CoverageDesk, CompareDesk and SyncDesk seed a shoot with script lines, a take group or sync
 * matches before opening. Free helpers decode QR images with zbar, check for pure black-and-white
 * pixels and simulate a drag and drop.
 */
#include "ScreenFixture.h"
#include "WorkspaceFixture.h"

#include "catalog/CatalogFixtures.h"
#include "platform/qr/QrCode.h"
#include "production/ReviewMedia.h"
#include "support/FakePlayer.h"
#include "ui/desk/ComparePage.h"
#include "ui/desk/CoveragePage.h"
#include "ui/desk/FindShotPage.h"
#include "ui/desk/ProductionDeskView.h"
#include "ui/desk/ReviewPage.h"
#include "ui/desk/SoundSyncPage.h"
#include "platform/core/Words.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QComboBox>
#include <QDropEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTextEdit>
#include <QTest>
#include <QUrl>

#include <zbar.h>

#include <fstream>

namespace orvane::ui {
namespace {
using app::DeskPage;
using orvane::testing::catalogClip;
using orvane::testing::catalogShoot;
using orvane::testing::FakePlayer;
using orvane::testing::RawDatabase;
using testing::child;
using testing::shown;

// The desk over a test-built controller, with a fake player and the slow engines scripted.
struct Desk : testing::Screen {
    // Raw pointers to every player the factory made, oldest first. Ownership goes to the view
    // through the returned unique_ptr.
    std::vector<FakePlayer*> players;
    std::vector<std::vector<Url>> syncMedia;
    // Replaced on each open, which destroys any earlier view.
    std::unique_ptr<ProductionDeskView> view;

    // Reuses a model that a fixture already built with make() so its catalog and engines hold,
    // else makes one. Session and page are set before the view is built, so the first page drawn
    // is the requested one.
    ProductionDeskView& open(const ShootSession& shoot, DeskPage page) {
        app::OrvaneViewModel& m = model ? *model : make();
        m.setSession(shoot);
        m.setDeskPage(page);
        // The factory captures this, so every player the view asks for lands in players and
        // player() can reach it.
        view = std::make_unique<ProductionDeskView>(m, [this] {
            auto player = std::make_unique<FakePlayer>();
            players.push_back(player.get());
            return player;
        });
        // A fixed size keeps layouts comparable. The window is made active so focus and the
        // QShortcut audition keys receive key clicks.
        view->resize(1100, 800);
        view->show();
        QApplication::setActiveWindow(view.get());
        (void)QTest::qWaitForWindowExposed(view.get());
        settled();
        return *view;
    }
    // Settles, flushes DeferredDelete events, then settles again. Widgets dropped with deleteLater
    // when a page rebuilds are really gone before findChildren runs, and events their deletion
    // posts are handled too.
    void settled() {
        settle();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        settle();
    }
    // The newest player. It is only valid once the view has created at least one.
    FakePlayer& player() { return *players.back(); }
    // A clip whose media is on disk, so the desk player loads it.
    VideoClip clip(const std::string& name, double duration = 60) {
        VideoClip c = catalogClip(name);
        std::filesystem::create_directories(temp / "media");
        // The file only has to exist at the path the clip points to.
        std::ofstream(temp / "media" / name) << "movie";
        c.sourceURL = Url::fileURL((temp / "media" / name).string());
        c.duration = duration;
        return c;
    }
    // child looks a widget up by object name. shown returns every visible match, in order.
    QPushButton* button(const char* name) { return child<QPushButton>(*view, name); }
    std::vector<QPushButton*> buttons(const char* name) { return shown<QPushButton>(*view, name); }
    QString caption() { return child<QLabel>(*view, "playerCaption")->text(); }
    // isVisibleTo the view judges the block's own visibility, apart from whether the window itself
    // is mapped.
    bool playerShown() { return child<QWidget>(*view, "playerBlock")->isVisibleTo(view.get()); }
    bool linkShown() { return child<QWidget>(*view, "reviewLinkBlock")->isVisibleTo(view.get()); }
};

// Returns the payload of every QR symbol zbar finds in the picture, or an empty vector if it finds
// none.
std::vector<std::string> zbarRead(const QImage& picture) {
    const QImage grey = picture.convertToFormat(QImage::Format_Grayscale8);
    std::vector<unsigned char> bytes;
    // Rows are copied one by one because Grayscale8 scanlines are padded to four bytes. For
    // example, a 101-pixel row occupies 104 bytes, and copying width bytes per row drops the three
    // padding bytes that Y800 does not expect.
    for (int y = 0; y < grey.height(); ++y) bytes.insert(bytes.end(), grey.constScanLine(y), grey.constScanLine(y) + grey.width());
    zbar::ImageScanner scanner;
    // Every symbology is switched off and then QR alone is switched on, so barcodes of other kinds
    // never appear in the result.
    scanner.set_config(zbar::ZBAR_NONE, zbar::ZBAR_CFG_ENABLE, 0);
    scanner.set_config(zbar::ZBAR_QRCODE, zbar::ZBAR_CFG_ENABLE, 1);
    // Y800 is one byte of grey per pixel, matching the buffer built above.
    zbar::Image image(static_cast<unsigned>(grey.width()), static_cast<unsigned>(grey.height()), "Y800", bytes.data(),
                      bytes.size());
    scanner.scan(image);
    std::vector<std::string> found;
    for (auto symbol = image.symbol_begin(); symbol != image.symbol_end(); ++symbol) found.push_back(symbol->get_data());
    return found;
}

// True only if every pixel is pure black or pure white, so any grey from smoothing or antialiasing
// fails. An empty image passes. Converting to RGB32 first lets every source format compare against
// the opaque qRgb values.
bool onlyBlackAndWhite(const QImage& picture) {
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < rgb.height(); ++y)
        for (int x = 0; x < rgb.width(); ++x) {
            const QRgb p = rgb.pixel(x, y);
            if (p != qRgb(0, 0, 0) && p != qRgb(255, 255, 255)) return false;
        }
    return true;
}

// A drag that enters `target` and is dropped there: whether the drop was taken.
bool dropOn(QWidget* target, const QMimeData& data) {
    // Both events are sent straight to the target at (10, 10) in its own coordinates, offering a
    // copy.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    // True only when the target accepted both the enter event and the drop event.
    return enter.isAccepted() && drop.isAccepted();
}

// The token after '=' is 36 'k' followed by 36 '7', 72 characters in all, as the QR test asserts
// first.
const std::string reviewLink = "http://192.168.20.14:8787/review?token=" + std::string(36, 'k') + std::string(36, '7');

// A review server with a no-op stop, set on the model when a test needs a server to be present.
struct FakeServer : app::ReviewServer {
    void stop() override {}
};

// ---- shell -------------------------------------------------------------------------------------

TEST(ProductionDesk, TheDeskTabShowsTheDesk) {
    // Uses the whole workspace shell rather than the Desk fixture, so the production tab itself
    // must reach the desk.
    testing::Workspace<ProductionDeskView> desk;
    desk.shoot = catalogShoot("Day 1", {catalogClip("A001.mov")});
    desk.show(app::WorkspaceTab::production);
    ProductionDeskView& view = desk.view();
    // Segments come in display order. Index 4 is "Sound Sync", so its click must reach the shell's
    // model and rebuild the page as soundSyncPage.
    const auto segments = view.findChildren<QPushButton*>("deskSegment");
    QStringList labels;
    for (auto* s : segments) labels << s->text();
    EXPECT_EQ(labels, (QStringList{"Can We Wrap?", "Compare Takes", "Find a Shot", "Director Review", "Sound Sync",
                                   "Dailies", "Take Splitter"}));
    segments[4]->click();
    EXPECT_EQ(desk.shell.model().deskPage(), DeskPage::sync);
    EXPECT_EQ(view.page()->objectName(), "soundSyncPage");
}

// For each of four other pages, playing sets the caption to the file name. The page change must
// then empty the newest player and restore the placeholder caption.
TEST(ProductionDesk, APageChangeStopsThePlayer) {
    Desk d;
    const VideoClip a = d.clip("A001.mov");
    d.open(catalogShoot("Day 1", {a}), DeskPage::coverage);
    EXPECT_EQ(d.caption(), "Select a take or search result to preview it.");
    for (DeskPage next : {DeskPage::compare, DeskPage::dailies, DeskPage::split, DeskPage::search}) {
        // Plays the clip from 3 s with no end.
        d.view->player().play(a, 3, std::nullopt, false);
        EXPECT_EQ(d.caption(), "A001.mov");
        d.model->setDeskPage(next);
        d.settled();
        EXPECT_FALSE(d.player().hasItem()) << static_cast<int>(next);
        EXPECT_EQ(d.caption(), "Select a take or search result to preview it.");
    }
    // Leaving the workspace stops it too.
    d.view->player().play(a, 3, std::nullopt, false);
    // No settle follows hide, so the stop has to happen while the hide is handled.
    d.view->hide();
    EXPECT_FALSE(d.player().hasItem());
}

// A new shoot clears the compare phrase, its first word and the selected sync clip, and stops
// playback. The script entry, the shot query and the sync offset survive.
TEST(ProductionDesk, AnotherShootClearsPhraseFirstWordAndSyncClipOnly) {
    Desk d;
    const VideoClip a = d.clip("A001.mov");
    d.open(catalogShoot("Day 1", {a}), DeskPage::compare);
    DeskState& s = d.view->state();
    s.entry = "INT. HOUSE";
    s.query = "drone over water";
    s.offset = 2.5;
    s.phrase = "we go";
    s.firstWord = 1;
    s.selectedClip = a.id;
    d.view->player().play(a, 3, std::nullopt, false);
    d.model->setSession(catalogShoot("Day 2", {}));
    d.settled();
    EXPECT_EQ(s.phrase, "");
    EXPECT_FALSE(s.firstWord);
    EXPECT_FALSE(s.selectedClip);
    EXPECT_EQ(s.entry, "INT. HOUSE");
    EXPECT_EQ(s.query, "drone over water");
    EXPECT_EQ(s.offset, 2.5);
    EXPECT_FALSE(d.player().hasItem());
    // The same shoot saved again is no change of shoot.
    s.phrase = "kept";
    // Same session with only the name changed. Renaming alone must not count as another shoot, so
    // the phrase stays.
    ShootSession same = d.model->session();
    same.name = "Day 2 renamed";
    d.model->setSession(same);
    EXPECT_EQ(s.phrase, "kept");
}

// The player block hides only on the review page when a link exists and nothing is playing. The
// link block shows exactly when the page is review and a link exists.
TEST(ProductionDesk, PlayerBlockHiddenExactlyOnReviewWithALinkAndNoTitle) {
    Desk d;
    const VideoClip a = d.clip("A001.mov");
    d.open(catalogShoot("Day 1", {a}), DeskPage::review);
    struct Case {
        DeskPage page;
        bool link;
        bool title;
        bool playerShown;
    };
    for (const Case c : {Case{DeskPage::review, true, false, false}, Case{DeskPage::review, true, true, true},
                         Case{DeskPage::review, false, false, true}, Case{DeskPage::coverage, true, false, true},
                         Case{DeskPage::sync, true, true, true}}) {
        d.model->setDeskPage(c.page);
        d.model->setReviewURL(c.link ? Url::parse(reviewLink) : std::nullopt);
        // With a title the clip plays from 1 s; otherwise stop clears the caption's title.
        if (c.title) d.view->player().play(a, 1, std::nullopt, false);
        else d.view->player().stop();
        d.settled();
        // Failure label: the page's number followed by " link" and " title" for the flags that are
        // set.
        const std::string what = std::to_string(static_cast<int>(c.page)) + (c.link ? " link" : "") + (c.title ? " title" : "");
        EXPECT_EQ(d.playerShown(), c.playerShown) << what;
        EXPECT_EQ(d.linkShown(), c.page == DeskPage::review && c.link) << what;
    }
}

// ---- QR code -----------------------------------------------------------------------------------

TEST(ProductionDesk, QRCodeReadsBackExactlyFromImageAndDisplay) {
    // Guards the fixture: the first '=' ends "token=", so size minus its index minus one counts
    // the 72 token characters.
    ASSERT_EQ(reviewLink.size() - reviewLink.find('=') - 1, 72u);
    // The static renderer must round-trip the whole link through zbar and use only black and white
    // pixels.
    const QImage image = ProductionDeskView::qr(reviewLink);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(zbarRead(image), std::vector<std::string>{reviewLink});
    EXPECT_TRUE(onlyBlackAndWhite(image));
    // A 24-pixel white margin, then the finder pattern's 7 modules of 6 pixels.
    ASSERT_EQ((image.width() - 2 * 24) % 6, 0);
    // Checks the margin along the left edge at mid-height and along the bottom edge at mid-width.
    for (int i = 0; i < 24; ++i) {
        EXPECT_EQ(qGray(image.pixel(i, image.height() / 2)), 255);
        EXPECT_EQ(qGray(image.pixel(image.width() / 2, image.height() - 1 - i)), 255);
    }
    // The top row of the top-left finder is 7 modules × 6 = 42 black pixels, x 24 to 65. Pixel 66
    // is the first one past it and is white.
    for (int x = 24; x < 24 + 42; ++x) EXPECT_EQ(qGray(image.pixel(x, 24)), 0) << x;
    EXPECT_EQ(qGray(image.pixel(24 + 42, 24)), 255);
    EXPECT_EQ(qGray(image.pixel(24 + 6, 24 + 6)), 255) << "the finder's white ring starts after one module";
    // (29, 29) is the last pixel of the finder's dark outer module and (30, 30) the first pixel of
    // the white ring inside it.
    EXPECT_EQ(qGray(image.pixel(24 + 5, 24 + 5)), 0);

    Desk d;
    d.open(catalogShoot("Day 1", {}), DeskPage::review);
    // With a server and a link set, the review page shows the QR label. Its pixmap must be at most
    // 240 pixels tall, still pure black and white (so no smoothing was used when scaling), and
    // still decodable.
    d.model->setReviewServer(std::make_shared<FakeServer>());
    d.model->setReviewURL(Url::parse(reviewLink));
    d.settled();
    auto* qr = child<QLabel>(*d.view, "reviewQR");
    const QImage shownImage = qr->pixmap().toImage();
    EXPECT_LE(shownImage.height(), 240);
    EXPECT_TRUE(onlyBlackAndWhite(shownImage)) << "drawn without smoothing";
    EXPECT_EQ(zbarRead(shownImage), std::vector<std::string>{reviewLink});
    EXPECT_EQ(child<QTextEdit>(*d.view, "reviewLink")->toPlainText().toStdString(), reviewLink);
    // Copy must put only plain text on the clipboard, with no HTML and no URL list.
    d.button("copyReviewLink")->click();
    const QMimeData* copied = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->text().toStdString(), reviewLink);
    EXPECT_FALSE(copied->hasHtml());
    EXPECT_FALSE(copied->hasUrls());
}

// ---- director review ---------------------------------------------------------------------------

TEST(ProductionDesk, ReviewStatusButtonsAndNotes) {
    Desk d;
    std::vector<VideoClip> clips;
    // Twelve clips. Only C1 and C2 carry director notes, and C1's notes are stored out of time
    // order.
    for (int i = 1; i <= 12; ++i) clips.push_back(d.clip("C" + std::to_string(i) + ".mov"));
    clips[0].directorNotes = std::vector<DirectorNote>{{.id = Uuid::random(), .second = 12.5, .text = "Great take", .circled = true},
                                                       {.id = Uuid::random(), .second = 3, .text = "<b>x</b> & y", .circled = false}};
    clips[1].directorNotes = std::vector<DirectorNote>{{.id = Uuid::random(), .second = 1, .text = "later clip", .circled = false}};
    // The model is built before opening so its environment names the review media folder the
    // previews are written into.
    d.make();
    const auto folder = d.model->environment().reviewMediaFolder();
    std::filesystem::create_directories(folder);
    // A file at the preview path for clips 0, 4 and 11 makes exactly three previews ready, hence
    // "3 of 12".
    for (int i : {0, 4, 11}) std::ofstream(ProductionMedia::previewURL(clips[static_cast<std::size_t>(i)].id, folder)) << "mp4";
    d.open(catalogShoot("Day 1", clips), DeskPage::review);

    EXPECT_EQ(child<QLabel>(*d.view, "reviewStatus")->text(), "3 of 12 previews ready \u00B7 Day 1");
    QStringList notes;
    for (auto* b : d.buttons("noteButton")) notes << b->text();
    // Notes follow stored order within each clip, not time order. A circled note gets the ◯
    // prefix. The markup shows literally, and '&' is doubled because a QPushButton reads a single
    // '&' as a mnemonic.
    EXPECT_EQ(notes, (QStringList{"\u25EF C1.mov \u00B7 12.5s \u00B7 Great take", "C1.mov \u00B7 3s \u00B7 <b>x</b> && y",
                                  "C2.mov \u00B7 1s \u00B7 later clip"}));
    // The first note must play C1 from its note's 12.5 s.
    d.buttons("noteButton")[0]->click();
    ASSERT_TRUE(d.player().current);
    EXPECT_DOUBLE_EQ(d.player().current->start, 12.5);
    EXPECT_EQ(d.caption(), "C1.mov");

    struct Case {
        const char* state;
        bool busy;
        bool server;
        bool prepare;
        bool start;  // shown and enabled
        bool stop;
    };
    // Prepare and Start are available only when idle with no server. Stop is shown and enabled
    // whenever a server exists, busy or not.
    for (const Case c : {Case{"idle", false, false, true, true, false}, Case{"busy", true, false, false, false, false},
                         Case{"sharing", false, true, false, false, true}, Case{"sharing busy", true, true, false, false, true}}) {
        d.model->setBackgroundOperation(c.busy ? std::optional<std::string>("Preparing") : std::nullopt);
        d.model->setReviewServer(c.server ? std::make_shared<FakeServer>() : nullptr);
        d.settled();
        EXPECT_EQ(d.button("preparePreviews")->isEnabled(), c.prepare) << c.state;
        EXPECT_EQ(d.button("startReview")->isVisibleTo(d.view.get()) && d.button("startReview")->isEnabled(), c.start) << c.state;
        EXPECT_EQ(d.button("stopSharing")->isVisibleTo(d.view.get()) && d.button("stopSharing")->isEnabled(), c.stop) << c.state;
    }
    // Without a ready preview nothing can start.
    d.model->setReviewServer(nullptr);
    d.model->setBackgroundOperation(std::nullopt);
    // An empty shoot reads "0 of 0", cannot start a review and lists no notes.
    d.model->setSession(catalogShoot("Empty", {}));
    d.settled();
    EXPECT_EQ(child<QLabel>(*d.view, "reviewStatus")->text(), "0 of 0 previews ready \u00B7 Empty");
    EXPECT_FALSE(d.button("startReview")->isEnabled());
    EXPECT_TRUE(d.buttons("noteButton").empty());
}

// ---- coverage ----------------------------------------------------------------------------------

TEST(ProductionDesk, CoverageWithoutABoard) {
    // With no board the page is titled "Script coverage". Add and import are offered, while export
    // and the board section are hidden. Text of only spaces, a newline and a tab leaves Add lines
    // disabled.
    Desk d;
    d.open(catalogShoot("Day 1", {}), DeskPage::coverage);
    EXPECT_EQ(child<QLabel>(*d.view->page(), "pageTitle")->text(), "Script coverage");
    EXPECT_TRUE(d.button("addLines")->isVisibleTo(d.view.get()));
    EXPECT_TRUE(d.button("importScript")->isVisibleTo(d.view.get()));
    EXPECT_FALSE(d.button("exportPickups")->isVisibleTo(d.view.get()));
    EXPECT_FALSE(child<QWidget>(*d.view, "boardSection")->isVisibleTo(d.view.get()));
    auto* editor = child<QPlainTextEdit>(*d.view, "scriptEntry");
    editor->setPlainText("  \n\t ");
    EXPECT_FALSE(d.button("addLines")->isEnabled());
}

TEST(ProductionDesk, AddLinesEmptiesTheEditorOnlyWhenSaved) {
    Desk d;
    d.open(catalogShoot("Day 1", {}), DeskPage::coverage);
    auto* editor = child<QPlainTextEdit>(*d.view, "scriptEntry");
    // A catalog that refuses every write keeps the pasted script.
    {
        // Opens Catalog.sqlite in the fixture's temp folder. The triggers abort every update and
        // insert on shoots, so saving the board fails.
        RawDatabase raw(d.temp / "Catalog.sqlite");
        raw.exec("CREATE TRIGGER refuse BEFORE UPDATE ON shoots BEGIN SELECT RAISE(ABORT, 'disk full'); END;"
                 "CREATE TRIGGER refuseNew BEFORE INSERT ON shoots BEGIN SELECT RAISE(ABORT, 'disk full'); END;");
        editor->setPlainText("We go now.\nNot yet.");
        d.button("addLines")->click();
        d.settled();
        // A failed save reports an error and keeps the pasted text in both the editor and the desk
        // state, with no board made.
        EXPECT_TRUE(d.model->errorMessage().has_value());
        EXPECT_EQ(editor->toPlainText(), "We go now.\nNot yet.");
        EXPECT_EQ(d.view->state().entry, "We go now.\nNot yet.");
        EXPECT_FALSE(d.model->board());
        raw.exec("DROP TRIGGER refuse; DROP TRIGGER refuseNew;");
    }
    // Once the triggers are dropped the same text saves. The editor empties and the two
    // newline-separated lines become two script lines and two coverage rows, with the shoot's name
    // as the title.
    d.button("addLines")->click();
    d.settled();
    EXPECT_EQ(editor->toPlainText(), "");
    ASSERT_TRUE(d.model->board());
    EXPECT_EQ(d.model->board()->scriptLines->size(), 2u);
    EXPECT_EQ(child<QLabel>(*d.view->page(), "pageTitle")->text(), "Day 1");
    EXPECT_EQ(shown(*d.view, "coverageRow").size(), 2u);
}

TEST(ProductionDesk, ScriptDropsOnTheEditor) {
    struct Case {
        const char* what;
        std::vector<std::string> files;
        bool busy;
        bool accepted;
        std::string loaded;
    };
    // Extensions match regardless of case, and only the first dropped file counts: a .docx first
    // refuses the drop even with a PDF after it. A busy model refuses every drop.
    const std::vector<Case> cases{
        {"PDF in capitals", {"SCRIPT.PDF"}, false, true, "SCRIPT.PDF"},
        {"Fountain", {"pages.fountain"}, false, true, "pages.fountain"},
        {"docx", {"script.docx"}, false, false, ""},
        {"two files, first counts", {"a.txt", "b.pdf"}, false, true, "a.txt"},
        {"docx first, pdf second", {"a.docx", "b.pdf"}, false, false, ""},
        {"busy", {"a.txt"}, true, false, ""},
    };
    for (const Case& c : cases) {
        // A fresh desk per case, so script lines from one case never reach the next.
        Desk d;
        std::vector<std::filesystem::path> read;
        // PDFs are read through this stub, so a loaded PDF's line is "From the PDF." while text
        // and Fountain files give the file's own "From the text.".
        d.engines.pdfText = [&read](const std::filesystem::path& file) -> std::optional<std::string> {
            read.push_back(file);
            return "From the PDF.";
        };
        d.open(catalogShoot("Day 1", {}), DeskPage::coverage);
        QList<QUrl> urls;
        for (const std::string& name : c.files) {
            std::ofstream(d.temp / name) << "From the text.";
            urls << QUrl::fromLocalFile(QString::fromStdString((d.temp / name).string()));
        }
        d.model->setBackgroundOperation(c.busy ? std::optional<std::string>("Busy") : std::nullopt);
        QMimeData data;
        data.setUrls(urls);
        auto* editor = child<QPlainTextEdit>(*d.view, "scriptEntry");
        EXPECT_EQ(dropOn(editor->viewport(), data), c.accepted) << c.what;
        d.model->setBackgroundOperation(std::nullopt);
        d.settled();
        // An accepted file becomes script lines, never editor text.
        EXPECT_EQ(editor->toPlainText(), "") << c.what << ": a drop never pastes";
        const auto lines = d.model->session().scriptLines.value_or(std::vector<ScriptLine>{});
        if (c.loaded.empty()) {
            EXPECT_TRUE(lines.empty()) << c.what;
        } else {
            ASSERT_EQ(lines.size(), 1u) << c.what;
            // The expected line is chosen by the loaded file's suffix, upper or lower case.
            EXPECT_EQ(lines[0].text, c.loaded.ends_with("PDF") || c.loaded.ends_with("pdf") ? "From the PDF." : "From the text.")
                << c.what;
        }
    }
}

// Seeds a board shoot holding A001 and B001 with one script line. LIVE.mov is kept out of the
// board so it can arrive only as a live-stream clip.
struct CoverageDesk : Desk {
    VideoClip a = clip("A001.mov"), b = clip("B001.mov"), live = clip("LIVE.mov");
    ShootSession board = catalogShoot("Board", {a, b});
    std::vector<std::string> pools;

    CoverageDesk() {
        board.scriptLines = std::vector<ScriptLine>{{.id = Uuid::random(), .text = "We go now.", .beat = "Opening"}};
        // The coverage stub answers "No match yet" for an empty pool. Otherwise it logs the pool's
        // file names, each followed by a space, and returns the first clip as a verified match at
        // 0.1 s, reason "Complete line", with that clip as the only candidate.
        engines.coverage = [this](const ScriptLine&, const std::vector<VideoClip>& clips) {
            if (clips.empty()) return ProductionMedia::Coverage{.status = "No match yet"};
            std::string names;
            for (const VideoClip& c : clips) names += c.fileName + " ";
            pools.push_back(names);
            ProductionMedia::Coverage c;
            c.status = "Needs review";
            c.clip = clips.front();
            c.clip->primaryVerified = true;
            c.second = 0.1;
            c.reason = "Complete line";
            c.candidates = {clips.front().id};
            return c;
        };
        // The board is saved to the catalog before opening, then chosen by id, so the model's
        // board is the stored shoot.
        make();
        catalog.save(board);
        open(board, DeskPage::coverage);
        model->useBoard(board.id);
        settled();
    }
    // Action texts of the first shown take menu. at(0) throws if no take menu is shown.
    QStringList takeMenu() {
        QStringList items;
        for (QAction* action : shown<QPushButton>(*view, "takeMenu").at(0)->menu()->actions()) items << action->text();
        return items;
    }
};

TEST(ProductionDesk, CoverageRowPoolAndPlayback) {
    CoverageDesk d;
    EXPECT_EQ(d.takeMenu(), (QStringList{"A001.mov", "B001.mov"}));
    // During an ingest the clips analysed so far join the pool after the board's.
    d.model->setLiveStreamClips({d.live});
    d.model->setIsRunningPipeline(true);
    d.settled();
    EXPECT_EQ(d.takeMenu(), (QStringList{"A001.mov", "B001.mov", "LIVE.mov"}));
    EXPECT_EQ(d.pools.back(), "A001.mov B001.mov LIVE.mov ");
    EXPECT_FALSE(shown<QWidget>(*d.view, "decisionRow").at(0)->isEnabled());
    d.model->setIsRunningPipeline(false);
    d.settled();
    EXPECT_EQ(d.takeMenu(), (QStringList{"A001.mov", "B001.mov"}));

    EXPECT_EQ(shown(*d.view, "primaryVerified").size(), 1u);
    auto clipButtons = d.buttons("coverageClip");
    ASSERT_EQ(clipButtons.size(), 1u);
    // Label format is reason · file @ second s, using the stub's 0.1 s.
    EXPECT_EQ(clipButtons[0]->text(), "Complete line \u00B7 A001.mov @ 0.1s");
    clipButtons[0]->click();
    ASSERT_TRUE(d.player().current);
    EXPECT_EQ(d.player().current->start, 0.0) << "0.1 s less 0.2 s starts at 0";

    // A take from the menu is stored as the editor's choice.
    shown<QPushButton>(*d.view, "takeMenu").at(0)->menu()->actions().at(1)->trigger();
    d.settled();
    const ScriptLine stored = d.model->board()->scriptLines->at(0);
    EXPECT_EQ(stored.decision, "Covered");
    EXPECT_EQ(stored.approvedClip, d.b.id);
    EXPECT_EQ(stored.reviewedClipIDs, std::vector<Uuid>{d.b.id});
    // "Pickup" replaces the decision and clears the approved clip.
    for (auto* decision : d.buttons("decision"))
        if (decision->text() == "Pickup") decision->click();
    d.settled();
    EXPECT_EQ(d.model->board()->scriptLines->at(0).decision, "Pickup");
    EXPECT_FALSE(d.model->board()->scriptLines->at(0).approvedClip);
}

// ---- compare takes -----------------------------------------------------------------------------

TEST(ProductionDesk, WordClicksMakeThePhrase) {
    // Splits on spaces, tabs and newlines, keeps punctuation on its word, and yields no empty
    // trailing word.
    const std::vector<std::string> words = Words::spaced("We go,\tnow.\n");
    EXPECT_EQ(words, (std::vector<std::string>{"We", "go,", "now."}));
    struct Case {
        const char* what;
        std::optional<int> first;
        int click;
        std::string phrase;
        std::optional<int> after;
    };
    // Without a first word, a click starts a phrase of that word. With one, the click closes the
    // inclusive range in either direction and clears it. A first word past the line's end, 7 of 3
    // words, counts as none. The stale "old" phrase is always replaced.
    const std::vector<Case> cases{
        {"first click", std::nullopt, 1, "go,", 1},
        {"closing backwards", 2, 0, "We go, now.", std::nullopt},
        {"closing forwards", 0, 1, "We go,", std::nullopt},
        {"same word twice", 1, 1, "go,", std::nullopt},
        {"a first word from a longer line starts again", 7, 2, "now.", 2},
    };
    for (const Case& c : cases) {
        DeskState s;
        s.phrase = "old";
        s.firstWord = c.first;
        compare::clickWord(s, words, c.click);
        EXPECT_EQ(s.phrase, c.phrase) << c.what;
        EXPECT_EQ(s.firstWord, c.after) << c.what;
    }
}

// Twelve 30-second takes each say we, go, now, with "go" at 1.0 s except in take 2, where it is at
// 12.5 s. Take 2's "go now" therefore runs from 12.5 to 12.5 + 1.25 + 0.5 = 14.25 s. All takes
// form one group whose hero is take 1, and that group is selected before opening.
struct CompareDesk : Desk {
    std::vector<VideoClip> takes;
    CompareDesk() {
        for (int i = 1; i <= 12; ++i) {
            VideoClip c = clip("T" + std::to_string(i) + ".mov", 30);
            // Take 5 never says the phrase.
            const double at = i == 2 ? 12.5 : 1.0;
            c.audio.words = {{.id = Uuid::random(), .text = "we", .start = at - 0.5, .duration = 0.4},
                             {.id = Uuid::random(), .text = i == 5 ? "stop" : "go", .start = at, .duration = 0.5},
                             {.id = Uuid::random(), .text = "now", .start = at + 1.25, .duration = 0.5}};
            takes.push_back(c);
        }
        ShootSession shoot = catalogShoot("Day 1", takes);
        TakeGroup group{.id = Uuid::random(), .label = "Line 01 & more", .canonicalLine = "We go now."};
        for (const VideoClip& c : takes) group.clipIDs.push_back(c.id);
        group.heroClipID = takes[0].id;
        shoot.takeGroups = {group};
        make();
        model->setSelectedTakeGroupID(group.id);
        open(shoot, DeskPage::compare);
    }
    // Clicks the shown word button with this text and records a test failure if none is shown.
    // Buttons come from the canonical line, so "now." keeps its period.
    void click(const QString& word) {
        for (auto* b : buttons("wordButton"))
            if (b->text() == word) return b->click();
        ADD_FAILURE() << word.toStdString();
    }
};

TEST(ProductionDesk, CompareTwelveTakesKeysOneToNine) {
    // German locale, to show phrase ranges keep '.' decimals.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    CompareDesk d;
    // '&' in the group label is doubled for the button.
    EXPECT_EQ(d.button("groupMenu")->text(), "Line 01 && more");
    d.click("go");
    d.click("now.");
    d.settled();
    EXPECT_EQ(child<QLineEdit>(*d.view, "phraseField")->text(), "go now.");
    const auto rows = shown(*d.view, "takeRow");
    ASSERT_EQ(rows.size(), 12u);
    QStringList labels, ranges;
    for (auto* b : d.buttons("auditionButton")) labels << b->text();
    for (auto* l : shown<QLabel>(*d.view, "phraseRange")) ranges << l->text();
    // Only the first nine rows carry a key number; rows 10 to 12 read plain "Audition".
    EXPECT_EQ(labels.mid(0, 3), (QStringList{"1 \u00B7 Audition", "2 \u00B7 Audition", "3 \u00B7 Audition"}));
    EXPECT_EQ(labels.mid(8), (QStringList{"9 \u00B7 Audition", "Audition", "Audition", "Audition"}));
    EXPECT_EQ(ranges[1], "12.50s \u2013 14.25s") << "C-formatted under a German locale";
    EXPECT_EQ(ranges[4], "No timed phrase match");
    EXPECT_FALSE(rows[4]->isEnabled());

    // Nine keys, no modifiers, off with their rows.
    const auto keys = d.view->findChildren<QShortcut*>("auditionKey");
    // Eight of the nine key shortcuts are live because take 5's row, with no match, is disabled
    // along with its key.
    int live = 0;
    for (auto* k : keys)
        if (k->isEnabled()) ++live;
    EXPECT_EQ(live, 8);
    for (auto* k : keys)
        if (k->isEnabled()) {
            EXPECT_EQ(k->key()[0].keyboardModifiers(), Qt::NoModifier);
        }

    // Key 2 plays take 2's phrase range. Key 5 plays nothing and 0 is no audition key.
    QTest::keyClick(d.view.get(), Qt::Key_2);
    ASSERT_TRUE(d.player().current);
    EXPECT_DOUBLE_EQ(d.player().current->start, 12.5);
    EXPECT_DOUBLE_EQ(*d.player().current->end, 14.25);
    d.view->player().stop();
    QTest::keyClick(d.view.get(), Qt::Key_5);
    EXPECT_FALSE(d.player().current) << "take 5 has no range";
    QTest::keyClick(d.view.get(), Qt::Key_0);
    EXPECT_FALSE(d.player().current);

    // In the phrase field a digit is text.
    auto* field = child<QLineEdit>(*d.view, "phraseField");
    // With the phrase field focused, a digit becomes text and starts no audition.
    field->setFocus();
    field->clear();
    QTest::keyClick(field, Qt::Key_3);
    EXPECT_EQ(field->text(), "3");
    EXPECT_FALSE(d.player().current);
    // Restores the C locale for later tests.
    QLocale::setDefault(QLocale::c());
}

TEST(ProductionDesk, CompareWithoutAGroupAndChoosingAGroupAgain) {
    CompareDesk d;
    d.click("go");
    // Picking a group from the menu clears the phrase and its first word.
    d.button("groupMenu")->menu()->actions().at(0)->trigger();
    d.settled();
    EXPECT_EQ(child<QLineEdit>(*d.view, "phraseField")->text(), "");
    EXPECT_FALSE(d.view->state().firstWord);
    // With no group selected, only the empty notice shows, with no words and no take rows.
    d.model->setSelectedTakeGroupID(std::nullopt);
    d.settled();
    EXPECT_TRUE(child<QLabel>(*d.view, "compareEmpty")->isVisibleTo(d.view.get()));
    EXPECT_TRUE(d.buttons("wordButton").empty());
    EXPECT_TRUE(shown(*d.view, "takeRow").empty());
}

// ---- find a shot -------------------------------------------------------------------------------

TEST(ProductionDesk, FindAShotStatusAndHits) {
    Desk d;
    VideoClip hitClip = d.clip("A001.mov");
    hitClip.cardName = "CARD_A";
    // With no primary copy, the path label must show the clip's source path.
    hitClip.primaryCopyURL.reset();
    d.open(catalogShoot("Day 1", {}), DeskPage::search);
    const auto spinner = [&] { return child<QWidget>(*d.view, "searchSpinner")->isVisibleTo(d.view.get()); };
    const auto none = [&] { return child<QWidget>(*d.view, "noShots")->isVisibleTo(d.view.get()); };
    EXPECT_FALSE(spinner());
    EXPECT_FALSE(none());
    // Search needs a query and Prepare needs clips, so both start disabled.
    EXPECT_FALSE(d.button("searchCatalog")->isEnabled());
    EXPECT_FALSE(d.button("prepareSearch")->isEnabled()) << "no clips";

    // The spinner shows only while searching. "No shots" needs a finished search marked as
    // searched.
    d.model->setSearchingShots(true);
    d.view->state().searched = true;
    d.settled();
    EXPECT_TRUE(spinner());
    EXPECT_FALSE(none());
    d.model->setSearchingShots(false);
    d.settled();
    EXPECT_TRUE(none());

    app::ShotHit hit{.shootName = "Day 1", .driveName = "Source", .clip = hitClip,
                     .moment = {.second = 2.5, .labels = {"l1", "l2", "l3", "l4", "l5", "l6", "l7", "l8", "l9", "l10"}}, .score = 0.9};
    // German is set only while the hits are built, so the second is formatted "2,5s" under that
    // locale, unlike compare ranges.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    d.model->setShotHits({hit});
    d.settled();
    QLocale::setDefault(QLocale::c());
    EXPECT_FALSE(none());
    ASSERT_EQ(d.buttons("hitButton").size(), 1u);
    EXPECT_EQ(d.buttons("hitButton")[0]->text(), "A001.mov \u00B7 2,5s");
    EXPECT_EQ(child<QLabel>(*d.view, "hitOrigin")->text(), "Day 1 \u00B7 CARD_A \u00B7 Source");
    EXPECT_EQ(child<QLabel>(*d.view, "hitPath")->text().toStdString(), *hitClip.sourceURL.path());
    // Only the first seven of the ten labels are shown.
    EXPECT_EQ(child<QLabel>(*d.view, "hitLabels")->text(), "l1 \u00B7 l2 \u00B7 l3 \u00B7 l4 \u00B7 l5 \u00B7 l6 \u00B7 l7");
    d.buttons("hitButton")[0]->click();
    ASSERT_TRUE(d.player().current);
    EXPECT_DOUBLE_EQ(d.player().current->start, 2.5);
    // A hit plays from its moment with an open end.
    EXPECT_FALSE(d.player().current->end);
}

// Return in the empty query field still submits. Searching starts at once, and once it finishes
// within 10 s with no hits, "no shots" shows.
TEST(ProductionDesk, FindAShotSubmitsEvenAnEmptyQuery) {
    Desk d;
    std::vector<std::string> asked;
    d.engines.matchShot = [&asked](std::string_view query, const VideoClip&) -> std::optional<std::pair<ShotMoment, double>> {
        asked.emplace_back(query);
        return std::nullopt;
    };
    d.open(catalogShoot("Day 1", {}), DeskPage::search);
    auto* field = child<QLineEdit>(*d.view, "shotQuery");
    field->setFocus();
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_TRUE(d.view->state().searched);
    EXPECT_TRUE(d.model->searchingShots());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !d.model->searchingShots(); }, 10000));
    EXPECT_TRUE(child<QWidget>(*d.view, "noShots")->isVisibleTo(d.view.get()));
    QTest::keyClicks(field, " ");
    // Spaces count as a query, so the search button enables.
    EXPECT_TRUE(d.button("searchCatalog")->isEnabled()) << "a query of spaces is not empty";
}

// ---- sound sync --------------------------------------------------------------------------------

struct SyncDesk : Desk {
    // Take1.wav is written to disk and Moved.wav never is, so one recorder is present and one is
    // offline. B has two waveform matches, −2.5 s on Moved.wav with score 0.7 and 9 s on Take1.wav
    // with score 0.2. C has an approved timecode match.
    VideoClip a = clip("A001.mov"), b = clip("B001.mov"), c = clip("C001.mov");
    Url wav1, gone;
    SyncDesk() {
        std::ofstream(temp / "media" / "Take1.wav") << "wav";
        wav1 = Url::fileURL((temp / "media" / "Take1.wav").string());
        gone = Url::fileURL((temp / "media" / "Moved.wav").string());
        ShootSession shoot = catalogShoot("Day 1", {a, b, c});
        shoot.recorderFiles = std::vector<Url>{wav1, gone};
        shoot.syncMatches = std::vector<SyncMatch>{
            {.clipID = b.id, .recorder = gone, .offset = -2.5, .method = SyncMethod::waveform, .score = 0.7, .approved = false},
            {.clipID = c.id, .recorder = wav1, .offset = 1.25, .method = SyncMethod::embeddedTimecode, .score = 1, .approved = true},
            {.clipID = b.id, .recorder = wav1, .offset = 9, .method = SyncMethod::waveform, .score = 0.2, .approved = false}};
        make();
        catalog.save(shoot);
        open(shoot, DeskPage::sync);
    }
    // The sync row whose "clip" property holds this clip's id text, or nullptr if none does.
    QPushButton* row(const VideoClip& clip) {
        for (auto* r : buttons("syncRow"))
            if (r->property("clip").toString().toStdString() == clip.id.text()) return r;
        return nullptr;
    }
    // Texts of the shown match lines, in row order.
    QStringList lines() {
        QStringList out;
        for (auto* l : shown<QLabel>(*view, "matchLine")) out << l->text();
        return out;
    }
};

TEST(ProductionDesk, SyncRowsAndRecorders) {
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    SyncDesk d;
    d.settled();
    QStringList recorders;
    for (auto* l : shown<QLabel>(*d.view, "recorderLine")) recorders << l->text();
    // A recorder whose file is missing is marked Offline.
    EXPECT_EQ(recorders, (QStringList{"Take1.wav", "Moved.wav \u00B7 Offline"}));
    // A has no match. B shows its −2.5 s match, which is both its first stored and its
    // higher-scoring one, as "Check sync" because it is unapproved. Decimals use German commas.
    EXPECT_EQ(d.lines(), (QStringList{"No match \u00B7 align manually", "Check sync \u00B7 Waveform \u00B7 Moved.wav \u00B7 -2,5s",
                                      "Approved \u00B7 Embedded timecode \u00B7 Take1.wav \u00B7 1,25s"}));
    EXPECT_TRUE(d.button("exportSequence")->isEnabled());

    // A row loads its fields: its match's recorder and offset, else the first recorder and 0.
    d.row(d.b)->click();
    d.settled();
    EXPECT_EQ(d.view->state().selectedSound, d.gone);
    EXPECT_EQ(child<QLineEdit>(*d.view, "offsetField")->text(), "-2,5");
    EXPECT_EQ(child<QComboBox>(*d.view, "recorderPicker")->currentText(), "Moved.wav");
    EXPECT_TRUE(d.buttons("excludeSync").empty());
    d.row(d.a)->click();
    d.settled();
    EXPECT_EQ(d.view->state().selectedSound, d.wav1);
    EXPECT_EQ(d.view->state().offset, 0);
    EXPECT_EQ(shown(*d.view, "syncEditor").size(), 1u);

    // "2,5" is two and a half under German; text that is no number keeps the last value.
    auto* field = child<QLineEdit>(*d.view, "offsetField");
    field->clear();
    // "2,5" parses as 2.5 under German. Appending "x" makes text that fails to parse, and the last
    // value stays.
    QTest::keyClicks(field, "2,5");
    EXPECT_EQ(d.view->state().offset, 2.5);
    QTest::keyClicks(field, "x");
    EXPECT_EQ(d.view->state().offset, 2.5);
    QLocale::setDefault(QLocale::c());
}

TEST(ProductionDesk, SyncApproveExcludeAndRefusedOffset) {
    SyncDesk d;
    // Approving B replaces both of its stored matches with one manual match at the end.
    d.row(d.b)->click();
    d.settled();
    d.button("approveSync")->click();
    d.settled();
    auto matches = *d.model->session().syncMatches;
    ASSERT_EQ(matches.size(), 2u);
    EXPECT_EQ(matches[1], (SyncMatch{.clipID = d.b.id, .recorder = d.gone, .offset = -2.5, .method = SyncMethod::manual, .score = 1.0,
                                     .approved = true}));
    EXPECT_EQ(d.lines()[1], "Approved \u00B7 Manual \u00B7 Moved.wav \u00B7 -2.5s");

    // Exclude keeps recorder, offset and score, whatever the fields say.
    child<QLineEdit>(*d.view, "offsetField")->setText("40");
    Q_EMIT child<QLineEdit>(*d.view, "offsetField")->textEdited("40");
    d.button("excludeSync")->click();
    d.settled();
    matches = *d.model->session().syncMatches;
    EXPECT_EQ(matches.back(), (SyncMatch{.clipID = d.b.id, .recorder = d.gone, .offset = -2.5, .method = SyncMethod::manual, .score = 1.0,
                                         .approved = false}));
    EXPECT_EQ(d.view->state().offset, 40) << "the open row keeps what was typed";

    // A day and more is refused and nothing changes.
    const auto before = d.model->session().syncMatches;
    auto* field = child<QLineEdit>(*d.view, "offsetField");
    field->setText("90000");
    Q_EMIT field->textEdited("90000");
    d.button("approveSync")->click();
    d.settled();
    EXPECT_EQ(d.model->errorMessage(), "Enter a finite offset within one day.");
    EXPECT_EQ(d.model->session().syncMatches, before);
}

TEST(ProductionDesk, SyncWithoutRecordersAndDrops) {
    Desk d;
    const VideoClip a = d.clip("A001.mov");
    d.open(catalogShoot("Day 1", {a}), DeskPage::sync);
    // With no recorders, Match again and Export are disabled, and a selected row gets no sound and
    // disabled actions.
    EXPECT_FALSE(d.button("matchAgain")->isEnabled());
    EXPECT_FALSE(d.button("exportSequence")->isEnabled());
    d.buttons("syncRow")[0]->click();
    d.settled();
    EXPECT_FALSE(d.view->state().selectedSound);
    EXPECT_FALSE(child<QWidget>(*d.view, "syncActions")->isEnabled());

    struct Case {
        const char* what;
        bool busy;
        QList<QUrl> urls;
        bool accepted;
    };
    // These paths are never created.
    const QList<QUrl> three{QUrl::fromLocalFile(QString::fromStdString((d.temp / "Roll").string())),
                            QUrl::fromLocalFile(QString::fromStdString((d.temp / "1.wav").string())),
                            QUrl::fromLocalFile(QString::fromStdString((d.temp / "2.wav").string()))};
    // Cases run in order on one desk. A busy model, an empty list or a web URL refuses the drop,
    // while local files are accepted and start reading media.
    for (const Case& c : {Case{"busy", true, three, false}, Case{"empty", false, {}, false},
                          Case{"web link", false, {QUrl("https://example.com/a.wav")}, false},
                          Case{"folder and two WAVs", false, three, true}}) {
        d.model->setBackgroundOperation(c.busy ? std::optional<std::string>("Matching camera and recorder sound") : std::nullopt);
        QMimeData data;
        data.setUrls(c.urls);
        EXPECT_EQ(dropOn(d.view->page(), data), c.accepted) << c.what;
        if (c.accepted) {
            EXPECT_EQ(d.model->backgroundOperation(), "Reading camera and sound media") << c.what;
        }
    }
    // Waits up to 10 s for the background operation to clear.
    const auto idle = [&] { return QTest::qWaitFor([&] { return !d.model->backgroundOperation(); }, 10000); };
    EXPECT_TRUE(idle());

    // What the importer returns goes the same way; a cancelled importer does nothing.
    std::vector<Url> chosen;
    // The chooser stands in for the media picker and returns chosen by reference, so each click
    // sees the current list. An empty list acts as a cancel and starts nothing.
    d.view->setMediaChooser([&](QWidget*) { return chosen; });
    d.button("addSyncMedia")->click();
    EXPECT_FALSE(d.model->backgroundOperation());
    chosen = {Url::fileURL((d.temp / "Roll").string())};
    d.button("addSyncMedia")->click();
    EXPECT_EQ(d.model->backgroundOperation(), "Reading camera and sound media");
    EXPECT_TRUE(idle());
}

}  // namespace
}  // namespace orvane::ui
