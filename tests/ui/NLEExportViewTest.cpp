/*
 * Tests for the export workspace view and the timeline blueprint panel, both of which read one
 * shared view model. Each test puts a shoot session, export options or a past export result on the
 * model, builds the widget, lets the event loop settle, and then checks named child widgets for
 * visibility, enablement and text. ExportPage owns the view and records every target the editor
 * lookup is asked about. The free helpers build pending clips, canned export results, take groups
 * and lists of label texts. The model must exist before anything is set on it, and settle must run
 * after each model change before widgets are read.
 */
#include "ScreenFixture.h"

#include "export/NLEProjectExporter.h"
#include "ui/workspaces/NLEExportView.h"
#include "ui/workspaces/TimelineBlueprintPanel.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

namespace orvane::ui {
namespace {
using orvane::testing::catalogClip;
using orvane::testing::catalogShoot;
using testing::child;
using testing::shown;

// Screen fixture that rebuilds the export view on demand and stubs the editor lookup.
struct ExportPage : testing::Screen {
    std::unique_ptr<NLEExportView> view;
    // Every target passed to the editor lookup, in call order, so a test can check which target a
    // button asked about.
    std::vector<NLETarget> editorsAsked;

    ExportPage() {
        // The lookup always answers "editor", which is why the desktop call in the open-in-editor
        // test ends with "with editor".
        engines.editorFor = [this](NLETarget target) {
            editorsAsked.push_back(target);
            return std::optional<std::string>("editor");
        };
    }
    // Destroys the view in the destructor body, before any other member or the base fixture is
    // torn down.
    ~ExportPage() { view.reset(); }
    // Creates the model only on first use. Each call then replaces the view with a new one built
    // on the model's current state, so leftover widget state never carries over.
    NLEExportView& show(const ShootSession& shoot) {
        if (!model) make();
        model->setSession(shoot);
        // The old view is destroyed before the new one is constructed, so two views never exist on
        // the same model at once.
        view.reset();
        view = std::make_unique<NLEExportView>(*model);
        view->resize(1300, 900);
        view->show();
        settle();
        return *view;
    }
    // isVisibleTo(view) asks whether the child would show along with the view, whether or not its
    // own ancestors are hidden.
    bool visible(const char* name) const { return child(*view, name)->isVisibleTo(view.get()); }
    bool enabled(const char* name) const { return child(*view, name)->isEnabled(); }
    QString text(const char* name) const { return child<QLabel>(*view, name)->text(); }
    // Types into a field and commits it with Return.
    void type(const char* name, const QString& text) {
        auto* field = child<QLineEdit>(*view, name);
        field->setFocus();
        // Selecting everything first makes the typed text replace the field's contents instead of
        // being inserted into them.
        field->selectAll();
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Return);
        settle();
    }
};

// Returns a copy of the clip flagged as still awaiting analysis.
VideoClip pending(VideoClip clip) {
    clip.analysisPending = true;
    return clip;
}

// The counts 3 and 2 are what BannerPathsAndButtons expects to see in the banner title as "3
// Track-1 cuts · 2 stacked alternates".
std::shared_ptr<const NLEProjectExporter::NLEExportResult> result(std::vector<std::string> paths) {
    auto r = std::make_shared<NLEProjectExporter::NLEExportResult>();
    for (const auto& p : paths) r->writtenURLs.push_back(Url::fileURL(p));
    r->sequenceClipCount = 3;
    r->stackedAlternateCount = 2;
    return r;
}

// Each row gives the clips and whether a past result exists, then the expected visibility of the
// empty block, the pending-analysis button, the panels and the banner.
TEST(NLEExportView, StateBlockFollowsTheClips) {
    ExportPage page;
    struct Case {
        const char* what;
        std::vector<VideoClip> clips;
        bool withResult;
        bool empty, pendingButton, panels, banner;
    };
    // A single pending clip hides both the panels and the banner, even when a past result exists.
    const std::vector<Case> cases{
        {"no clips", {}, true, true, false, false, false},
        {"one pending among analysed", {catalogClip("A.mov"), pending(catalogClip("B.mov"))}, true, false, true, false, false},
        {"analysed, no result", {catalogClip("A.mov")}, false, false, false, true, false},
        {"analysed with a result", {catalogClip("A.mov")}, true, false, false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The model is made here because the result is set before the first show, and show is what
        // would otherwise create it.
        if (!page.model) page.make();
        page.model->setLastExportResult(c.withResult ? result({"/x/Day.fcpxml"}) : nullptr);
        page.show(catalogShoot("Day", c.clips));
        EXPECT_EQ(page.visible("emptyShootBlock"), c.empty);
        EXPECT_EQ(page.visible("analyzePendingButton"), c.pendingButton);
        EXPECT_EQ(page.visible("panelsRow"), c.panels);
        EXPECT_EQ(page.visible("exportResultBanner"), c.banner);
        // The PDF report button depends only on whether there are clips, pending or not.
        EXPECT_EQ(page.enabled("pdfReportButton"), !c.clips.empty());
    }
    // Finishing the analysis brings the panels and the earlier banner back.
    page.show(catalogShoot("Day", {catalogClip("A.mov"), pending(catalogClip("B.mov"))}));
    EXPECT_FALSE(page.visible("panelsRow") || page.visible("exportResultBanner"));
    // No new show happens here: the existing view must react to the session change once the loop
    // settles.
    page.model->modifySession([](ShootSession& s) { s.clips[1].analysisPending = false; });
    page.settle();
    EXPECT_TRUE(page.visible("panelsRow") && page.visible("exportResultBanner"));
    EXPECT_EQ(page.text("bannerPaths"), "/x/Day.fcpxml");
}

// The rough-cut button needs a sheet factory and an idle desk. A background operation or a running
// pipeline disables it, while the PDF report stays enabled.
TEST(NLEExportView, HeaderButtonsWhileTheDeskIsBusy) {
    ExportPage page;
    auto& view = page.show(catalogShoot("Day", {catalogClip("A.mov")}));
    EXPECT_FALSE(page.enabled("roughCutButton")) << "no rough-cut sheet to open yet";
    view.setRoughCutFactory([](app::OrvaneViewModel&, std::function<void()>, QWidget* parent) { return new QWidget(parent); });
    EXPECT_TRUE(page.enabled("roughCutButton"));
    page.model->setBackgroundOperation(std::string("Indexing people"));
    page.settle();
    EXPECT_FALSE(page.enabled("roughCutButton"));
    EXPECT_TRUE(page.enabled("pdfReportButton"));
    page.model->setBackgroundOperation(std::nullopt);
    page.model->setIsRunningPipeline(true);
    page.settle();
    EXPECT_FALSE(page.enabled("roughCutButton"));
    EXPECT_TRUE(page.enabled("pdfReportButton"));
}

TEST(NLEExportView, TargetRowsAndButtonLabel) {
    ExportPage page;
    auto& view = page.show(catalogShoot("Day", {catalogClip("A.mov")}));
    const auto rows = shown<QWidget>(view, "targetRow");
    ASSERT_EQ(rows.size(), 4u);
    QStringList names, extensions;
    for (QWidget* row : rows) {
        names << child<QLabel>(*row, "targetName")->text();
        extensions << child<QLabel>(*row, "targetExtension")->text();
    }
    EXPECT_EQ(names, (QStringList{"DaVinci Resolve", "Final Cut Pro", "Adobe Premiere Pro", "All Three NLEs"}));
    EXPECT_EQ(extensions, (QStringList{".fcpxml + .xml", ".fcpxml (v1.10)", ".xml (FCP7 XMEML v4)", ".fcpxml + .xml"}));
    auto* button = child<QPushButton>(view, "exportOpenButton");
    // "&&" is how a button label shows a single literal ampersand.
    EXPECT_EQ(button->text(), "Generate && Open in DaVinci Resolve");
    // The first row, DaVinci Resolve, is selected when the view opens.
    EXPECT_TRUE(rows[0]->property("selected").toBool());
    QTest::mouseClick(rows[3], Qt::LeftButton);
    page.settle();
    EXPECT_EQ(page.model->nleTarget(), NLETarget::all);
    // Only an editor that runs here is named; the others open in whatever application is installed.
    EXPECT_EQ(button->text(), "Generate && Open in Editor");
    // Final Cut Pro is not named on the button either.
    QTest::mouseClick(rows[1], Qt::LeftButton);
    page.settle();
    EXPECT_EQ(button->text(), "Generate && Open in Editor");
    QTest::mouseClick(rows[3], Qt::LeftButton);
    page.settle();
    EXPECT_TRUE(rows[3]->property("selected").toBool());
    EXPECT_FALSE(rows[0]->property("selected").toBool());
}

// The German locale is set before the page is built, so the view formats with a comma decimal
// separator and, as checked, without digit grouping.
TEST(NLEExportView, FormatFieldsTakeOnlyFiniteNumbers) {
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    ExportPage page;
    page.show(catalogShoot("Day", {catalogClip("A.mov")}));
    EXPECT_EQ(child<QLineEdit>(*page.view, "fpsField")->text(), "23,976");
    EXPECT_EQ(child<QLineEdit>(*page.view, "widthField")->text(), "3840") << "no grouping";
    page.type("fpsField", "29,97");
    EXPECT_DOUBLE_EQ(page.model->nleOptions().sequenceFPS, 29.97);
    // The locale is restored here so it does not leak into later tests.
    QLocale::setDefault(before);

    // "inf" and "nan" are included because they could pass for doubles. Every rejected entry
    // leaves the option unchanged and puts the option's value back in the field.
    for (const char* bad : {"abc", "inf", "nan", "12x"}) {
        SCOPED_TRACE(bad);
        page.type("widthField", bad);
        page.type("fpsField", bad);
        EXPECT_EQ(page.model->nleOptions().sequenceWidth, 3840);
        EXPECT_DOUBLE_EQ(page.model->nleOptions().sequenceFPS, 29.97);
        EXPECT_EQ(child<QLineEdit>(*page.view, "widthField")->text(), "3840") << "the field shows the option again";
    }
    // Any number is taken; the export is what refuses it.
    page.type("widthField", "70000");
    EXPECT_EQ(page.model->nleOptions().sequenceWidth, 70000);
    page.model->setLastExportResult(result({"/x/Earlier.fcpxml"}));
    page.settle();
    const QString before70000 = page.text("bannerPaths");
    // The folder prompt is answered with the temp folder so that clicking save gets as far as the
    // export.
    page.prompter.folders = {{page.temp.path()}};
    child<QPushButton>(*page.view, "exportSaveButton")->click();
    EXPECT_EQ(page.model->errorMessage(),
              "Enter dimensions between 1 and 65536 pixels and a frame rate between 1 and 1000.");
    // A refused export leaves the earlier banner's paths in place.
    EXPECT_EQ(page.text("bannerPaths"), before70000);
    EXPECT_EQ(page.text("bannerPaths"), "/x/Earlier.fcpxml");
}

// The stepper range is 0 to 10000. Turning trimming off disables the stepper but keeps 12 both in
// the widget and in the options.
TEST(NLEExportView, HandlesStepperAndOptionToggles) {
    ExportPage page;
    page.show(catalogShoot("Day", {catalogClip("A.mov")}));
    auto* stepper = child<QSpinBox>(*page.view, "handlesStepper");
    EXPECT_EQ(stepper->value(), 0);
    EXPECT_EQ(stepper->minimum(), 0);
    EXPECT_EQ(stepper->maximum(), 10000);
    stepper->setValue(12);
    EXPECT_EQ(page.model->nleOptions().handleFrames, 12);
    child<QCheckBox>(*page.view, "trimToggle")->click();
    page.settle();
    EXPECT_FALSE(page.model->nleOptions().trimToCleanInOut);
    EXPECT_FALSE(stepper->isEnabled());
    EXPECT_EQ(stepper->value(), 12) << "keeps its number";
    EXPECT_EQ(page.model->nleOptions().handleFrames, 12);
}

// The menu is filled on aboutToShow and lists only analysed clips. The "&" in the file name is
// doubled in the action text.
TEST(NLEExportView, SourceMenuSetsTheFormatInOneChange) {
    ExportPage page;
    auto clip = catalogClip("R&D take.mov");
    clip.width = 1920;
    clip.height = 1080;
    clip.fps = 25;
    page.show(catalogShoot("Day", {clip, pending(catalogClip("Later.mov"))}));
    auto* menu = child<QMenu>(*page.view, "sourceMenu");
    Q_EMIT menu->aboutToShow();
    const auto items = menu->actions();
    ASSERT_EQ(items.size(), 1) << "clips pending analysis are left out";
    EXPECT_EQ(items[0]->text(), QString::fromUtf8("A001 / R&&D take.mov · 1920×1080 · 25 fps"));
    // The second clip becomes analysed after the menu was built, so the captured action list still
    // holds one item.
    page.model->modifySession([](ShootSession& s) { s.clips[1].analysisPending = false; });
    const NLEExportOptions before = page.model->nleOptions();
    int changes = 0;
    // Counts only nleOptions notifications. A count of 1 means width, height and frame rate were
    // set in a single change.
    page.model->observe([&](app::Field f) { changes += f == app::Field::nleOptions; });
    items[0]->trigger();
    page.settle();
    EXPECT_EQ(changes, 1);
    NLEExportOptions expected = before;
    expected.sequenceWidth = 1920;
    expected.sequenceHeight = 1080;
    expected.sequenceFPS = 25;
    EXPECT_EQ(page.model->nleOptions(), expected);
    EXPECT_EQ(child<QLineEdit>(*page.view, "widthField")->text(), "1920");
    EXPECT_EQ(child<QLineEdit>(*page.view, "fpsField")->text(), "25");
}

// Paths are joined with two spaces, a bar and two spaces. A result with no paths keeps the banner
// but hides both path buttons.
TEST(NLEExportView, BannerPathsAndButtons) {
    ExportPage page;
    page.make();
    page.model->setLastExportResult(result({"/out/Day Resolve.fcpxml", "/out/Day Resolve.xml"}));
    page.show(catalogShoot("Day", {catalogClip("A.mov")}));
    EXPECT_EQ(page.text("bannerTitle"), QString::fromUtf8("NLE Project Files Written (3 Track-1 cuts · 2 stacked alternates)"));
    EXPECT_EQ(page.text("bannerPaths"), "/out/Day Resolve.fcpxml  |  /out/Day Resolve.xml");
    EXPECT_TRUE(page.visible("revealButton") && page.visible("openInEditorButton"));
    page.model->setLastExportResult(result({}));
    page.settle();
    EXPECT_TRUE(page.visible("exportResultBanner"));
    EXPECT_EQ(page.text("bannerPaths"), "");
    EXPECT_FALSE(page.visible("revealButton") || page.visible("openInEditorButton"));
}

// The button asks for the editor of the target chosen at the click, not the one exported for.
TEST(NLEExportView, OpenInEditorUsesTheChosenTarget) {
    ExportPage page;
    // The stub export writes no file and only reports Day.xml inside the chosen folder, which is
    // the path the open and reveal calls must name.
    page.engines.exportProject = [](const ShootSession&, NLETarget, const std::filesystem::path& folder, const NLEExportOptions&) {
        NLEProjectExporter::NLEExportResult r;
        r.writtenURLs = {Url::fileURL((folder / "Day.xml").string())};
        return r;
    };
    page.show(catalogShoot("Day", {catalogClip("A.mov")}));
    page.model->setNleTarget(NLETarget::premierePro);
    page.prompter.folders = {{page.temp.path()}};
    child<QPushButton>(*page.view, "exportSaveButton")->click();
    page.settle();
    // The target changes after the export, and the later click must ask about this newer target.
    page.model->setNleTarget(NLETarget::davinciResolve);
    page.settle();
    child<QPushButton>(*page.view, "openInEditorButton")->click();
    EXPECT_EQ(page.editorsAsked, std::vector<NLETarget>{NLETarget::davinciResolve});
    child<QPushButton>(*page.view, "revealButton")->click();
    // The desktop records the open with the editor's name first, then the reveal.
    EXPECT_EQ(page.desktop.calls, (std::vector<std::string>{"open " + (page.temp.path() / "Day.xml").string() + " with editor",
                                                            "reveal " + (page.temp.path() / "Day.xml").string()}));
}

// Blueprint ------------------------------------------------------------------------------------

VideoClip take(const std::string& name, std::optional<std::int64_t> number, ShotBin bin = ShotBin::interviews) {
    VideoClip clip = catalogClip(name, bin);
    // A missing take number is shown as "Take #0" in the stacked lines.
    clip.takeNumber = number;
    return clip;
}

// The first member becomes the hero, so members must not be empty.
TakeGroup group(const std::string& label, const std::vector<VideoClip>& members) {
    TakeGroup g;
    g.id = Uuid::random();
    g.label = label;
    for (const auto& m : members) g.clipIDs.push_back(m.id);
    g.heroClipID = members.front().id;
    return g;
}

QStringList labels(const QWidget& root, const char* name) {
    QStringList out;
    // Only labels currently shown are collected, in the order they are found.
    for (auto* label : shown<QLabel>(root, name)) out << label->text();
    return out;
}

// The heading counts all 12 clips, but only 10 rows (#01 to #10) are drawn. Seven bin tiles always
// show, even when the shoot is empty.
TEST(TimelineBlueprint, HeadingCountsEverySlotAndRowsStopAtTen) {
    ExportPage page;
    page.make();
    TimelineBlueprintPanel panel(*page.model);
    panel.show();
    EXPECT_EQ(child<QLabel>(panel, "sequenceHeading")->text(), "GENERATED TIMELINE SEQUENCE MAP (0 TRACK-1 CUTS)");
    EXPECT_TRUE(shown(panel, "sequenceRow").empty());
    EXPECT_EQ(labels(panel, "binCount").size(), 7);
    EXPECT_EQ(labels(panel, "binCount")[0], QString::fromUtf8("0 clips · Teal"));

    std::vector<VideoClip> clips;
    for (int i = 0; i < 12; ++i) clips.push_back(catalogClip("C" + std::to_string(i) + ".mov", ShotBin::bRoll, 1.7e9 + i));
    page.model->setSession(catalogShoot("Day", clips));
    panel.refresh();
    EXPECT_EQ(child<QLabel>(panel, "sequenceHeading")->text(), "GENERATED TIMELINE SEQUENCE MAP (12 TRACK-1 CUTS)");
    const auto positions = labels(panel, "slotPosition");
    ASSERT_EQ(positions.size(), 10);
    EXPECT_EQ(positions.front(), "#01");
    EXPECT_EQ(positions.back(), "#10");
    EXPECT_EQ(labels(panel, "slotLabel").front(), "[B-Roll]");
    EXPECT_EQ(labels(panel, "binCount")[5], QString::fromUtf8("12 clips · Beige"));
}

TEST(TimelineBlueprint, StackedLinesCleanRangesAndGarbage) {
    ExportPage page;
    page.make();
    auto hero1 = take("H1.mov", 1), alt1 = take("A001.mov", 3);
    auto hero2 = take("H2.mov", 1), alt2a = take("B1.mov", 2), alt2b = take("B2.mov", std::nullopt);
    hero1.cleanIn = 2.04;
    hero1.cleanOut = 14.46;
    auto junk = catalogClip("Junk.mov", ShotBin::garbage);
    ShootSession shoot = catalogShoot("Day", {hero1, alt1, hero2, alt2a, alt2b, junk});
    shoot.takeGroups = {group("Line 01", {hero1, alt1}), group("Line 02", {hero2, alt2a, alt2b})};
    page.model->setSession(shoot);
    NLEExportOptions options;
    options.includeGarbageInRejectBin = false;
    page.model->setNleOptions(options);
    TimelineBlueprintPanel panel(*page.model);
    panel.show();
    EXPECT_EQ(labels(panel, "stackedLine"),
              (QStringList{QString::fromUtf8("↳ Stacked underneath on V2–V2: Take #3 (A001.mov)"),
                           QString::fromUtf8("↳ Stacked underneath on V2–V3: Take #2 (B1.mov), Take #0 (B2.mov)")}));
    EXPECT_EQ(labels(panel, "cleanRange").front(), QString::fromUtf8("2.0s → 14.5s"));
    EXPECT_EQ(labels(panel, "slotLabel"), (QStringList{"[Line 01]", "[Line 02]"})) << "garbage is in no row";
    EXPECT_EQ(labels(panel, "binCount")[6], QString::fromUtf8("1 clips · Pink")) << "but counted in its tile";

    // The panel was built directly on the model, so refresh is called to redraw it after the
    // option turns stacking off.
    options.stackAlternatesOnUpperTracks = false;
    page.model->setNleOptions(options);
    panel.refresh();
    EXPECT_TRUE(labels(panel, "stackedLine").empty());
}

}  // namespace
}  // namespace orvane::ui
