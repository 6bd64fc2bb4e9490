/*
 * Exercises the gate review panel in two layers: the free function gate::statusLines, which turns
 * a clip's stored gate results into status lines, and the sheet itself, opened through the
 * GatePage fixture. The fixture hands the sheet a player factory whose RecordingPlayer writes each
 * request into one shared log, so tests can check the order of pause, load, seek and unload calls.
 * The later tests drive the sheet through its model: session changes, pipeline state, a recheck
 * held open by a promise, and export options that redraw the status lines.
 */
#include "ScreenFixture.h"

#include "ui/ChildWidgets.h"
#include "ui/SheetFactory.h"
#include "ui/windows/GateReviewView.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>

#include <future>

namespace orvane::ui {
namespace {
using orvane::testing::catalogClip;
using orvane::testing::catalogShoot;
using testing::child;
using testing::shown;

// Records what the panel asks of its player.
struct RecordingPlayer : InspectionPlayer {
    // Shared with the fixture's log, so the entries stay readable after the sheet destroys the
    // player it owns.
    std::shared_ptr<std::vector<std::string>> calls;
    QWidget* picture;
    // The picture widget is parented to the widget the sheet passes in, so Qt deletes it with that
    // parent.
    RecordingPlayer(std::shared_ptr<std::vector<std::string>> log, QWidget* parent) : calls(std::move(log)), picture(new QWidget(parent)) {}
    void pause() override { calls->push_back("pause"); }
    void load(const VideoClip& clip, const Url& media, double start) override {
        // std::to_string prints a double with six decimals, so a finding at 2.04 logs "at
        // 2.040000", which the expectations spell out.
        calls->push_back("load " + clip.fileName + " " + media.text + " at " + std::to_string(start));
    }
    void seekExactly(double seconds) override { calls->push_back("seek " + std::to_string(seconds)); }
    void unload() override { calls->push_back("unload"); }
    QWidget* view() override { return picture; }
};

// A second of std::nullopt builds a finding tied to no moment in the clip.
GateAlert alert(const std::string& title, std::optional<double> second, const std::string& detail = "") {
    return {.title = title, .second = second, .detail = detail};
}

// Per these cases, an unset alert list means that gate is pending, while an empty one means it ran
// clean. A rollAudioIssue stands in place of the channel line. Once both gates have run, a
// measured rate other than 25 gives only the rate line, even when there are findings.
TEST(GateReview, StatusLinesFollowTheStoredResults) {
    // Every clip starts measured at 25 fps, the project rate passed below, so each case differs
    // only by its own change.
    const auto with = [](std::function<void(VideoClip&)> change) {
        VideoClip c = catalogClip("A.mov");
        c.measuredFPS = 25;
        change(c);
        return c;
    };
    // An empty vector, which is not the same as an unset optional.
    const std::vector<GateAlert> none;
    struct Case {
        const char* what;
        VideoClip clip;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases{
        {"neither gate ran", with([](VideoClip&) {}), {"Picture checks pending", "Channel checks pending"}},
        {"picture ran clean, sound never", with([&](VideoClip& c) { c.videoGateAlerts = none; }), {"Channel checks pending"}},
        {"sound scan failed", with([&](VideoClip& c) {
             c.videoGateAlerts = none;
             c.rollAudioIssue = "Audio scan incomplete · unreadable";
         }), {"Audio scan incomplete · unreadable"}},
        {"both clean, rates agree", with([&](VideoClip& c) {
             c.videoGateAlerts = none;
             c.audioGateAlerts = none;
         }), {"No anomalies detected"}},
        {"both clean, rates differ", with([&](VideoClip& c) {
             c.videoGateAlerts = none;
             c.audioGateAlerts = none;
             c.measuredFPS = 24;
         }), {"24 fps recorded · project 25 fps"}},
        {"no measured rate", with([&](VideoClip& c) {
             c.videoGateAlerts = none;
             c.audioGateAlerts = none;
             c.measuredFPS.reset();
         }), {"No anomalies detected"}},
        {"findings and a rate off", with([&](VideoClip& c) {
             c.videoGateAlerts = std::vector{alert("Black frames", 2.04)};
             c.audioGateAlerts = none;
             c.measuredFPS = 24;
         }), {"24 fps recorded · project 25 fps"}},
    };
    for (const auto& c : cases) EXPECT_EQ(gate::statusLines(c.clip, 25), c.lines) << c.what;
}

// Relies on the inherited model, make, settle, engines and catalog.
struct GatePage : testing::Screen {
    std::shared_ptr<std::vector<std::string>> calls = std::make_shared<std::vector<std::string>>();
    QWidget window;
    QDialog* sheet = nullptr;
    GateReviewView* view = nullptr;
    bool closed = false;

    void open(const ShootSession& shoot) {
        // make runs only if no model exists yet, so a test can set engines and call make itself
        // first, as the recheck test does.
        if (!model) make();
        model->setSession(shoot);
        // The sheet never grows past its window: one of the main window's size.
        window.resize(1480, 920);
        window.show();
        // Each player the sheet builds copies the shared pointer and writes into this fixture's
        // calls.
        auto player = [log = calls](QWidget* parent) -> std::unique_ptr<InspectionPlayer> {
            return std::make_unique<RecordingPlayer>(log, parent);
        };
        // The close callback only sets closed, which the done-button test checks.
        sheet = presentSheet(&window, *model, GateReviewView::sheet(player), [this] { closed = true; });
        settle();
        // Looked up after settle, once the sheet has built its content.
        view = childOf<GateReviewView>(*sheet);
        ASSERT_NE(view, nullptr);
    }
    // Collects the text of shown labels and buttons with that object name. Widgets of any other
    // type add nothing.
    QStringList texts(const char* name) const {
        QStringList out;
        for (auto* w : shown<QWidget>(*view, name)) {
            if (auto* l = qobject_cast<QLabel*>(w)) out << l->text();
            if (auto* b = qobject_cast<QPushButton*>(w)) out << b->text();
        }
        return out;
    }
};

TEST(GateReview, FindingsShowTheirFramePausedAndClosingUnloads) {
    GatePage page;
    VideoClip clip = catalogClip("A&B.mov");
    clip.audioGateAlerts = std::vector{alert("Clipped audio", 7.5, "L channel")};
    clip.videoGateAlerts = std::vector{alert("Black frames", 2.04), alert("Whole file", std::nullopt, "Soft focus")};
    auto shoot = catalogShoot("Day 1", {clip});
    shoot.recorderWarnings = std::vector<std::string>{"SR03.WAV · Audio check incomplete"};
    page.open(shoot);
    // No finding is selected yet, so the caption is the prompt.
    EXPECT_EQ(page.view->caption(), "Select a clip alert to inspect its frame or listen.");
    EXPECT_EQ(page.texts("findingLink"),
              (QStringList{"Black frames · 2.04s", "Whole file · Soft focus", "Clipped audio · 7.50s · L channel"}));
    EXPECT_EQ(page.texts("recorderLine"), QStringList{"SR03.WAV · Audio check incomplete"});
    EXPECT_EQ(page.texts("clipName"), QStringList{"A&B.mov"});

    const auto links = shown<QPushButton>(*page.view, "findingLink");
    const std::string url = clip.playbackURL().text;
    // One click pauses, loads the clip at the finding's second, then seeks to that same second.
    const std::vector<std::string> once{"pause", "load A&B.mov " + url + " at 2.040000", "seek 2.040000"};
    links[0]->click();
    EXPECT_EQ(*page.calls, once);
    EXPECT_EQ(page.view->caption(), QString::fromUtf8("A&B.mov · Black frames · 2.04s"));
    links[0]->click();
    // The second click logs three more calls: 3 + 3 = 6.
    EXPECT_EQ(page.calls->size(), 6u) << "a second click loads and seeks again";
    links[1]->click();
    // The "Whole file" finding has no second, so it seeks to 0.
    EXPECT_EQ(page.calls->back(), "seek 0.000000") << "no second: the start";

    // Cleared so the indices below see only the calls made on closing.
    page.calls->clear();
    child<QPushButton>(*page.view, "doneButton")->click();
    page.settle();
    EXPECT_TRUE(page.closed);
    // Makes sure two entries exist before the indexed reads.
    ASSERT_GE(page.calls->size(), 2u);
    EXPECT_EQ((*page.calls)[0], "pause");
    EXPECT_EQ((*page.calls)[1], "unload");
}

// The panel opens larger than its least size, and at that size and larger every line shows
// whole: wrapped lines as tall as their text, links within the list's width.
TEST(GateReview, OpensWhereItsLinesFitAndKeepsThemWholeWhenEnlarged) {
    GatePage page;
    VideoClip clip = catalogClip("A001C011.MP4");
    clip.measuredFPS = 25;
    clip.videoGateAlerts = std::vector{alert("Black frames", 2.04, "0.4s"), alert("Flash frame", 11.2, "1 frame")};
    clip.audioGateAlerts = std::vector{alert("Clipped audio", 7.5, "L channel")};
    VideoClip partial = catalogClip("A001C013.MP4");
    partial.videoGateAlerts = std::vector<GateAlert>{};
    partial.rollAudioIssue = "Audio scan incomplete · The file ended early, before the last channel block could be read.";
    auto shoot = catalogShoot("Day 3", {clip, partial});
    shoot.recorderWarnings = std::vector<std::string>{"SR03_T02.WAV · Clipped audio · 12.10s · R channel"};
    page.open(shoot);
    // The least size the view reports. The opened sheet must be larger on both axes.
    const QSize least = page.view->minimumSize();
    EXPECT_GT(page.sheet->width(), least.width());
    EXPECT_GT(page.sheet->height(), least.height());

    auto* list = page.view->findChild<QScrollArea*>();
    ASSERT_NE(list, nullptr);
    int listWidth = 0;
    // First the size the sheet opened at, then 1400×900. listWidth starts at 0, so the first pass
    // only needs a positive width. The second needs the opened sheet to be narrower than 1400.
    for (const QSize size : {page.sheet->size(), QSize(1400, 900)}) {
        SCOPED_TRACE(size.width());
        page.sheet->resize(size);
        page.settle();
        QWidget* viewport = list->viewport();
        EXPECT_GT(viewport->width(), listWidth) << "the list grows with the panel";
        listWidth = viewport->width();
        int lines = 0;
        for (QLabel* label : page.view->findChildren<QLabel*>()) {
            // Counts only visible labels that sit inside the scroll area's viewport.
            if (!label->isVisible() || !viewport->isAncestorOf(label)) continue;
            ++lines;
            const QRect box(label->mapTo(viewport, QPoint(0, 0)), label->size());
            EXPECT_LE(box.right(), viewport->width()) << label->text().toStdString();
            // Wrapped labels must be at least as tall as their text needs at their width.
            // Unwrapped ones must be at least as wide as their size hint.
            if (label->wordWrap()) EXPECT_GE(label->height(), label->heightForWidth(label->width())) << label->text().toStdString();
            else EXPECT_GE(label->width(), label->sizeHint().width()) << label->text().toStdString();
        }
        // At least five lines are expected on both passes.
        EXPECT_GE(lines, 5);
        for (QPushButton* link : shown<QPushButton>(*page.view, "findingLink")) {
            const QRect box(link->mapTo(viewport, QPoint(0, 0)), link->size());
            EXPECT_LE(box.right(), viewport->width()) << link->text().toStdString();
            EXPECT_GE(link->width(), link->sizeHint().width()) << link->text().toStdString();
        }
    }
}

// Recheck stays off while any clip has analysisPending. A new session with no clips turns it back
// on, and a running pipeline turns it off again.
TEST(GateReview, RecheckDisabledWhilePendingAndBusy) {
    GatePage page;
    VideoClip pending = catalogClip("B.mov");
    pending.analysisPending = true;
    page.open(catalogShoot("Day 1", {catalogClip("A.mov"), pending}));
    EXPECT_FALSE(child<QPushButton>(*page.view, "recheckButton")->isEnabled());
    page.model->setSession(catalogShoot("Day 2", {}));
    page.settle();
    EXPECT_TRUE(child<QPushButton>(*page.view, "recheckButton")->isEnabled());
    page.model->setIsRunningPipeline(true);
    page.settle();
    EXPECT_FALSE(child<QPushButton>(*page.view, "recheckButton")->isEnabled());
}

// The recheck writes its measurements into the shoot as it is when it ends.
TEST(GateReview, ANoteAddedDuringARecheckSurvivesIt) {
    GatePage page;
    // The promise keeps inspectSource blocked until release, so the note can be added while the
    // recheck is still running.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // The lambda waits on a shared_future copy it holds, then writes a 24 fps measurement and
    // empty alert lists.
    page.engines.inspectSource = [released](VideoClip& clip, const Url&) {
        released.wait();
        clip.measuredFPS = 24;
        clip.videoGateAlerts = std::vector<GateAlert>{};
        clip.audioGateAlerts = std::vector<GateAlert>{};
    };
    page.engines.recorderItems = [](const std::vector<Url>&) { return std::vector<std::string>{}; };
    // make is called here, after the engines are set, so open does not build a second model.
    page.make();
    auto shoot = catalogShoot("Day 1", {catalogClip("A.mov")});
    page.catalog.save(shoot);
    page.open(shoot);
    child<QPushButton>(*page.view, "recheckButton")->click();
    page.settle();
    // Only the first eight characters are compared: the busy line must begin with "Checking".
    EXPECT_EQ(page.texts("busyLine").value(0).left(8), "Checking");
    EXPECT_FALSE(child<QPushButton>(*page.view, "recheckButton")->isEnabled());
    // Changes the live session while inspectSource is still waiting.
    page.model->modifySession([](ShootSession& s) {
        s.clips[0].directorNotes = std::vector<DirectorNote>{{.id = Uuid::random(), .second = 3, .text = "Love this one"}};
    });
    // Unblocks inspectSource so the recheck can finish.
    release.set_value();
    QElapsedTimer waited;
    waited.start();
    while (page.model->backgroundOperation() && waited.elapsed() < 10'000) page.settle();
    ASSERT_FALSE(page.model->backgroundOperation());
    const VideoClip& after = page.model->session().clips[0];
    // The recheck's measurement arrived, and the note added during it is still there.
    EXPECT_EQ(after.measuredFPS, 24);
    ASSERT_TRUE(after.directorNotes);
    EXPECT_EQ(after.directorNotes->at(0).text, "Love this one");
    EXPECT_EQ(page.model->statusBanner(), "Source media checks complete.");
    // A sequence rate of 25 against the measured 24 should bring back the rate line.
    page.model->setNleOptions([] {
        NLEExportOptions o;
        o.sequenceFPS = 25;
        return o;
    }());
    page.settle();
    EXPECT_EQ(page.texts("statusLine"), QStringList{"24 fps recorded · project 25 fps"}) << "the project rate redraws the lines";
}

}  // namespace
}  // namespace orvane::ui
