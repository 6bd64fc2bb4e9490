/*
 * Tests for the rough cut sheet, RoughCutView, with stubbed engines for building and writing
 * plans. Sheet saves the shoot to the catalog, puts it on the model, opens the view and reads its
 * buttons, labels, pickers and edit rows by object name. HeldBuild blocks a stubbed build until
 * the test releases it, so settings can change or the sheet can close while the build runs; drain
 * then waits for the late result. The tests cover cancelling a build, the camera pickers and a
 * failed build, a plan that keeps the export options it was built with, closing and reopening the
 * sheet, and opening the sheet from the export workspace.
 */
#include "ScreenFixture.h"
#include "WorkspaceFixture.h"

#include "catalog/CatalogFixtures.h"
#include "ui/ChildWidgets.h"
#include "ui/windows/RoughCutView.h"
#include "ui/workspaces/NLEExportView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QSpinBox>
#include <QTest>

#include <atomic>
#include <future>

namespace orvane::ui {
namespace {
using orvane::testing::catalogClip;
using orvane::testing::catalogShoot;
using testing::child;
using testing::shown;

// A build held until the test lets it go, which then returns its plan whether cancelled or not.
struct HeldBuild {
    // The build waits on released while the test keeps going, so the build must be running on a
    // thread other than the test's.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // These are atomic because the build thread writes them and the test thread reads them.
    std::atomic<bool> sawCancel{false};
    std::atomic<bool> returned{false};
    bool open = false;
    // let() may be called by both the test and the scope guard; open stops a second set_value,
    // which would throw std::future_error.
    void let() {
        if (!open) release.set_value();
        open = true;
    }
};

VideoClip camera(const std::string& name, const std::string& card) {
    VideoClip c = catalogClip(name);
    // The card name is also the camera label, so the pickers list cameras by card.
    c.cardName = card;
    c.cameraLabel = card;
    return c;
}

RoughEdit edit(const std::string& name, std::int64_t start, std::int64_t length, int lane, bool punch = false) {
    // Every edit uses source 1; only the clip, the placement, the lane and the punch flag vary.
    return {.clip = catalogClip(name), .start = start, .length = length, .source = 1, .lane = lane, .punch = punch};
}

struct Sheet : testing::Screen {
    std::unique_ptr<RoughCutView> view;
    int closed = 0;

    RoughCutView& open(const ShootSession& shoot) {
        // open reuses the model if one exists, so options set on it beforehand are kept.
        app::OrvaneViewModel& m = model ? *model : make();
        catalog.save(shoot);
        m.setSession(shoot);
        // The close callback only counts closes in closed.
        view = std::make_unique<RoughCutView>(m, [this] { ++closed; });
        view->show();
        settle();
        return *view;
    }
    QString text(const char* name) {
        // text falls back to a label when no button has that name.
        if (auto* b = view->findChild<QPushButton*>(name)) return b->text();
        return child<QLabel>(*view, name)->text();
    }
    // Visibility is checked against the view itself, so it does not depend on the window being on
    // screen.
    bool visible(const char* name) { return child<QWidget>(*view, name)->isVisibleTo(view.get()); }
    QStringList items(const char* picker) {
        QStringList out;
        auto* box = child<QComboBox>(*view, picker);
        for (int i = 0; i < box->count(); ++i) out << box->itemText(i);
        return out;
    }
    void pick(const char* picker, const QString& text) {
        auto* box = child<QComboBox>(*view, picker);
        const int at = box->findText(text);
        ASSERT_GE(at, 0) << text.toStdString();
        // setCurrentIndex does not emit activated, so the signal is emitted by hand to act as a
        // user's choice; a failed ASSERT returns only from pick.
        box->setCurrentIndex(at);
        Q_EMIT box->activated(at);
        settle();
    }
    QStringList lines(const char* name) {
        QStringList out;
        for (auto* l : shown<QLabel>(*view, name)) out << l->text();
        return out;
    }
    // Waits until the held build returned and its answer had the chance to land.
    void drain(HeldBuild& held) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return held.returned.load(); }, 10000));
        // The returned flag is set before the result is delivered, so a short wait and a settle
        // let the answer reach the view.
        QTest::qWait(50);
        settle();
    }
};

TEST(RoughCutSheet, ASettingsChangeCancelsTheBuildAndDropsItsLateResult) {
    auto held = std::make_shared<HeldBuild>();
    Sheet s;
    // The guard releases the held build even when an assertion ends the test early.
    const auto release = qScopeGuard([held] { held->let(); });
    s.engines.roughCut = [held](const ShootSession&, const RoughSettings&, const NLEExportOptions&,
                                const std::function<bool()>& cancelled) {
        held->released.wait();
        // cancelled() is read only after release, so it reports whether the settings change asked
        // the build to stop.
        held->sawCancel = cancelled();
        held->returned = true;
        return RoughPlan{.edits = {edit("A.mov", 0, 250, 1)}, .notes = {"late"}};
    };
    s.open(catalogShoot("Day 1", {camera("A.mov", "A001")}));
    s.view->build();
    s.settle();
    EXPECT_EQ(s.text("buildRoughCut"), "Assembling\u2026");
    EXPECT_FALSE(child<QPushButton>(*s.view, "buildRoughCut")->isEnabled());
    EXPECT_TRUE(s.visible("buildSpinner"));

    // Changing a setting while the build runs cancels it and at once restores the idle button.
    child<QCheckBox>(*s.view, "punchToggle")->click();
    s.settle();
    EXPECT_FALSE(s.view->settings().punches);
    EXPECT_EQ(s.text("buildRoughCut"), "Build rough cut");
    EXPECT_TRUE(child<QPushButton>(*s.view, "buildRoughCut")->isEnabled());
    EXPECT_FALSE(s.visible("buildSpinner"));

    // The build now returns a plan with one edit, which the view must ignore.
    held->let();
    s.drain(*held);
    EXPECT_TRUE(held->sawCancel) << "the build was asked to stop";
    EXPECT_FALSE(s.visible("planSummary"));
    EXPECT_FALSE(s.visible("exportRoughCut"));
    EXPECT_FALSE(s.visible("roughCutError"));
    EXPECT_TRUE(s.lines("editRow").isEmpty());
    EXPECT_EQ(s.text("buildRoughCut"), "Build rough cut");
}

TEST(RoughCutSheet, CamerasAndAFailedBuild) {
    // Nothing analysed yet: no cameras, and the engine's sentence in the sheet.
    VideoClip pending = camera("A.mov", "A001");
    pending.analysisPending = true;
    Sheet s;
    s.open(catalogShoot("Day 1", {pending}));
    // While analysis is pending no camera is offered, only Automatic.
    EXPECT_EQ(s.items("primaryCamera"), QStringList{"Automatic"});
    EXPECT_EQ(s.items("secondaryCamera"), (QStringList{"Automatic", "None"}));
    EXPECT_EQ(child<QSpinBox>(*s.view, "minimumStepper")->text(), "Minimum angle length \u00B7 5 seconds");
    child<QPushButton>(*s.view, "buildRoughCut")->click();
    // The stubbed build engine is not set here, so the failure sentence comes from the engine the
    // fixture supplies.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !s.view->building(); }, 10000));
    s.settle();
    EXPECT_EQ(s.text("roughCutError"), "Choose a primary camera with analyzed dialogue or interview footage.");
    EXPECT_TRUE(s.visible("roughCutError"));
    // A setting changed after a failure keeps the sentence until the next build.
    auto* stepper = child<QSpinBox>(*s.view, "minimumStepper");
    // 3 is below what the stepper allows, so it shows and stores 4.
    stepper->setValue(3);
    EXPECT_EQ(stepper->text(), "Minimum angle length \u00B7 4 seconds");
    EXPECT_EQ(s.view->settings().minimum, 4);
    EXPECT_TRUE(s.visible("roughCutError"));

    // While the desk is busy nothing builds.
    s.model->setBackgroundOperation(std::string("Indexing people"));
    s.settle();
    EXPECT_FALSE(child<QPushButton>(*s.view, "buildRoughCut")->isEnabled());
    s.model->setBackgroundOperation(std::nullopt);

    // Choosing as A-cam the B-cam's label sets B-cam back to automatic.
    s.model->setSession(catalogShoot("Day 2", {camera("A.mov", "A001"), camera("B.mov", "B001")}));
    s.settle();
    EXPECT_EQ(s.items("primaryCamera"), (QStringList{"Automatic", "A001", "B001"}));
    s.pick("secondaryCamera", "B001");
    EXPECT_EQ(s.view->settings().secondary, "B001");
    // Choosing B001 as primary clears the secondary, which was B001, back to "" (Automatic) and
    // removes B001 from the secondary list.
    s.pick("primaryCamera", "B001");
    EXPECT_EQ(s.view->settings().primary, "B001");
    EXPECT_EQ(s.view->settings().secondary, "");
    EXPECT_EQ(child<QComboBox>(*s.view, "secondaryCamera")->currentText(), "Automatic");
    EXPECT_EQ(s.items("secondaryCamera"), (QStringList{"Automatic", "None", "A001"}));
    s.pick("secondaryCamera", "None");
    // "None" is stored as the marker "--none--", unlike Automatic, which is "".
    EXPECT_EQ(s.view->settings().secondary, "--none--");
}

TEST(RoughCutSheet, APlanKeepsTheOptionsItWasBuiltWith) {
    Sheet s;
    std::vector<NLEExportOptions> buildOptions, writeOptions;
    std::vector<std::string> names;
    s.engines.roughCut = [&](const ShootSession&, const RoughSettings&, const NLEExportOptions& options,
                             const std::function<bool()>&) {
        buildOptions.push_back(options);
        // Listed out of order: the sheet sorts by start, then lane.
        return RoughPlan{.edits = {edit("A.mov", 0, 1500, 1), edit("C.mov", 300, 100, 3), edit("B.mov", 300, 100, 2, true)},
                         .notes = {"No synchronized second angle found."}};
    };
    s.engines.writeRoughCut = [&](const RoughPlan&, const std::string& name, const NLEExportOptions& options, NLETarget,
                                  const std::filesystem::path& folder) {
        names.push_back(name);
        writeOptions.push_back(options);
        return std::vector<Url>{Url::fileURL((folder / "Rough Cut 1/Rough Cut.fcpxml").string()),
                                Url::fileURL((folder / "Rough Cut 1/Rough Cut.xml").string())};
    };
    s.make();
    NLEExportOptions options;
    // At 25 fps, frame 300 is 12.0 s and length 1500 is 60.0 s, which gives the times in the rows
    // and the summary.
    options.sequenceFPS = 25;
    s.model->setNleOptions(options);
    s.model->setNleTarget(NLETarget::all);
    s.open(catalogShoot("Day 1", {camera("A.mov", "A001")}));
    // The German locale makes the decimals read with a comma; the guard restores the C locale
    // afterwards.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const auto english = qScopeGuard([] { QLocale::setDefault(QLocale::c()); });
    child<QPushButton>(*s.view, "buildRoughCut")->click();
    // The wait also checks that the view still exists before asking whether it is building.
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.view && !s.view->building(); }, 10000));
    s.settle();

    // The rows are sorted by start and then by lane: A at 0, then B on V2 and C on V3, both at
    // 300.
    const QStringList rows{"V1 \u00B7 0,0s \u00B7 A.mov", "V2 \u00B7 12,0s \u00B7 Punch-in \u00B7 B.mov", "V3 \u00B7 12,0s \u00B7 C.mov"};
    const QString summary = "60,0s \u00B7 V1 dialogue \u00B7 V2 angles and punch-ins \u00B7 V3 B-roll";
    EXPECT_EQ(s.text("planSummary"), summary);
    EXPECT_EQ(s.lines("planNote"), QStringList{"No synchronized second angle found."});
    EXPECT_EQ(s.lines("editRow"), rows);
    EXPECT_EQ(s.text("roughCutTarget"), "All Three NLEs");

    // The export workspace changes its rate after the build: the plan's times and files stay at 25.
    options.sequenceFPS = 50;
    s.model->setNleOptions(options);
    s.settle();
    EXPECT_EQ(s.text("planSummary"), summary);
    EXPECT_EQ(s.lines("editRow"), rows);
    // The folder queued on the prompter answers the export's folder question.
    s.prompter.folders.push_back({s.temp / "out"});
    child<QPushButton>(*s.view, "exportRoughCut")->click();
    s.settle();
    ASSERT_EQ(writeOptions.size(), 1u);
    // The write gets the options the build saw (25 fps), not the current ones (50).
    EXPECT_EQ(writeOptions[0], buildOptions.at(0));
    EXPECT_EQ(writeOptions[0].sequenceFPS, 25);
    EXPECT_EQ(names[0], "Day 1 \u00B7 Rough Cut");

    ASSERT_TRUE(s.visible("revealRoughCut"));
    child<QPushButton>(*s.view, "revealRoughCut")->click();
    // Reveal is called once for each written file, in the order the writer returned them.
    EXPECT_EQ(s.desktop.calls, (std::vector<std::string>{"reveal " + (s.temp / "out/Rough Cut 1/Rough Cut.fcpxml").string(),
                                                         "reveal " + (s.temp / "out/Rough Cut 1/Rough Cut.xml").string()}));
    // Any settings change drops the plan and the exported files.
    child<QCheckBox>(*s.view, "cutawayToggle")->click();
    s.settle();
    EXPECT_FALSE(s.visible("revealRoughCut"));
    EXPECT_FALSE(s.visible("planSummary"));
    EXPECT_TRUE(s.lines("editRow").isEmpty());
}

TEST(RoughCutSheet, ClosingCancelsAndReopeningStartsAfresh) {
    auto held = std::make_shared<HeldBuild>();
    testing::Screen screen;
    const auto release = qScopeGuard([held] { held->let(); });
    screen.engines.roughCut = [held](const ShootSession&, const RoughSettings&, const NLEExportOptions&,
                                     const std::function<bool()>& cancelled) {
        held->released.wait();
        held->sawCancel = cancelled();
        held->returned = true;
        return RoughPlan{.edits = {edit("A.mov", 0, 250, 1)}};
    };
    app::OrvaneViewModel& model = screen.make();
    model.setSession(catalogShoot("Day 1", {camera("A.mov", "A001")}));
    QWidget window;
    window.show();
    QPointer<QDialog> sheet = presentSheet(&window, model, RoughCutView::sheet(), {});
    auto* view = childOf<RoughCutView>(*sheet);
    ASSERT_NE(view, nullptr);
    // Setting the stepper to 8 changes the settings, so the reopened sheet can show they reset to
    // defaults.
    child<QSpinBox>(*view, "minimumStepper")->setValue(8);
    child<QPushButton>(*view, "buildRoughCut")->click();
    EXPECT_TRUE(view->building());
    child<QPushButton>(*view, "doneButton")->click();
    testing::Screen::settle();
    // Deferred deletes are flushed so the closed dialog is destroyed and the QPointer becomes
    // null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(sheet.isNull());
    held->let();
    EXPECT_TRUE(QTest::qWaitFor([&] { return held->returned.load(); }, 10000));
    // Closing the sheet must have asked the held build to stop.
    EXPECT_TRUE(held->sawCancel);
    QTest::qWait(50);
    testing::Screen::settle();

    sheet = presentSheet(&window, model, RoughCutView::sheet(), {});
    view = childOf<RoughCutView>(*sheet);
    ASSERT_NE(view, nullptr);
    // A new sheet starts from default settings with nothing building and no plan or error shown.
    EXPECT_EQ(view->settings(), RoughSettings{});
    EXPECT_FALSE(view->building());
    EXPECT_FALSE(child<QWidget>(*view, "planSummary")->isVisibleTo(view));
    EXPECT_FALSE(child<QWidget>(*view, "roughCutError")->isVisibleTo(view));
    sheet->accept();
}

TEST(RoughCutSheet, TheExportWorkspaceOpensIt) {
    testing::Workspace<NLEExportView> page;
    page.shoot = catalogShoot("Day 1", {camera("A.mov", "A001")});
    page.show(app::WorkspaceTab::nleExport);
    // The button must be enabled before it is clicked, since a click on a disabled button does
    // nothing.
    auto* button = child<QPushButton>(page.view(), "roughCutButton");
    ASSERT_TRUE(button->isEnabled());
    button->click();
    page.shell.settle();
    ASSERT_NE(page.view().roughCutSheet(), nullptr);
    EXPECT_NE(childOf<RoughCutView>(*page.view().roughCutSheet()), nullptr);
    page.view().roughCutSheet()->accept();
}

}  // namespace
}  // namespace orvane::ui
