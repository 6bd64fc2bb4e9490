/*
 * Tests the two clip panels of the dailies desk, the slate editor and the Frame.io upload panel,
 * outside the page. `Panels` builds a controller over a temporary catalog and a settings store
 * that records every write, stacks both panels in one host widget, and on every controller change
 * hands them the resolved clip the way the page does. Slate reading and uploads are scripted
 * through `engines`, and some of them hold on a `Gate` so a test can change the shoot or check the
 * busy state while the work is still pending, then wait with `idle`. The last test runs the real
 * upload against a local HTTPS fake and then searches everything shown, logged, stored in settings
 * or written to disk for the token.
 */
#include "ScreenFixture.h"

#include "catalog/CatalogFixtures.h"
#include "delivery/FrameUpload.h"
#include "delivery/HttpsFake.h"
#include "platform/core/Error.h"
#include "platform/core/Json.h"
#include "platform/net/CurlHttpTransport.h"
#include "ui/desk/DailiesPanels.h"
#include "ui/desk/FrameIoPanel.h"
#include "ui/desk/SlateEditor.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <chrono>
#include <fstream>
#include <future>
#include <sstream>
#include <variant>

namespace orvane::ui {
namespace {
namespace fs = std::filesystem;
using orvane::testing::catalogClip;
using orvane::testing::catalogShoot;
using testing::child;

// Settings that keep every value ever written, so a test can search them all.
struct RecordingSettings : MemorySettingsStore {
    // Each write as `key=` followed by the value's JSON text, kept in write order, including
    // values later overwritten.
    std::vector<std::string> written;
    void setValue(std::string_view key, Value value) override {
        // The record is made before delegating, so the base store still holds the value for normal
        // reads.
        written.push_back(std::string(key) + "=" + Json::dump(value));
        MemorySettingsStore::setValue(key, std::move(value));
    }
};

// Both panels in a plain widget, told the resolved clip on every change of the controller, as the
// dailies page tells them: the chosen clip, else the first.
struct Panels {
    orvane::testing::TempFolder temp;
    // The catalog file lives in the temporary folder, so each fixture starts from an empty
    // catalog.
    ShootCatalog catalog{temp / "Catalog.sqlite"};
    RecordingSettings settings;
    std::shared_ptr<QtUiDispatcher> dispatcher = std::make_shared<QtUiDispatcher>();
    orvane::testing::ScriptedDeskEngines engines;
    std::unique_ptr<app::OrvaneViewModel> model;
    std::unique_ptr<QWidget> host;
    // Owned by `host` through Qt parenting; these are plain pointers for the test's use and become
    // dangling once `host` is reset.
    DailiesClipPanel* slate = nullptr;
    DailiesClipPanel* upload = nullptr;
    // When it names a clip of the session, `refresh` shows that clip; otherwise the first clip is
    // shown.
    std::optional<Uuid> selected;
    // Each clip and start second the slate editor asked to play, in order.
    std::vector<std::pair<VideoClip, double>> played;
    // Every text the controller showed as an operation, banner, error or report.
    std::vector<std::string> shown;
    // Token from `observe`, kept so the destructor can unregister the callback.
    int observer = -1;

    // Builds a fresh controller on every call, bound to the scripted engines, then makes the
    // panels as children of `host` so they go away with it.
    app::OrvaneViewModel& open(const ShootSession& shoot) {
        model = std::make_unique<app::OrvaneViewModel>(app::Environment{
            .catalog = catalog, .settings = settings, .ui = *dispatcher, .supportFolder = temp / "Support", .desk = engines.bind()});
        model->setSession(shoot);
        host = std::make_unique<QWidget>();
        auto* column = new QVBoxLayout(host.get());
        slate = makeSlateEditor(*model, [this](const VideoClip& c, double s) { played.emplace_back(c, s); }, host.get());
        upload = makeFrameIoPanel(*model, host.get());
        column->addWidget(slate);
        column->addWidget(upload);
        // Runs on every change of any field; the four fields of interest are copied into `shown`
        // only when they hold a value, so clearing one adds nothing.
        observer = model->observe([this](app::Field field) {
            using F = app::Field;
            if (field == F::backgroundOperation && model->backgroundOperation()) shown.push_back(*model->backgroundOperation());
            if (field == F::statusBanner && model->statusBanner()) shown.push_back(*model->statusBanner());
            if (field == F::errorMessage && model->errorMessage()) shown.push_back(*model->errorMessage());
            if (field == F::workflowReport && model->workflowReport())
                shown.push_back(model->workflowReport()->title + "\n" + model->workflowReport()->text);
            // Every change, not only session changes, hands the panels their clip again, which is
            // how a redraw of the same clip is tested.
            refresh();
        });
        // The first showing happens explicitly, since no field has changed yet at this point.
        refresh();
        host->resize(700, 500);
        host->show();
        testing::Screen::settle();
        return *model;
    }
    // The callback is removed first so it cannot reach panels that are being destroyed; then the
    // host and its panels go before the controller they use.
    ~Panels() {
        if (model) model->unobserve(observer);
        host.reset();
        model.reset();
    }
    void refresh() {
        const auto& clips = model->session().clips;
        // An empty shoot gives both panels a null clip.
        const VideoClip* clip = clips.empty() ? nullptr : &clips.front();
        for (const VideoClip& c : clips)
            if (selected && c.id == *selected) clip = &c;
        slate->showClip(clip);
        upload->showClip(clip);
    }
    // The open shoot, saved, with these clips.
    void withClips(std::vector<VideoClip> clips) {
        // Starts from the current session so only the clips change, and saves through the
        // controller, so the catalog and the panels both see the result.
        ShootSession shoot = model->session();
        shoot.clips = std::move(clips);
        ASSERT_TRUE(model->saveProduction(shoot));
    }
    const VideoClip& clip(std::size_t i = 0) const { return model->session().clips.at(i); }
    QLineEdit* edit(const char* name) { return child<QLineEdit>(*host, name); }
    QCheckBox* check(const char* name) { return child<QCheckBox>(*host, name); }
    QPushButton* button(const char* name) { return child<QPushButton>(*host, name); }
    // True once no background operation is set, polling events for up to ten seconds; false on
    // timeout.
    bool idle() {
        return QTest::qWaitFor([&] { return !model->backgroundOperation(); }, 10000);
    }
};

// Work that holds until the test lets it go, or ten seconds pass.
struct Gate {
    // A promise can be fulfilled only once, so each pending piece of work that needs its own
    // release needs its own Gate.
    std::promise<void> open;
    std::shared_future<void> opened = open.get_future().share();
    // The wait ends after ten seconds even if never opened, so a failing test cannot hang a worker
    // thread forever.
    void wait() const { opened.wait_for(std::chrono::seconds(10)); }
};

// The clip's frame rate and length are what the slate checks and the slate reader read.
VideoClip timedClip(const std::string& name, double fps, double duration) {
    VideoClip c = catalogClip(name);
    c.fps = fps;
    c.duration = duration;
    return c;
}

// ---- slate editor -------------------------------------------------------------------------------

TEST(SlateEditor, SavesTheTypedFrameAsAClapSecondOrRefusesIt) {
    // `refused` expects the form's error and an unchanged slate; otherwise `clap` is the expected
    // clap second, for example "249" at 25 fps gives 249/25 = 9.96 s.
    struct Case {
        double fps, duration;
        const char* frame;
        bool mos;
        bool refused;
        std::optional<double> clap;
    };
    // Only plain non-negative decimal digits with an optional leading "+" are taken: a sign of
    // "-", a trailing letter, a leading space or a number too large are all refused.
    const std::vector<Case> cases = {
        {25, 10, "250", false, true, {}},           // 10.0 s is not inside a 10 s clip
        {25, 10, "249", false, false, 249.0 / 25},
        {25, 10, "+12", false, false, 12.0 / 25},
        {25, 10, "-1", false, true, {}},
        {25, 10, "12a", false, true, {}},
        {25, 10, " 12", false, true, {}},
        {25, 10, "99999999999999999999", false, true, {}},
        {25, 10, "", false, false, {}},             // no clap, no check
        {25, 10, "abc", true, false, {}},           // MOS ignores the frame
        {0, 10, "5", false, false, 5.0},            // below one frame per second counts one
        {0, 5, "5", false, true, {}},
        {25, 0, "5", false, false, 5.0 / 25},       // unknown length: any frame from the start
        {0, -1, "5", false, false, 5.0},
        {25, 0, "-1", false, true, {}},
        {25, 0, "x", false, true, {}},
    };
    Panels p;
    p.open(catalogShoot("Day 1", {}));
    // The slate each case starts from; after a save, only `observed` of it should survive, since
    // the form never edits that field.
    const CameraSlate old{.scene = "4", .take = "1", .roll = "A001", .observed = 2.5, .clap = 1.0};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.frame) + " at " + std::to_string(c.fps) + " fps, " + std::to_string(c.duration) + " s");
        VideoClip clip = timedClip("A001.mov", c.fps, c.duration);
        clip.slate = old;
        // Each case saves a fresh clip with the old slate, so one case cannot leak into the next.
        p.withClips({clip});
        // A save either sets the error or leaves it empty; clearing it first makes the absence
        // checked below meaningful.
        p.model->setErrorMessage(std::nullopt);
        p.edit("slateScene")->setText("12B");
        p.edit("slateTake")->setText("3");
        p.edit("slateRoll")->setText("A002");
        p.edit("slateFrame")->setText(c.frame);
        p.check("slateMos")->setChecked(c.mos);
        p.check("slateTail")->setChecked(true);
        p.button("saveSlate")->click();
        if (c.refused) {
            EXPECT_EQ(p.model->errorMessage(), std::optional<std::string>("Enter a frame inside the clip."));
            EXPECT_EQ(p.clip().slate, old);
            // A refused frame stays in the field as typed, so the user can correct it.
            EXPECT_EQ(p.edit("slateFrame")->text(), c.frame);
            continue;
        }
        EXPECT_FALSE(p.model->errorMessage());
        // Fields not listed keep their defaults, so an empty frame or MOS gives no clap at all.
        const CameraSlate expected{.scene = "12B", .take = "3", .roll = "A002", .observed = 2.5, .clap = c.clap,
                                   .mos = c.mos, .tail = true};
        EXPECT_EQ(p.clip().slate, expected);
    }
    // The last save is in the catalog file.
    EXPECT_EQ(p.catalog.loadShoot(p.model->session().id)->clips.at(0).slate, p.clip().slate);
}

TEST(SlateEditor, LoadsTheFormWhenTheClipChangesAndKeepsTypingUntilThen) {
    struct Case {
        std::optional<double> clap;
        double fps;
        const char* frame;
    };
    Panels p;
    p.open(catalogShoot("Day 1", {}));
    for (const Case& c : std::vector<Case>{{1.02, 23.976, "24"}, {0.5, 3, "2"}, {std::nullopt, 25, ""}, {2.0, 0, "2"}}) {
        VideoClip clip = timedClip("A001.mov", c.fps, 10);
        clip.slate = CameraSlate{.scene = "7", .take = "2", .roll = "B003", .observed = 1, .clap = c.clap, .mos = true};
        // Setting a new session is a controller change, so the observer redraws the panels with
        // the new clip.
        p.model->setSession(catalogShoot("Day 1", {clip}));
        EXPECT_EQ(p.edit("slateFrame")->text(), c.frame);
        EXPECT_EQ(p.edit("slateScene")->text(), "7");
        EXPECT_EQ(p.edit("slateRoll")->text(), "B003");
        EXPECT_TRUE(p.check("slateMos")->isChecked());
        EXPECT_FALSE(p.check("slateTail")->isChecked());
    }
    // Typing reaches neither the clip nor survives another clip; a redraw of the same clip keeps it.
    const std::optional<CameraSlate> before = p.clip().slate;
    // Typing alone saves nothing; the following banner change triggers a redraw of the same clip,
    // and the typed text must survive it.
    p.edit("slateScene")->setText("99");
    p.model->setStatusBanner(std::string("Something else"));
    EXPECT_EQ(p.edit("slateScene")->text(), "99");
    EXPECT_EQ(p.clip().slate, before);
    ShootSession two = p.model->session();
    two.clips.push_back(timedClip("A002.mov", 25, 10));
    p.model->setSession(two);
    // Selecting the added clip and redrawing loads that clip, which has no slate, so the form
    // empties.
    p.selected = two.clips[1].id;
    p.refresh();
    EXPECT_EQ(p.edit("slateScene")->text(), "");
    EXPECT_FALSE(p.check("slateMos")->isChecked());
}

// A save rewrites only the slate, reading the clip as the session holds it at that moment, so a
// change saved after the form was loaded is kept.
TEST(SlateEditor, SaveChangesOnlyTheSlateOfTheClipAsItIsNow) {
    Panels p;
    VideoClip clip = timedClip("A001.mov", 25, 10);
    p.open(catalogShoot("Day 1", {clip}));
    // Another action lands on the clip after the form was loaded: a detected look.
    ShootSession meanwhile = p.model->session();
    // These changes arrive after the form was loaded, so a save that wrote back the clip as it was
    // loaded would undo them.
    meanwhile.clips[0].colorProfile = "S-Log3 S-Gamut3";
    meanwhile.clips[0].dailyURL = std::nullopt;
    meanwhile.clips[0].directorNotes = std::vector<DirectorNote>{{.id = Uuid::random(), .second = 3, .text = "Keep"}};
    ASSERT_TRUE(p.model->saveProduction(meanwhile));
    p.edit("slateScene")->setText("12");
    // 50 frames at 25 fps gives a clap at 2.0 s.
    p.edit("slateFrame")->setText("50");
    p.button("saveSlate")->click();
    VideoClip expected = meanwhile.clips[0];
    // The clip had no slate, so `observed` is 0; fields left blank stay at their defaults.
    expected.slate = CameraSlate{.scene = "12", .observed = 0, .clap = 2.0};
    EXPECT_EQ(p.clip(), expected);
    // Every field empty still stores a slate.
    p.edit("slateScene")->clear();
    p.edit("slateFrame")->clear();
    p.button("saveSlate")->click();
    // Clearing the only filled fields stores a default slate, not an absent one.
    EXPECT_EQ(p.clip().slate, CameraSlate{});
}

// Inspect plays from the slate's observed second, or from 0 when the clip has no slate.
TEST(SlateEditor, InspectShowsTheSlateFrameOrTheStart) {
    Panels p;
    VideoClip withSlate = timedClip("A001.mov", 25, 10);
    withSlate.slate = CameraSlate{.scene = "1", .observed = 3.25};
    const VideoClip without = timedClip("A002.mov", 25, 10);
    p.open(catalogShoot("Day 1", {withSlate, without}));
    // The first press uses the first clip, shown by default; the second uses the clip selected
    // just before it.
    p.button("inspectSlate")->click();
    p.selected = without.id;
    p.refresh();
    p.button("inspectSlate")->click();
    ASSERT_EQ(p.played.size(), 2u);
    EXPECT_EQ(p.played[0].first.id, withSlate.id);
    EXPECT_EQ(p.played[0].second, 3.25);
    EXPECT_EQ(p.played[1].first.id, without.id);
    EXPECT_EQ(p.played[1].second, 0);
}

// The read result is applied to the clip as it stands when the read finishes, so a note saved
// while it ran is kept.
TEST(SlateEditor, ReadAgainStoresTheSlateOnTheClipAsItIsWhenTheReadEnds) {
    Panels p;
    auto gate = std::make_shared<Gate>();
    auto asked = std::make_shared<std::vector<std::tuple<Url, double, double>>>();
    const CameraSlate found{.scene = "21A", .take = "4", .roll = "C007", .observed = 1.5, .clap = 2.04, .tail = true};
    // Each call records the URL, length and fps it was given, then holds until the gate opens.
    p.engines.readSlate = [gate, asked, found](const Url& url, double duration, double fps) -> std::optional<CameraSlate> {
        asked->emplace_back(url, duration, fps);
        gate->wait();
        if (fps == 30) return std::nullopt;  // the clip without a readable slate
        return found;
    };
    VideoClip clip = timedClip("A001.mov", 25, 12);
    // Each clip starts with a slate, so the test can tell a stored result from an untouched slate.
    clip.slate = CameraSlate{.scene = "old", .observed = 0.5};
    VideoClip blank = timedClip("A002.mov", 30, 8);
    blank.slate = CameraSlate{.scene = "kept", .observed = 0.25};
    p.open(catalogShoot("Day 1", {clip, blank}));

    // Reading runs in the background and sets its operation text at once, before the gate opens.
    p.button("readSlate")->click();
    EXPECT_EQ(p.model->backgroundOperation(), std::optional<std::string>("Reading slate"));
    // A note posted while the picture is read survives the result.
    ShootSession meanwhile = p.model->session();
    meanwhile.clips[0].directorNotes = std::vector<DirectorNote>{{.id = Uuid::random(), .second = 3, .text = "Keep"}};
    // Saved while the read is still held, so the result must merge into this newer clip.
    ASSERT_TRUE(p.model->saveProduction(meanwhile));
    // Releasing the gate lets the read finish; `idle` then waits for the operation to clear.
    gate->open.set_value();
    ASSERT_TRUE(p.idle());
    EXPECT_EQ(p.clip().slate, found);
    EXPECT_EQ(p.clip().directorNotes, meanwhile.clips[0].directorNotes);
    EXPECT_EQ(p.edit("slateScene")->text(), "21A");
    // The found clap of 2.04 s at 25 fps shows as frame 51.
    EXPECT_EQ(p.edit("slateFrame")->text(), "51");
    EXPECT_TRUE(p.check("slateTail")->isChecked());
    EXPECT_EQ(p.catalog.loadShoot(meanwhile.id)->clips.at(0).slate, found);
    ASSERT_EQ(asked->size(), 1u);
    // The reader receives the clip's viewing URL with its length and frame rate, 12 s and 25 fps.
    EXPECT_EQ(asked->at(0), std::tuple(clip.viewingURL(), 12.0, 25.0));

    // Nothing readable: the old slate and the typed text stay.
    p.selected = blank.id;
    p.refresh();
    p.edit("slateScene")->setText("typed");
    p.button("readSlate")->click();
    ASSERT_TRUE(p.idle());
    EXPECT_EQ(p.model->statusBanner(), std::optional<std::string>("No readable slate found."));
    // The notice equals the banner, so an empty result is reported as a notice, not as a success.
    EXPECT_EQ(p.model->statusNotice(), p.model->statusBanner()) << "a finding that nothing was read is no success";
    EXPECT_EQ(p.clip(1).slate, blank.slate);
    EXPECT_EQ(p.edit("slateScene")->text(), "typed");
}

// The first clip is the one shown when Read is pressed; it is removed before the read returns, so
// the result has no clip to land on.
TEST(SlateEditor, ASlateReadForAClipThatLeftTheShootIsDropped) {
    Panels p;
    auto gate = std::make_shared<Gate>();
    p.engines.readSlate = [gate](const Url&, double, double) -> std::optional<CameraSlate> {
        gate->wait();
        return CameraSlate{.scene = "9"};
    };
    const VideoClip gone = timedClip("A001.mov", 25, 10);
    const VideoClip stays = timedClip("A002.mov", 25, 10);
    p.open(catalogShoot("Day 1", {gone, stays}));
    p.button("readSlate")->click();
    ShootSession without = p.model->session();
    without.clips.erase(without.clips.begin());
    // Removing the clip while the read is pending leaves the result no clip to merge into.
    ASSERT_TRUE(p.model->saveProduction(without));
    gate->open.set_value();
    ASSERT_TRUE(p.idle());
    // The session is exactly the saved one, so no clip was recreated and the remaining clip is
    // untouched.
    EXPECT_EQ(p.model->session(), without);
    EXPECT_EQ(p.model->statusBanner(), std::optional<std::string>("No readable slate found."));
}

// ---- Frame.io upload ----------------------------------------------------------------------------

const char* const accountText = "11111111-2222-4333-8444-555555555555";
const char* const folderText = "aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee";

// One upload call's arguments as the scripted engine received them.
struct Sent {
    fs::path daily;
    std::string name;
    Uuid account, folder;
    std::string token;
};

// Writes a 3000-byte file named after the clip's id and points the clip's daily at it; the real
// upload test's fake offers one part of that same size.
VideoClip withDaily(const Panels& p, const std::string& name) {
    VideoClip c = catalogClip(name);
    fs::create_directories(p.temp / "Dailies");
    const fs::path daily = p.temp / "Dailies" / (c.id.text() + ".mp4");
    std::ofstream(daily) << std::string(3000, 'd');
    c.dailyURL = Url::fileURL(daily.string());
    return c;
}

// The upload controls sit behind a disclosure; the button is enabled only when a token is typed,
// the clip has a daily, and no background work is running.
TEST(FrameIoPanel, TheButtonNeedsATokenADailyAndAnIdleDesk) {
    Panels p;
    p.open(catalogShoot("Day 1", {}));
    EXPECT_FALSE(child<QWidget>(*p.host, "frameIoBody")->isVisibleTo(p.host.get()));
    child<QAbstractButton>(*p.host, "frameIoDisclosure")->click();
    EXPECT_TRUE(child<QWidget>(*p.host, "frameIoBody")->isVisibleTo(p.host.get()));
    QLineEdit* token = p.edit("frameIoToken");
    // The token field hides its text and asks input methods not to store it or predict it.
    EXPECT_EQ(token->echoMode(), QLineEdit::Password);
    EXPECT_EQ(token->inputMethodHints(), Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    EXPECT_EQ(token->placeholderText(), "Frame.io V4 access token");

    struct Case {
        bool token, daily, busy, enabled;
    };
    // One enabled case, then each case with one of the three conditions missing.
    for (const Case& c : std::vector<Case>{{true, true, false, true},
                                           {false, true, false, false},
                                           {true, false, false, false},
                                           {true, true, true, false}}) {
        SCOPED_TRACE(std::to_string(c.token) + std::to_string(c.daily) + std::to_string(c.busy));
        p.model->setSession(catalogShoot("Day 1", {c.daily ? withDaily(p, "A001.mov") : catalogClip("A001.mov")}));
        p.edit("frameIoAccount")->setText(c.token ? "" : accountText);  // the ids do not matter here
        token->setText(c.token ? "secret" : "");
        // Any background operation counts as busy, here a catalog backup.
        p.model->setBackgroundOperation(c.busy ? std::optional<std::string>("Backing up catalog…") : std::nullopt);
        EXPECT_EQ(p.button("frameIoUpload")->isEnabled(), c.enabled);
    }
}

// Checks that happen before sending: both ids must be UUIDs in hyphenated form only, without
// braces or with dashes left out, and the clip needs a daily.
TEST(FrameIoPanel, MissingIdsOrDailyKeepTheTokenAndSendNothing) {
    Panels p;
    auto sent = std::make_shared<int>(0);
    // Counts calls; the test requires that no case reaches the engine.
    p.engines.uploadDaily = [sent](const fs::path&, const std::string&, const Uuid&, const Uuid&, const std::string&,
                                   const std::atomic<bool>&) -> std::optional<std::string> {
        ++*sent;
        return std::nullopt;
    };
    p.open(catalogShoot("Day 1", {}));
    const VideoClip daily = withDaily(p, "A001.mov");
    struct Case {
        const char* account;
        const char* folder;
        bool daily;
    };
    for (const Case& c : std::vector<Case>{{"", folderText, true},
                                           {"not-a-uuid", folderText, true},
                                           {accountText, "{aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee}", true},
                                           {accountText, "aaaaaaaabbbb4ccc8dddeeeeeeeeeeee", true},
                                           {accountText, folderText, false}}) {
        SCOPED_TRACE(std::string(c.account) + " / " + c.folder);
        p.model->setSession(catalogShoot("Day 1", {c.daily ? daily : catalogClip("A001.mov")}));
        p.model->setErrorMessage(std::nullopt);
        p.edit("frameIoAccount")->setText(c.account);
        p.edit("frameIoFolder")->setText(c.folder);
        p.edit("frameIoToken")->setText("kept-token");
        // The button is the way in; with no daily it is disabled, so the upload is asked for directly.
        if (p.button("frameIoUpload")->isEnabled())
            p.button("frameIoUpload")->click();
        else
            static_cast<FrameIoPanel*>(p.upload)->upload();
        // Every refusal gives the same message, keeps the token in its field and starts no
        // background work.
        EXPECT_EQ(p.model->errorMessage(), std::optional<std::string>("Enter the destination IDs and export a daily first."));
        EXPECT_EQ(p.edit("frameIoToken")->text(), "kept-token");
        EXPECT_FALSE(p.model->backgroundOperation());
    }
    EXPECT_EQ(*sent, 0);
}


// Three endings: success with a view URL, success without one, and an error thrown by the engine;
// in every case the token field empties when the upload starts and stays empty.
TEST(FrameIoPanel, EveryAttemptEmptiesTheTokenFieldAndReportsItsEnd) {
    struct Case {
        // The string alternative holds an error text that the engine throws instead of returning.
        std::variant<std::optional<std::string>, std::string> result;  // view URL, or the error thrown
        std::string report, error;
    };
    const std::vector<Case> cases = {
        {std::optional<std::string>("https://next.frame.io/project/abc/view/def"), "Frame.io upload sent\nhttps://next.frame.io/project/abc/view/def", ""},
        {std::optional<std::string>(), "Frame.io upload sent\nA001.mov", ""},
        {std::string("Frame.io returned HTTP 401."), "", "Frame.io returned HTTP 401."},
    };
    Panels p;
    // The engine captures this holder once; each case stores a fresh Gate in it, since each
    // release needs its own promise.
    auto gate = std::make_shared<std::shared_ptr<Gate>>();
    auto sent = std::make_shared<std::vector<Sent>>();
    // The case being run, read by the engine on its worker thread after the test writes it.
    auto result = std::make_shared<Case>();
    p.engines.uploadDaily = [gate, sent, result](const fs::path& daily, const std::string& name, const Uuid& account,
                                                 const Uuid& folder, const std::string& token,
                                                 const std::atomic<bool>&) -> std::optional<std::string> {
        sent->push_back({daily, name, account, folder, token});
        (*gate)->wait();
        // A thrown failure becomes the error message; a returned value becomes the report.
        if (const auto* error = std::get_if<std::string>(&result->result)) throw Error::failure(*error);
        return std::get<std::optional<std::string>>(result->result);
    };
    p.open(catalogShoot("Day 1", {}));
    const VideoClip clip = withDaily(p, "A001.mov");
    p.model->setSession(catalogShoot("Day 1", {clip}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.report + c.error);
        *result = c;
        *gate = std::make_shared<Gate>();
        p.model->setErrorMessage(std::nullopt);
        p.model->setWorkflowReport(std::nullopt);
        p.edit("frameIoAccount")->setText(accountText);
        p.edit("frameIoFolder")->setText(folderText);
        p.edit("frameIoToken")->setText("tok-123");
        p.button("frameIoUpload")->click();
        // The field is emptied as the upload starts, while the engine is still held.
        EXPECT_EQ(p.edit("frameIoToken")->text(), "");
        EXPECT_EQ(p.model->backgroundOperation(), std::optional<std::string>("Uploading A001.mov"));
        // The button is disabled during the upload, because an operation is running.
        EXPECT_FALSE(p.button("frameIoUpload")->isEnabled());
        (*gate)->open.set_value();
        ASSERT_TRUE(p.idle());
        EXPECT_EQ(p.edit("frameIoToken")->text(), "");
        // With no view URL the report names the clip instead.
        EXPECT_EQ(p.model->workflowReport() ? p.model->workflowReport()->title + "\n" + p.model->workflowReport()->text : "",
                  c.report);
        EXPECT_EQ(p.model->errorMessage().value_or(""), c.error);
    }
    ASSERT_EQ(sent->size(), 3u);
    EXPECT_EQ(sent->at(0).daily, clip.dailyURL->path().value());
    // The engine receives the clip name with ".mp4" added, the daily's local path, both parsed ids
    // and the typed token.
    EXPECT_EQ(sent->at(0).name, "A001.mov.mp4");
    EXPECT_EQ(sent->at(0).account, *Uuid::parse(accountText));
    EXPECT_EQ(sent->at(0).folder, *Uuid::parse(folderText));
    EXPECT_EQ(sent->at(0).token, "tok-123");
    // The ids stay for the next upload; the token must be typed again.
    EXPECT_EQ(p.edit("frameIoAccount")->text(), accountText);
}

// The real upload against a stand-in service on 127.0.0.1: the token reaches the service and
// nothing else, whether the upload succeeds or fails.
TEST(FrameIoPanel, ADistinctiveTokenGoesToTheServiceAndNowhereElse) {
    // A token long and unusual enough that finding it by substring search anywhere would be no
    // accident.
    const std::string token = "Zq7-tok3n-8c41f0d2b7e95a36-distinct";
    // Read by the HTTPS handler; switching it makes the second attempt fail at its first request.
    std::atomic<bool> refuse{false};
    std::unique_ptr<orvane::testing::HttpsFake> fake;
    Panels p;
    // Captures `fake` by reference so the part URL can carry the fake's own origin; the handler
    // only runs after the assignment completes.
    fake = std::make_unique<orvane::testing::HttpsFake>([&](const orvane::testing::FakeRequest& request) {
        if (request.method == "POST") {
            // A refused upload answers the first POST with 401, so that attempt sends no further
            // requests.
            if (refuse) return orvane::testing::FakeResponse{.status = 401, .body = "{\"errors\":[]}"};
            Json::Value parts = Json::Value::array();
            // One part of 3000 bytes, matching the size of the daily that `withDaily` writes.
            parts.push_back({{"size", std::int64_t{3000}}, {"url", fake->origin() + "/part/0?sig=abc"}});
            const Json::Value data = {{"upload_urls", parts}, {"media_type", "video/mp4"},
                                      {"view_url", "https://view.example/abc"}};
            return orvane::testing::FakeResponse{.body = Json::dump(Json::Value{{"data", data}})};
        }
        // Any other request, here the part upload, gets the default response.
        return orvane::testing::FakeResponse{};
    });
    const std::string origin = fake->origin();
    const fs::path ca = fake->caFile(), parts = p.temp / "Parts";
    fs::create_directories(parts);
    // Runs the real upload through a curl transport that trusts the fake's CA file, with its
    // endpoint at the fake's origin and temporary files under `Parts`, so any file it leaves is
    // searched too.
    p.engines.uploadDaily = [origin, ca, parts](const fs::path& daily, const std::string& name, const Uuid& account,
                                                const Uuid& folder, const std::string& secret,
                                                const std::atomic<bool>& cancelled) {
        Net::CurlHttpTransport transport({.caFile = ca});
        return FrameUpload::upload({.file = daily, .name = name, .account = account, .folder = folder, .token = secret,
                                    .transport = transport, .cancelled = cancelled, .endpoint = origin,
                                    .temporaryFolder = parts});
    };
    p.open(catalogShoot("Day 1", {}));
    p.withClips({withDaily(p, "A001.mov")});
    ::testing::internal::CaptureStderr();
    ::testing::internal::CaptureStdout();
    // One successful attempt, then one refused; each must empty the token field.
    for (bool fails : {false, true}) {
        refuse = fails;
        p.edit("frameIoAccount")->setText(accountText);
        p.edit("frameIoFolder")->setText(folderText);
        p.edit("frameIoToken")->setText(QString::fromStdString(token));
        p.button("frameIoUpload")->click();
        ASSERT_TRUE(p.idle());
        EXPECT_EQ(p.edit("frameIoToken")->text(), "");
    }
    const std::string logged = ::testing::internal::GetCapturedStderr() + ::testing::internal::GetCapturedStdout();
    const auto requests = fake->requests();
    // Three requests in all: the successful attempt's POST and part upload, then the refused
    // attempt's POST.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].header("authorization"), "Bearer " + token);
    EXPECT_EQ(requests[2].header("authorization"), "Bearer " + token);
    // The part upload carries no authorization header, so the token goes only to the two POSTs.
    EXPECT_FALSE(requests[1].header("authorization"));
    // What the controller showed, in order; the report text is the fake's view URL, and the error
    // is built from the 401 status.
    EXPECT_EQ(p.shown, (std::vector<std::string>{"Uploading A001.mov", "Frame.io upload sent\nhttps://view.example/abc",
                                                 "Uploading A001.mov", "Frame.io returned HTTP 401."}));

    // Searched for the token: every shown text, the captured output, every settings write, and
    // every file under the temporary folder except the CA file.
    std::vector<std::string> places = p.shown;
    places.push_back(logged);
    for (const std::string& setting : p.settings.written) places.push_back(setting);
    for (const auto& entry : fs::recursive_directory_iterator(p.temp.path()))
        if (entry.is_regular_file() && entry.path() != ca) {
            std::ifstream in(entry.path(), std::ios::binary);
            std::ostringstream bytes;
            bytes << in.rdbuf();
            places.push_back(bytes.str());
        }
    // Only the first 200 characters of a place are printed on failure, to keep the output short.
    for (const std::string& place : places) EXPECT_EQ(place.find(token), std::string::npos) << place.substr(0, 200);
}

}  // namespace
}  // namespace orvane::ui
