/*
 * Tests the desk's take splitter page. The Splitter fixture builds a view model over a test
 * catalog and opens a shoot on the split desk page, with fake players standing in for playback. It
 * also offers helpers that read the texts of shown widgets and trigger passage menu actions. The
 * tests cover moving takes between passages (checked in memory and in the saved catalog),
 * locale-formatted take lines, what a roll shows before and after analysis, the options export
 * forces, analysis results merged into a clip edited meanwhile, and saves the catalog refuses.
 * `open` must run before any helper touches `view`, and `settled` follows each action whose
 * effects arrive as posted events.
 */
#include "ScreenFixture.h"

#include "catalog/CatalogFixtures.h"
#include "export/NLEProjectExporter.h"
#include "support/FakePlayer.h"
#include "ui/desk/ProductionDeskView.h"
#include "ui/desk/RollSplitterPage.h"

#include <QComboBox>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <future>

namespace orvane::ui {
namespace {
using app::DeskPage;
using orvane::testing::catalogClip;
using orvane::testing::catalogShoot;
using orvane::testing::FakePlayer;
using testing::child;
using testing::shown;

// Each take gets a fresh random id, so two takes with equal times and scores still compare
// unequal; the transcript text defaults to empty.
RollTake take(double start, double end, std::int64_t group, double score, bool preferred, std::string text = {}) {
    return {.id = Uuid::random(), .start = start, .end = end, .text = std::move(text), .group = group, .score = score,
            .preferred = preferred};
}

// The take splitter in the desk over a test-built controller, with a fake player.
struct Splitter : testing::Screen {
    // Pointers to each FakePlayer the view's factory hands out, in creation order; the view owns
    // them, so they stay valid only while `view` lives, and tests read `back()` for the newest.
    std::vector<FakePlayer*> players;
    std::unique_ptr<ProductionDeskView> view;

    // Reuses a model made earlier by `make()` so options set before opening survive; otherwise it
    // makes one. The shoot is saved to the catalog before it becomes the session so later loads
    // find it, and the desk page is set to split before the view exists so the view is built on
    // the splitter.
    ShootSession open(std::vector<VideoClip> clips) {
        app::OrvaneViewModel& m = model ? *model : make();
        ShootSession shoot = catalogShoot("Day 1", std::move(clips));
        catalog.save(shoot);
        m.setSession(shoot);
        m.setDeskPage(DeskPage::split);
        // The factory records each player's pointer before ownership moves to the view.
        view = std::make_unique<ProductionDeskView>(m, [this] {
            auto player = std::make_unique<FakePlayer>();
            players.push_back(player.get());
            return player;
        });
        view->resize(1100, 800);
        view->show();
        settled();
        return shoot;
    }
    // Flushing deferred deletes between two settles destroys widgets released with deleteLater
    // during a refresh, and lets anything their removal posts run before the test reads the view.
    void settled() {
        settle();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        settle();
    }
    // Valid only while the desk shows the splitter page; on any other page the cast yields null.
    RollSplitterView& page() { return *dynamic_cast<RollSplitterView*>(view->page()); }
    bool visible(const char* name) { return !shown(*view, name).empty(); }
    QStringList texts(const char* name) {
        QStringList out;
        for (auto* w : shown(*view, name)) {
            if (auto* b = qobject_cast<QPushButton*>(w)) out << b->text();
            else if (auto* l = qobject_cast<QLabel*>(w)) out << l->text();
        }
        return out;
    }
    // `row` counts the shown passage menu buttons in list order, one per take.
    QStringList menuItems(std::size_t row) {
        QStringList items;
        for (QAction* a : shown<QPushButton>(*view, "passageMenu").at(row)->menu()->actions()) items << a->text();
        return items;
    }
    // Triggers the first action whose text matches and settles. If no action matches, the missing
    // item is recorded as a failure and the test goes on.
    void choose(std::size_t row, const QString& item) {
        for (QAction* a : shown<QPushButton>(*view, "passageMenu").at(row)->menu()->actions())
            if (a->text() == item) {
                a->trigger();
                settled();
                return;
            }
        ADD_FAILURE() << item.toStdString();
    }
    // Reads the in-memory session, not the catalog, and dereferences the first clip's takes, so it
    // suits only rolls that have takes.
    std::vector<RollTake> takes() { return *model->session().clips.front().rollTakes; }
};

// The duration defaults to 60 seconds; a take ending past it drives the export's out-of-range
// case.
VideoClip roll(std::vector<RollTake> takes, double duration = 60) {
    VideoClip c = catalogClip("ROLL_A001.mov");
    c.duration = duration;
    c.rollTakes = std::move(takes);
    return c;
}

// Passage and primary of each take, in list order: "0*" is passage 0, primary.
std::vector<std::string> passages(const std::vector<RollTake>& takes) {
    std::vector<std::string> out;
    // Example: takes in groups 0, 0, 1 with the first and last preferred give "0*", "0", "1*".
    for (const RollTake& t : takes) out.push_back(std::to_string(t.group) + (t.preferred ? "*" : ""));
    return out;
}

TEST(TakeSplitter, MenusMoveTakesBetweenPassages) {
    // A and B are passage 0 (A primary), C is passage 1.
    const std::vector<RollTake> abc{take(1, 8, 0, 0.9, true), take(10, 17, 0, 0.5, false), take(20, 28, 1, 0.7, true)};
    // Two takes marked primary from older data, and a move that leaves a passage without one.
    const std::vector<RollTake> twoPrimaries{take(1, 8, 0, 0.2, true), take(10, 17, 0, 0.9, true), take(20, 28, 1, 0.7, true),
                                             take(30, 38, 1, 0.8, false)};
    struct Case {
        const char* what;
        std::vector<RollTake> takes;
        std::size_t row;
        const char* item;
        std::vector<std::string> after;
    };
    // Menus number passages from 1, so "Move to passage 2" means group 1. Traced: separating B in
    // abc gives it group 2, one above the highest, preferred as its passage's only take, giving
    // 0*, 2*, 1*. In the last case C leaves group 1, so D, the only take left, becomes primary,
    // and of A and B only A keeps primary.
    const std::vector<Case> cases{
        {"A to passage 2 keeps C primary", abc, 0, "Move to passage 2", {"1", "0*", "1*"}},
        {"B as primary", abc, 1, "Use as primary", {"0", "0*", "1*"}},
        {"B separated", abc, 1, "Separate passage", {"0*", "2*", "1*"}},
        {"the first of two primaries stays", twoPrimaries, 2, "Move to passage 1", {"0*", "0", "0", "1*"}},
        {"a passage losing its primary takes its best", twoPrimaries, 2, "Separate passage", {"0*", "0", "2*", "1*"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Splitter s;
        s.open({roll(c.takes)});
        s.choose(c.row, c.item);
        EXPECT_EQ(passages(s.takes()), c.after);
        // The catalog copy must match too, so each menu action saves at once instead of waiting
        // for another step.
        EXPECT_EQ(passages(s.catalog.loadShoot(s.model->session().id)->clips.front().rollTakes.value()), c.after)
            << "saved at once";
    }

    Splitter s;
    s.open({roll(abc)});
    // The row's own passage is not offered as a move target.
    EXPECT_EQ(s.menuItems(0), (QStringList{"Use as primary", "Move to passage 2", "Separate passage"}));
    EXPECT_EQ(s.texts("passageMenu"), (QStringList{"Passage 1 \u00B7 Primary", "Passage 1 \u00B7 Alternate", "Passage 2 \u00B7 Primary"}));
    s.choose(1, "Separate passage");
    // B now sits in group 2, which the menus name Passage 3, and every menu gains a move to it.
    EXPECT_EQ(s.texts("passageMenu")[1], "Passage 3 \u00B7 Primary") << "a new passage above all others";
    EXPECT_EQ(s.menuItems(0), (QStringList{"Use as primary", "Move to passage 2", "Move to passage 3", "Separate passage"}));
}

TEST(TakeSplitter, TakeLinesInTheUsersLocale) {
    Splitter s;
    VideoClip c = roll({take(12.46, 31, 0, 0.9, true, "We should have left before the rain & the <b>wind</b>."),
                        take(40, 52.26, 0, 0.4, false), take(60, 70, 1, 0.5, true)},
                       80);
    // Media on disk, so the desk player loads it.
    std::ofstream(s.temp / "ROLL_A001.mov") << "movie";
    c.sourceURL = Url::fileURL((s.temp / "ROLL_A001.mov").string());
    s.open({c});
    EXPECT_EQ(s.texts("takeCount"), QStringList{"3 takes \u00B7 2 passages"});
    // One decimal place: 12.46 shows as 12.5 and 31 as 31.0, with an en dash between them.
    EXPECT_EQ(s.texts("playTake")[0], "Play take 1 \u00B7 12.5\u201331.0s");
    EXPECT_EQ(s.texts("takeText"), QStringList{"We should have left before the rain & the <b>wind</b>."});
    EXPECT_EQ(s.texts("exportTarget"), QStringList{"Export target \u00B7 DaVinci Resolve"});
    EXPECT_FALSE(s.visible("noRetakes"));

    // A take plays in the desk player from its start to its end.
    shown<QPushButton>(*s.view, "playTake")[0]->click();
    ASSERT_TRUE(s.players.back()->current);
    EXPECT_DOUBLE_EQ(s.players.back()->current->start, 12.46);
    EXPECT_DOUBLE_EQ(s.players.back()->current->end.value_or(0), 31);

    // The German locale is the default only while the page refreshes. The C locale is restored
    // straight after, so the labels built during the refresh keep the comma, for example 52.26
    // shown as 52,3, and later code does not inherit it.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    s.model->setNleTarget(NLETarget::finalCutPro);
    s.page().refresh();
    s.settled();
    QLocale::setDefault(QLocale::c());
    EXPECT_EQ(s.texts("playTake")[1], "Play take 2 \u00B7 40,0\u201352,3s");
    EXPECT_EQ(s.texts("exportTarget"), QStringList{"Export target \u00B7 Final Cut Pro"});
}

// Each case names exactly which of the six state widgets must show; every other one must be
// hidden.
TEST(TakeSplitter, WhatARollShowsBeforeAndAfterAnalysis) {
    // A pending analysis outranks takes already stored on the clip.
    VideoClip pending = roll({take(1, 2, 0, 1, true), take(3, 4, 1, 1, true)});
    pending.analysisPending = true;
    VideoClip fresh = catalogClip("B001.mov");
    struct Case {
        const char* what;
        std::vector<VideoClip> clips;
        std::vector<const char*> visible;
        QString count;
    };
    const std::vector<Case> cases{
        {"no clips", {}, {"splitterEmpty"}, {}},
        {"pending, even with takes", {pending}, {"analyzeCopied"}, {}},
        {"not analysed", {fresh}, {"analyzeRoll"}, {}},
        {"one take", {roll({take(1, 5, 0, 1, true)})}, {"noRetakes", "takeCount"}, "1 takes \u00B7 1 passages"},
        {"none found", {roll({})}, {"noRetakes", "takeCount"}, "0 takes \u00B7 0 passages"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Splitter s;
        s.open(c.clips);
        for (const char* name : {"splitterEmpty", "analyzeCopied", "analyzeRoll", "noRetakes", "takeCount", "exportSplit"}) {
            const bool expected = std::find_if(c.visible.begin(), c.visible.end(),
                                               [&](const char* v) { return std::string(v) == name; }) != c.visible.end();
            EXPECT_EQ(s.visible(name), expected) << name;
        }
        // An empty count skips the text check for cases where no count label shows.
        if (!c.count.isEmpty()) {
            EXPECT_EQ(s.texts("takeCount"), QStringList{c.count});
        }
    }

    // The picker chooses the roll shown; nothing is analysed or saved by choosing.
    Splitter s;
    // The picker starts on the first clip, which has no analysis.
    s.open({fresh, roll({take(1, 5, 0, 1, true)})});
    auto* picker = child<QComboBox>(*s.view, "rollPicker");
    EXPECT_EQ(picker->count(), 2);
    EXPECT_EQ(picker->currentText(), "B001.mov");
    picker->setCurrentIndex(1);
    // Qt's setCurrentIndex does not emit activated, a signal meant for user choices, so the test
    // emits it to act as the user.
    Q_EMIT picker->activated(1);
    s.settled();
    EXPECT_TRUE(s.visible("takeCount"));
    EXPECT_FALSE(s.visible("analyzeRoll"));
}

TEST(TakeSplitter, ExportForcesTheSplitOptionsAndReportsThePaths) {
    Splitter s;
    std::vector<std::pair<ShootSession, NLEExportOptions>> exported;
    // The fake engine records the shoot and options it receives and reports two written files
    // inside the chosen folder.
    s.engines.exportProject = [&](const ShootSession& shoot, NLETarget, const std::filesystem::path& folder,
                                  const NLEExportOptions& options) {
        exported.emplace_back(shoot, options);
        NLEProjectExporter::NLEExportResult result;
        result.writtenURLs = {Url::fileURL((folder / "Split.fcpxml").string()), Url::fileURL((folder / "Split.xml").string())};
        return result;
    };
    const VideoClip c = roll({take(1, 8, 0, 0.9, true), take(10, 17, 0, 0.5, false), take(20, 28, 1, 0.7, true)});
    // The model is made first so the workspace's export options are set before `open` reuses that
    // model.
    s.make();
    NLEExportOptions options;
    options.trimToCleanInOut = false;
    options.stackAlternatesOnUpperTracks = false;
    options.handleFrames = 12;
    options.sequenceFPS = 25;
    options.includeCrewCommentMarkers = false;
    s.model->setNleOptions(options);
    const ShootSession before = s.open({c});

    // A cancelled folder choice does nothing.
    shown<QPushButton>(*s.view, "exportSplit")[0]->click();
    EXPECT_TRUE(exported.empty());

    s.prompter.folders.push_back({s.temp.path()});
    shown<QPushButton>(*s.view, "exportSplit")[0]->click();
    ASSERT_EQ(exported.size(), 1u);
    // The split export forces trimming, stacking and zero handle frames; the sequence rate and
    // comment markers stay as the workspace set them.
    const NLEExportOptions& used = exported[0].second;
    EXPECT_TRUE(used.trimToCleanInOut);
    EXPECT_TRUE(used.stackAlternatesOnUpperTracks);
    EXPECT_EQ(used.handleFrames, 0);
    EXPECT_EQ(used.sequenceFPS, 25);
    EXPECT_FALSE(used.includeCrewCommentMarkers) << "the rest as the export workspace holds it";
    EXPECT_EQ(exported[0].first.name, "ROLL_A001.mov \u2013 Split Takes");
    // Two passages, groups 0 and 1, become two take groups in the exported shoot.
    EXPECT_EQ(exported[0].first.takeGroups.size(), 2u);
    ASSERT_TRUE(s.model->workflowReport());
    EXPECT_EQ(s.model->workflowReport()->title, "Split timeline");
    // The report lists the written paths one per line, in the order the engine returned them.
    EXPECT_EQ(s.model->workflowReport()->text, (s.temp / "Split.fcpxml").string() + "\n" + (s.temp / "Split.xml").string());
    EXPECT_EQ(s.model->session(), before) << "the roll is not changed by the export";

    // A take beyond the roll's end writes nothing.
    Splitter late;
    late.engines.exportProject = s.engines.exportProject;
    // The second take ends at 90 seconds on a 60-second roll.
    late.open({roll({take(1, 8, 0, 0.9, true), take(10, 90, 1, 0.5, true)})});
    late.prompter.folders.push_back({late.temp.path()});
    shown<QPushButton>(*late.view, "exportSplit")[0]->click();
    EXPECT_EQ(late.model->errorMessage(), "A take range is outside the source roll.");
    // The count is unchanged, so the engine was never called for this roll.
    EXPECT_EQ(exported.size(), 1u);
    EXPECT_FALSE(late.model->workflowReport());
}

// Holds the roll's analysis until the test lets it go.
struct HeldAnalysis {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> runs{0};
    bool open = false;
    void let() {
        // `open` guards the promise, since setting a value a second time throws, so `let` may be
        // called any number of times.
        if (!open) release.set_value();
        open = true;
    }
};

TEST(TakeSplitter, AnalysisStoresOnlyItsOwnFieldsOnTheClipAsItIsNow) {
    auto held = std::make_shared<HeldAnalysis>();
    Splitter s;
    // Let go before the controller waits for its work, also when the test ends early.
    const auto release = qScopeGuard([held] { held->let(); });
    const RollTake found = take(2, 9, 0, 0.8, true, "Action");
    // Besides the analysis fields, the engine also renames its copy and drops its notes; the test
    // expects only the analysis fields to reach the stored clip.
    s.engines.inspectRoll = [held, found](VideoClip& clip, const Url&) {
        ++held->runs;
        held->released.wait();
        clip.measuredFPS = 23.976;
        clip.rollTakes = std::vector<RollTake>{found};
        clip.audioGateAlerts = std::vector<GateAlert>{};
        clip.mainsHum.reset();
        clip.rollAudioIssue.reset();
        // Whatever else the analysis did to its copy stays there.
        clip.fileName = "renamed.mov";
        clip.directorNotes.reset();
    };
    VideoClip r = catalogClip("ROLL_A001.mov");
    r.rollAudioIssue = "Audio scan incomplete \u00B7 old";
    const ShootSession shoot = s.open({r, catalogClip("B001.mov")});
    shown<QPushButton>(*s.view, "analyzeRoll")[0]->click();
    s.settled();
    EXPECT_EQ(s.model->backgroundOperation(), "Analyzing takes and mic hum");
    EXPECT_FALSE(child<QWidget>(*s.view, "splitterBody")->isEnabled()) << "picker and buttons wait";

    // A note arrives while the analysis runs.
    ShootSession noted = s.model->session();
    noted.clips[0].directorNotes = std::vector<DirectorNote>{{.id = Uuid::random(), .second = 3, .text = "Keep this"}};
    ASSERT_TRUE(s.model->saveProduction(noted));
    held->let();
    // Waits up to ten seconds for the background operation to clear.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !s.model->backgroundOperation(); }, 10000));
    s.settled();
    const VideoClip after = s.model->session().clips[0];
    EXPECT_EQ(after.directorNotes, noted.clips[0].directorNotes);
    EXPECT_EQ(after.fileName, "ROLL_A001.mov");
    EXPECT_EQ(after.measuredFPS, 23.976);
    EXPECT_EQ(after.rollTakes, std::vector<RollTake>{found});
    // The analysis reset the audio issue, so the old incomplete-scan note is gone.
    EXPECT_FALSE(after.rollAudioIssue);
    EXPECT_EQ(s.catalog.loadShoot(shoot.id)->clips[0], after);
    EXPECT_FALSE(s.model->errorMessage());
    EXPECT_TRUE(child<QWidget>(*s.view, "splitterBody")->isEnabled());
    EXPECT_EQ(s.texts("takeCount"), QStringList{"1 takes \u00B7 1 passages"});
}

TEST(TakeSplitter, AnalysisOfAClipGoneMeanwhileStoresNothing) {
    auto held = std::make_shared<HeldAnalysis>();
    Splitter s;
    // Let go before the controller waits for its work, also when the test ends early.
    const auto release = qScopeGuard([held] { held->let(); });
    s.engines.inspectRoll = [held](VideoClip& clip, const Url&) {
        held->released.wait();
        clip.rollTakes = std::vector<RollTake>{};
        clip.rollAudioIssue = "Audio scan incomplete \u00B7 The file ended early.";
    };
    const ShootSession shoot = s.open({catalogClip("ROLL_A001.mov"), catalogClip("B001.mov")});
    shown<QPushButton>(*s.view, "analyzeRoll")[0]->click();
    ShootSession without = s.model->session();
    // The clip being analysed is removed while its analysis is held.
    without.clips.erase(without.clips.begin());
    ASSERT_TRUE(s.model->saveProduction(without));
    held->let();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !s.model->backgroundOperation(); }, 10000));
    // The finished analysis finds no matching clip, so both the session and the catalog stay as
    // saved.
    EXPECT_EQ(s.model->session(), without);
    EXPECT_EQ(s.catalog.loadShoot(shoot.id), without);

    // A failed scan is stored and shown.
    Splitter f;
    // This engine returns at once; cleared takes plus an audio issue stand for a scan that failed.
    f.engines.inspectRoll = [](VideoClip& clip, const Url&) {
        clip.rollTakes.reset();
        clip.rollAudioIssue = "Audio scan incomplete \u00B7 The file ended early.";
    };
    f.open({catalogClip("ROLL_A001.mov")});
    shown<QPushButton>(*f.view, "analyzeRoll")[0]->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f.model->backgroundOperation(); }, 10000));
    f.settled();
    EXPECT_EQ(f.model->errorMessage(), "Audio scan incomplete \u00B7 The file ended early.");
    EXPECT_EQ(f.model->session().clips[0].rollAudioIssue, "Audio scan incomplete \u00B7 The file ended early.");
    // With no takes stored, the page offers analysis again.
    EXPECT_TRUE(f.visible("analyzeRoll")) << "back to the button, its takes cleared";
}

// The catalog refuses every write from now on, with the sentence a full disk gives.
void refuseSaves(Splitter& s) {
    // SQLite triggers abort every insert, update and delete on shoots with the message "disk
    // full", which any later save must pass on.
    orvane::testing::RawDatabase(s.temp / "Catalog.sqlite")
        .exec("CREATE TRIGGER refuse BEFORE UPDATE ON shoots BEGIN SELECT RAISE(ABORT, 'disk full'); END;"
              "CREATE TRIGGER refuseNew BEFORE INSERT ON shoots BEGIN SELECT RAISE(ABORT, 'disk full'); END;"
              "CREATE TRIGGER refuseGone BEFORE DELETE ON shoots BEGIN SELECT RAISE(ABORT, 'disk full'); END;");
}

// A failed save is said, and the page keeps the takes as stored: a move, and an analysis whose
// scan also failed, whose own sentence must not hide that nothing was kept.
TEST(TakeSplitter, AFailedSaveIsSaidAndThePageKeepsTheStoredTakes) {
    Splitter s;
    const ShootSession stored = s.open({roll({take(1, 8, 0, 0.9, true), take(10, 17, 0, 0.5, false)})});
    refuseSaves(s);
    s.choose(1, "Separate passage");
    ASSERT_TRUE(s.model->errorMessage());
    EXPECT_NE(s.model->errorMessage()->find("disk full"), std::string::npos) << *s.model->errorMessage();
    // The session stays as it was stored, and the passage labels still show the original grouping.
    EXPECT_EQ(s.model->session(), stored);
    EXPECT_EQ(s.texts("passageMenu"), (QStringList{"Passage 1 · Primary", "Passage 1 · Alternate"}));

    Splitter f;
    f.engines.inspectRoll = [](VideoClip& clip, const Url&) {
        clip.rollTakes.reset();
        clip.rollAudioIssue = "Audio scan incomplete · The file ended early.";
    };
    const ShootSession before = f.open({catalogClip("ROLL_A001.mov")});
    refuseSaves(f);
    shown<QPushButton>(*f.view, "analyzeRoll")[0]->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f.model->backgroundOperation(); }, 10000));
    f.settled();
    ASSERT_TRUE(f.model->errorMessage());
    const std::string said = *f.model->errorMessage();
    EXPECT_NE(said.find("disk full"), std::string::npos) << said;
    // Both the scan's failure and the refused save appear in the one message.
    EXPECT_NE(said.find("Audio scan incomplete · The file ended early."), std::string::npos) << said;
    EXPECT_EQ(f.model->session(), before);
}

}  // namespace
}  // namespace orvane::ui
