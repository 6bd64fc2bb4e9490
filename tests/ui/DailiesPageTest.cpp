/*
 * Exercises the dailies page widget against a controller built by the screen fixture: each test
 * opens a shoot, drives the page's pickers, look menu and buttons by object name, then checks the
 * controller's session, the catalog file and what the page shows. The `Dailies` fixture swaps the
 * page's file chooser for a queue the test fills, and records which kind of file each prompt asked
 * for. Work the controller runs off the UI thread (look detection, companion reading) is scripted
 * through `engines`, so those tests poll with `eventually` rather than assuming the result is
 * already there. A few tests call the free `dailies::` checks directly, with tables of cases.
 */
#include "ScreenFixture.h"

#include "catalog/CatalogFixtures.h"
#include "ui/desk/DailiesPage.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include <deque>
#include <fstream>
#include <limits>

namespace orvane::ui {
namespace {
using orvane::testing::catalogClip;
using orvane::testing::catalogShoot;
using testing::child;
namespace fs = std::filesystem;

// A well-formed cube: it declares a size of 2 and lists the 2×2×2 = 8 rows that size needs; the
// tests compare stored looks byte for byte against this text.
const std::string validCube = "TITLE \"Two\"\nLUT_3D_SIZE 2\n0 0 0\n1 0 0\n0 1 0\n1 1 0\n0 0 1\n1 0 1\n0 1 1\n1 1 1\n";

// The page over a test-built controller; files "chosen" come from a queue, the media work is scripted.
struct Dailies : testing::Screen {
    // Answers for the file chooser, used front first; when it is empty the chooser returns
    // nullopt, which the page treats as a cancelled prompt.
    std::deque<std::optional<fs::path>> chosen;
    // Each file kind the page asked for, in order, including prompts that were then cancelled.
    std::vector<DailiesView::FileKind> asked;
    std::unique_ptr<DailiesView> view;

    // Reuses a controller an earlier call made, or makes one; the shoot is written to the catalog
    // before it becomes the session, so later saves and `loadShoot` find it there.
    DailiesView& open(const ShootSession& shoot) {
        app::OrvaneViewModel& m = model ? *model : make();
        catalog.save(shoot);
        m.setSession(shoot);
        // The play callback does nothing here, so no test on this page can see playback.
        view = std::make_unique<DailiesView>(m, [](const VideoClip&, double) {});
        view->setFileChooser([this](QWidget*, DailiesView::FileKind kind) -> std::optional<fs::path> {
            asked.push_back(kind);
            if (chosen.empty()) return std::nullopt;
            auto next = chosen.front();
            chosen.pop_front();
            return next;
        });
        // The page is sized and shown so that visibility checks reflect real layout; `settle` lets
        // pending events run before the test looks.
        view->resize(700, 900);
        view->show();
        settle();
        return *view;
    }
    // Reads through the controller's session, not the shoot passed to `open`, so it shows whatever
    // the page last saved; `at` throws if the index is out of range.
    const VideoClip& clip(std::size_t i = 0) { return model->session().clips.at(i); }
    // Finds a look-menu entry by its visible text; a missing entry is reported as a test failure
    // naming that text.
    QAction* item(const QString& text) {
        for (QAction* a : child<QMenu>(*view, "lookMenu")->actions())
            if (a->text() == text) return a;
        ADD_FAILURE() << text.toStdString();
        return nullptr;
    }
    void choose(const QString& text) { item(text)->trigger(); }
    QString lookLine() { return child<QLabel>(*view, "lookLine")->text(); }
    // Asks about visibility relative to the page, so the answer depends only on the page's own
    // show/hide state.
    bool visible(const char* name) { return child<QWidget>(*view, name)->isVisibleTo(view.get()); }
    // Writes the bytes unchanged into the fixture's temporary folder and returns that path, ready
    // to push into `chosen`.
    fs::path file(const std::string& name, const std::string& contents) {
        std::ofstream(temp / name, std::ios::binary) << contents;
        return temp / name;
    }
};

// Waits, handling events, until the condition holds (at most five seconds).
template <typename Condition>
bool eventually(Condition condition) {
    // 500 tries of 10 ms each give the five-second limit; the condition is tested once more after
    // the loop, so a last-moment success still counts.
    for (int i = 0; i < 500 && !condition(); ++i) QTest::qWait(10);
    return condition();
}

// A shoot with no clips still offers the format picker, the burn-in checkbox, import and the
// disabled-while-busy stack; the clip area and the offline review export stay unavailable.
TEST(DailiesPage, SettingsAndReviewExchangeWithoutClips) {
    Dailies d;
    d.open(catalogShoot("Empty", {}));
    auto* format = child<QComboBox>(*d.view, "dailyFormat");
    QStringList formats;
    for (int i = 0; i < format->count(); ++i) formats << format->itemText(i);
    EXPECT_EQ(formats, (QStringList{"Off", "1080p HEVC", "ProRes Proxy"}));
    EXPECT_EQ(format->currentText(), "Off");
    EXPECT_FALSE(d.visible("dailiesClip"));
    EXPECT_FALSE(child<QPushButton>(*d.view, "exportOfflineReview")->isEnabled());

    // The picker stores the text itself; a stored text it does not list writes HEVC, and shows so.
    format->activated(2);
    EXPECT_EQ(d.model->dailyFormat(), "ProRes Proxy");
    EXPECT_EQ(d.settings.value("DailyCodec"), SettingsStore::Value(std::string("ProRes Proxy")));
    // "HEVC" is not among the listed texts, so the picker falls back to showing its HEVC entry.
    d.model->setDailyFormat("HEVC");
    EXPECT_EQ(format->currentText(), "1080p HEVC");
    child<QCheckBox>(*d.view, "burnTimecode")->click();
    EXPECT_TRUE(d.model->burnTimecode());

    // Import Selects asks through the fixture's prompter, not through the page's file chooser, so
    // `asked` stays empty.
    child<QPushButton>(*d.view, "importSelects")->click();
    EXPECT_EQ(d.prompter.asked, (std::vector<std::string>{"file: Import Selects"}));

    // Any background operation disables the whole stack, and clearing it enables the stack again.
    d.model->setBackgroundOperation(std::string("Exporting dailies"));
    EXPECT_FALSE(child<QWidget>(*d.view, "dailiesStack")->isEnabled());
    d.model->setBackgroundOperation(std::nullopt);
    EXPECT_TRUE(child<QWidget>(*d.view, "dailiesStack")->isEnabled());
}

// Clip A has no profile, daily or companion; clip B has all three, so switching between them shows
// what appears only when the data is there.
TEST(DailiesPage, TheClipShownFollowsTheChoiceAndFallsBackToTheFirst) {
    Dailies d;
    VideoClip a = catalogClip("A001.mov"), b = catalogClip("B002.R3D");
    b.colorProfile = "V-Log V-Gamut";
    // The daily path sits under the test's temporary folder, so the reveal call below can be
    // matched by its full path.
    b.dailyURL = Url::fileURL((d.temp / "Review" / "B002.mp4").string());
    b.decodedCompanion = Url::fileURL("/media/decoded/B002 Cut & Graded.mov");
    d.open(catalogShoot("Day 1", {a, b}));
    auto* picker = child<QComboBox>(*d.view, "clipPicker");
    EXPECT_EQ(picker->count(), 2);
    EXPECT_EQ(picker->currentText(), "A001.mov");
    EXPECT_EQ(d.lookLine(), "Viewing LUT \u00B7 No profile identified");
    EXPECT_FALSE(d.visible("showDaily"));
    EXPECT_FALSE(d.visible("companion"));
    // Opening the page and drawing clip A asks for no file.
    EXPECT_EQ(d.asked.size(), 0u);

    // Activating index 1 selects B; `clip()` on the view returns the clip now shown.
    picker->activated(1);
    EXPECT_EQ(d.view->clip()->id, b.id);
    EXPECT_EQ(d.lookLine(), "Viewing LUT \u00B7 V-Log V-Gamut");
    ASSERT_TRUE(d.visible("companion"));
    // The companion's name is data: "&" shows as itself.
    auto* companion = child<QPushButton>(*d.view, "companion");
    EXPECT_EQ(companion->text().replace("&&", "&"), "B002 Cut & Graded.mov");
    ASSERT_TRUE(d.visible("showDaily"));
    child<QPushButton>(*d.view, "showDaily")->click();
    // Show Daily goes through the desktop fake, which records a reveal of the daily's local path.
    EXPECT_EQ(d.desktop.calls, (std::vector<std::string>{"reveal " + (d.temp / "Review" / "B002.mp4").string()}));

    // The chosen clip leaves the shoot: the first one is shown.
    ShootSession without = d.model->session();
    without.clips.pop_back();
    // Saving the shoot without B makes the page rebuild the picker, and the missing choice falls
    // back to the first clip.
    ASSERT_TRUE(d.model->saveProduction(without));
    EXPECT_EQ(picker->count(), 1);
    EXPECT_EQ(picker->currentText(), "A001.mov");
    EXPECT_EQ(d.view->clip()->id, a.id);
}

TEST(DailiesPage, CompanionOnlyForRawSourcesOfAnyCase) {
    const struct {
        const char* path;
        bool offered;
    } cases[] = {{"/card/A001.R3D", true}, {"/card/A001.braw", true}, {"/card/A001.CRM", true},
                 {"/card/A001.ari", true}, {"/card/A001.mov", false}, {"/card/R3D", false}};
    // Each case builds a clip whose only difference is its source path; the last case shows that
    // "R3D" counts only as an extension, never as the whole file name.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        VideoClip clip = catalogClip("x");
        clip.sourceURL = Url::fileURL(c.path);
        EXPECT_EQ(dailies::takesCompanion(clip), c.offered);
    }
}

// Covers how Off, the custom cube and built-in looks interact: Off hides the look without
// discarding the cube or profile, and only a built-in look drops the cube.
TEST(DailiesPage, OffKeepsTheCubeAndCustomCubeTurnsItBackOn) {
    Dailies d;
    VideoClip a = catalogClip("A001.mov");
    a.customLook = Bytes(validCube.begin(), validCube.end());
    a.colorProfile = "S-Log3 S-Gamut3.Cine";
    a.dailyURL = Url::fileURL("/review/A001.mp4");
    d.open(catalogShoot("Day 1", {a}));
    EXPECT_EQ(d.lookLine(), "Viewing LUT \u00B7 Custom cube");
    EXPECT_TRUE(d.item("Custom cube")->isVisible());
    QStringList menu;
    for (QAction* action : child<QMenu>(*d.view, "lookMenu")->actions()) menu << action->text();
    EXPECT_EQ(menu.first(), "Detect from metadata");
    EXPECT_EQ(menu.last(), "Import .cube…");
    // Twelve entries in all: detection first, cube import last, built-in looks and Off in between.
    EXPECT_EQ(menu.size(), 12);

    // Off sets `lookDisabled` but keeps both the cube and the profile; the stored daily is
    // cleared, so Show Daily hides.
    d.choose("Off");
    EXPECT_EQ(d.lookLine(), "Viewing LUT \u00B7 Off");
    EXPECT_EQ(d.clip().lookDisabled, true);
    EXPECT_EQ(d.clip().customLook, a.customLook);
    EXPECT_EQ(d.clip().colorProfile, "S-Log3 S-Gamut3.Cine");
    EXPECT_FALSE(d.clip().dailyURL);
    EXPECT_FALSE(d.visible("showDaily"));
    // The change reached the catalog, not just the session in memory.
    EXPECT_EQ(d.catalog.loadShoot(d.model->session().id)->clips[0], d.clip());

    // With a cube stored, its menu entry stays available even while the look is off.
    ASSERT_TRUE(d.item("Custom cube")->isVisible());
    d.choose("Custom cube");
    EXPECT_EQ(d.lookLine(), "Viewing LUT \u00B7 Custom cube");
    EXPECT_EQ(d.clip().lookDisabled, false);
    EXPECT_EQ(d.clip().customLook, a.customLook);

    // A built-in look replaces the cube.
    d.choose("S-Log3 S-Gamut3");
    // The built-in look becomes the clip's profile, replacing "S-Log3 S-Gamut3.Cine".
    EXPECT_EQ(d.lookLine(), "Viewing LUT \u00B7 S-Log3 S-Gamut3");
    EXPECT_EQ(d.clip().lookDisabled, false);
    EXPECT_FALSE(d.clip().customLook);
    EXPECT_EQ(d.clip().colorProfile, "S-Log3 S-Gamut3");
    EXPECT_FALSE(d.item("Custom cube")->isVisible());
    // Off after a built-in look keeps that look's profile for when the look is turned on again.
    d.choose("Off");
    EXPECT_EQ(d.clip().colorProfile, "S-Log3 S-Gamut3");
    EXPECT_EQ(d.lookLine(), "Viewing LUT \u00B7 Off");
}

// A look whose save fails is said, and the page shows the clip as stored.
TEST(DailiesPage, AFailedSaveIsSaidAndTheStoredLookStays) {
    Dailies d;
    VideoClip a = catalogClip("A001.mov");
    a.colorProfile = "S-Log3 S-Gamut3";
    a.dailyURL = Url::fileURL("/review/A001.mp4");
    const ShootSession stored = catalogShoot("Day 1", {a});
    d.open(stored);
    // These triggers abort every insert, update and delete on the shoots table, so any save of the
    // shoot fails with the text "disk full".
    orvane::testing::RawDatabase(d.temp / "Catalog.sqlite")
        .exec("CREATE TRIGGER refuse BEFORE UPDATE ON shoots BEGIN SELECT RAISE(ABORT, 'disk full'); END;"
              "CREATE TRIGGER refuseNew BEFORE INSERT ON shoots BEGIN SELECT RAISE(ABORT, 'disk full'); END;"
              "CREATE TRIGGER refuseGone BEFORE DELETE ON shoots BEGIN SELECT RAISE(ABORT, 'disk full'); END;");
    d.choose("Off");
    ASSERT_TRUE(d.model->errorMessage());
    EXPECT_NE(d.model->errorMessage()->find("disk full"), std::string::npos) << *d.model->errorMessage();
    // The session still equals the shoot as stored, so nothing from the refused change, such as
    // the cleared daily, remains in memory.
    EXPECT_EQ(d.model->session(), stored);
    EXPECT_EQ(d.lookLine(), "Viewing LUT \u00B7 S-Log3 S-Gamut3");
    EXPECT_TRUE(d.visible("showDaily")) << "the stored daily is still there";
}

// Import is tried three times before any success: cancelled, a malformed cube, and a path that
// does not exist; none of them changes the clip.
TEST(DailiesPage, ImportedCubeIsCheckedFirst) {
    Dailies d;
    VideoClip a = catalogClip("A001.mov");
    a.colorProfile = "V-Log V-Gamut";
    a.lookDisabled = true;
    a.dailyURL = Url::fileURL("/review/A001.mp4");
    d.open(catalogShoot("Day 1", {a}));

    // `chosen` is empty here, so the chooser returns nullopt and the import ends without a file.
    d.choose("Import .cube…");  // cancelled
    d.chosen.push_back(d.file("broken.cube", "LUT_3D_SIZE 1\n0 0 0\n"));
    d.choose("Import .cube…");
    d.chosen.push_back(d.temp / "missing.cube");
    d.choose("Import .cube…");
    // All three attempts reached the chooser, including the cancelled one.
    EXPECT_EQ(d.asked.size(), 3u);
    EXPECT_EQ(d.clip(), a);
    EXPECT_TRUE(d.model->errorMessage() && !d.model->errorMessage()->empty());
    d.model->setErrorMessage(std::nullopt);

    // Alone, the cube with size 1 yields its own message, so the size check is what rejects it.
    d.chosen.push_back(d.file("broken.cube", "LUT_3D_SIZE 1\n0 0 0\n"));
    d.choose("Import .cube…");
    EXPECT_EQ(d.model->errorMessage(), "Invalid 3D LUT size.");
    EXPECT_EQ(d.clip(), a);

    // A valid import stores the file's exact bytes, turns the look back on and clears the daily;
    // the detected profile stays as it was.
    d.chosen.push_back(d.file("show.cube", validCube));
    d.choose("Import .cube…");
    EXPECT_EQ(d.lookLine(), "Viewing LUT \u00B7 Custom cube");
    EXPECT_EQ(d.clip().customLook, Bytes(validCube.begin(), validCube.end()));
    EXPECT_EQ(d.clip().lookDisabled, false);
    EXPECT_EQ(d.clip().colorProfile, "V-Log V-Gamut");
    EXPECT_FALSE(d.clip().dailyURL);
}

// Detection and companion reading are both scripted engines the controller runs, so their results
// arrive later and are waited for.
TEST(DailiesPage, DetectionAndCompanionGoThroughTheController) {
    Dailies d;
    d.engines.detectLook = [](const Url&) -> std::optional<std::string> { return "V-Log V-Gamut"; };
    // The scripted companion is 10 s long at 24 fps and 1920×1080, the description the controller
    // receives for any chosen movie.
    d.engines.readCompanion = [](const fs::path&) {
        return dailies::CompanionMovie{.duration = 10.0, .fps = 24, .width = 1920, .height = 1080};
    };
    VideoClip a = catalogClip("A001.R3D");
    a.sourceURL = Url::fileURL("/card/A001.R3D");
    a.customLook = Bytes(validCube.begin(), validCube.end());
    d.open(catalogShoot("Day 1", {a}));

    d.choose("Detect from metadata");
    // Detection completes asynchronously; up to five seconds are allowed for the profile to land
    // on the clip.
    ASSERT_TRUE(eventually([&] { return d.clip().colorProfile == "V-Log V-Gamut"; }));
    EXPECT_EQ(d.lookLine(), "Viewing LUT · V-Log V-Gamut");

    // The first click finds the queue empty, so it is a cancelled prompt that only records that a
    // movie was asked for.
    child<QPushButton>(*d.view, "companion")->click();
    EXPECT_EQ(d.asked, std::vector<DailiesView::FileKind>{DailiesView::FileKind::movie});
    d.chosen.push_back(d.temp / "A001 decoded.mov");
    child<QPushButton>(*d.view, "companion")->click();
    // After the second click the companion is read and stored off the UI thread, after which the
    // button shows the file name.
    ASSERT_TRUE(eventually([&] { return d.clip().decodedCompanion.has_value(); }));
    EXPECT_EQ(child<QPushButton>(*d.view, "companion")->text(), "A001 decoded.mov");
}

// Two frames of tolerance: at 24 fps that is 2/24 ≈ 0.083 s, so 10.08 against 10.0 passes and
// 10.10 fails; at 60 fps it is ≈ 0.033 s, so 10.03 passes and 10.04 fails.
TEST(DailiesPage, CompanionMustMatchTheClipWithinTwoFrames) {
    using dailies::CompanionMovie;
    // A NaN or infinite movie length, or 0 fps, is refused; a clip length of 0 or −1 accepts any
    // finite movie length, as the cases show.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        double clip, movie, fps;
        bool taken;
    } cases[] = {{10.0, 10.08, 24, true},  {10.0, 10.10, 24, false}, {10.0, 9.92, 24, true},  {10.0, 9.9, 24, false},
                 {0.0, 37.5, 25, true},    {-1.0, 3.0, 25, true},    {10.0, nan, 24, false},  {0.0, 5.0, 0, false},
                 {0.0, std::numeric_limits<double>::infinity(), 24, false}, {10.0, 10.03, 60, true}, {10.0, 10.04, 60, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.clip << " " << c.movie << " @" << c.fps);
        // Only the movie's duration and fps are filled in, so these are the only fields the check
        // can read here.
        EXPECT_EQ(dailies::frameMatched(c.clip, CompanionMovie{.duration = c.movie, .fps = c.fps}), c.taken);
    }
}

}  // namespace
}  // namespace orvane::ui
