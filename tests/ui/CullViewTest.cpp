/*
 * Drives the cull workspace through the test shell and checks what its actions reach. Input comes
 * from card clicks, model calls and trim-slider drags, and the checks read the fake preview
 * player's recorded loads and seeks, the undo history, the session clips and the widgets' text,
 * visibility and layout. The Cull fixture builds a shoot, shows the cull tab with the first clip
 * selected and offers helpers for the trim panel, the history, card clicks and open drags. After
 * each action the tests settle the shell before reading results, except where they check that
 * chips appear at once.
 */
#include "Legibility.h"
#include "WorkspaceFixture.h"

#include "catalog/CatalogFixtures.h"
#include "ui/PreviewPlayer.h"
#include "ui/cull/CullWidgets.h"
#include "ui/workspaces/ClipGrid.h"
#include "ui/workspaces/ClipDetailPanel.h"
#include "ui/workspaces/CullView.h"
#include "ui/workspaces/TrimPanel.h"

#include <QCheckBox>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QSet>
#include <QSlider>
#include <QSplitter>
#include <QStyle>
#include <QStyleOptionButton>

#include <gtest/gtest.h>

namespace orvane::ui {
namespace {
using app::WorkspaceTab;
using orvane::testing::catalogClip;
using orvane::testing::catalogShoot;
using testing::settleDeletes;

// The shell on the cull workspace with three clips, the first selected.
struct Cull : testing::Workspace<CullView> {
    // The default clips get distinct clean-in values, so each recorded load shows which clip was
    // loaded.
    explicit Cull(std::vector<VideoClip> clips = {}) {
        if (clips.empty()) {
            for (const char* name : {"A.mov", "B.mov", "C.mov"}) clips.push_back(catalogClip(name));
            clips[1].cleanIn = 2.5;
            clips[2].cleanIn = 4.0;
        }
        shoot = catalogShoot("Day 1", std::move(clips));
        // Passing the first clip's id makes it the selected one when the tab opens.
        show(WorkspaceTab::cull, shoot.clips[0].id);
    }
    TrimPanel& trim() { return *view().inspector()->trimPanel(); }
    app::UndoManager& history() { return *shell.window->undoManager(); }
    // The click lands on the centre of the row's cell in the viewport, as a user's would, and the
    // shell is settled afterwards.
    void clickCard(int row) {
        QListView* grid = view().grid();
        const QRect cell = grid->visualRect(grid->model()->index(row, 0));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
        settleDeletes(shell);
    }
    // A drag of the In knob through the given seconds, left open.
    void dragIn(std::initializer_list<double> seconds) {
        // setSliderDown(true) opens a drag and positions are milliseconds, truncated; the knob is
        // never released here, so each test chooses how the drag ends.
        QSlider* in = trim().inSlider();
        in->setSliderDown(true);
        for (double s : seconds) in->setSliderPosition(static_cast<int>(s * 1000));
    }
};

// The first load happens on show, paused and at the selected clip's clean in.
TEST(CullView, SelectionChangesLoadThePlayerAtCleanIn) {
    Cull cull;
    auto& player = cull.player();
    ASSERT_EQ(player.loads.size(), 1u);
    EXPECT_EQ(player.loads[0].movie, "/media/A001/A.mov");
    EXPECT_EQ(player.loads[0].start, cull.shoot.clips[0].cleanIn);
    EXPECT_TRUE(player.loads[0].paused);

    cull.clickCard(1);
    ASSERT_EQ(player.loads.size(), 2u);
    EXPECT_EQ(player.loads[1].start, 2.5);
    EXPECT_EQ(cull.shell.model().selectedClipID(), cull.shoot.clips[1].id);

    // The selected card again: nothing reloads, the playhead stays.
    cull.clickCard(1);
    EXPECT_EQ(player.loads.size(), 2u);

    // A model-driven selection change loads the next clip at its clean in, 4.0, and causes no
    // seek.
    cull.shell.model().selectNextClip(1);
    cull.shell.settle();
    ASSERT_EQ(player.loads.size(), 3u);
    EXPECT_EQ(player.loads[2].start, 4.0);
    EXPECT_EQ(player.seeks.size(), 0u);

    // "Play Clean Range" seeks to the clean in and plays, also after an interrupted seek.
    QTest::mouseClick(cull.trim().playButton(), Qt::LeftButton);
    ASSERT_EQ(player.seeks.size(), 1u);
    EXPECT_EQ(player.seeks[0].seconds, 4.0);
    // The first recorded seek is completed as interrupted; playback must start anyway.
    player.complete(0, player::SeekOutcome::interrupted);
    EXPECT_FALSE(player.paused);
}

// Moves during a drag change cleanIn at once but add no undo step; releasing the knob records
// exactly one Trim step, and undo returns to the value from before the drag, not an intermediate
// one.
TEST(CullView, OneDragIsOneTrimStep) {
    Cull cull;
    cull.dragIn({1.5, 2.0, 2.5});
    cull.shell.settle();
    EXPECT_EQ(cull.shell.model().session().clips[0].cleanIn, 2.5);
    EXPECT_EQ(cull.history().undoCount(), 0u);
    cull.trim().inSlider()->setSliderDown(false);
    cull.shell.settle();
    EXPECT_EQ(cull.history().undoCount(), 1u);
    EXPECT_EQ(cull.history().undoActionName(), "Trim");
    cull.history().undo();
    EXPECT_EQ(cull.shell.model().session().clips[0].cleanIn, cull.shoot.clips[0].cleanIn);
}

// Three ways a held drag can end without release: a tab switch, a clip change and closing the
// window; each must still record one Trim step.
TEST(CullView, ADragEndsWhenTheScreenGoesOrTheClipChanges) {
    {
        Cull cull;
        cull.dragIn({1.0, 3.0});
        // Switched away by the menu while the knob is held.
        cull.shell.model().setActiveTab(WorkspaceTab::takeRanker);
        settleDeletes(cull.shell);
        EXPECT_EQ(cull.history().undoCount(), 1u);
        EXPECT_EQ(cull.history().undoActionName(), "Trim");
        // The last dragged value, 3.0, is the one kept.
        EXPECT_EQ(cull.shell.model().session().clips[0].cleanIn, 3.0);
        cull.history().undo();
        EXPECT_EQ(cull.shell.model().session().clips[0].cleanIn, cull.shoot.clips[0].cleanIn);
    }
    {
        Cull cull;
        cull.dragIn({1.0, 2.0});
        cull.shell.model().selectNextClip(1);
        cull.shell.settle();
        EXPECT_EQ(cull.history().undoCount(), 1u);
        // The knob let go: a further move edits nothing of the next clip.
        EXPECT_FALSE(cull.trim().inSlider()->isSliderDown());
        // The next clip keeps its own clean in of 2.5.
        EXPECT_EQ(cull.shell.model().session().clips[1].cleanIn, 2.5);
    }
    {
        Cull cull;
        cull.dragIn({1.0, 2.0});
        cull.shell.window->close();
        cull.shell.settle();
        EXPECT_EQ(cull.history().undoCount(), 1u);
        EXPECT_EQ(cull.history().undoActionName(), "Trim");
    }
}

TEST(CullView, ChipsFiltersAndEmptyState) {
    std::vector<VideoClip> clips{catalogClip("A.mov", ShotBin::wide), catalogClip("B.mov", ShotBin::drone)};
    Cull cull(clips);
    // Chips are found by object name; index 3 is Drone, after All, Best Takes and Wide.
    auto chips = cull.view().chipRow()->findChildren<QPushButton*>("filterChip");
    QStringList titles;
    for (auto* chip : chips) titles << chip->text();
    EXPECT_EQ(titles, (QStringList{"All (2)", "★ Best Takes", "Wide (1)", "Drone (1)", "Garbage (0)"}));
    QTest::mouseClick(chips[3], Qt::LeftButton);
    settleDeletes(cull.shell);
    EXPECT_EQ(cull.shell.model().activeBinFilter(), ShotBin::drone);
    // Filtering to Drone leaves one grid row while the selection stays on the Wide clip.
    EXPECT_EQ(cull.view().gridModel()->rowCount(), 1);
    // The selected clip stays selected and inspected while hidden.
    EXPECT_EQ(cull.shell.model().selectedClipID(), cull.shoot.clips[0].id);
    QTest::mouseClick(cull.view().hideGarbage(), Qt::LeftButton);
    EXPECT_TRUE(cull.shell.model().hideGarbage());

    // An empty session shows the empty state and only the three fixed chips, and its two buttons
    // call the shell's demo loader and switch to the offload tab.
    cull.shell.model().setSession(catalogShoot("Empty", {}));
    settleDeletes(cull.shell);
    EXPECT_TRUE(cull.view().emptyState()->isVisible());
    EXPECT_EQ(cull.view().chipRow()->findChildren<QPushButton*>("filterChip").size(), 3);
    QTest::mouseClick(cull.view().emptyState()->findChild<QPushButton*>("runDemo"), Qt::LeftButton);
    EXPECT_EQ(cull.shell.calls.back(), "loadInteractiveDemoShoot");
    QTest::mouseClick(cull.view().emptyState()->findChild<QPushButton*>("goToOffload"), Qt::LeftButton);
    EXPECT_EQ(cull.shell.model().activeTab(), WorkspaceTab::offload);
}

// The chips are on screen and in place as soon as the bar is rebuilt, before the event loop runs
// again: an empty shoot shows All, Best Takes and Garbage, side by side inside the bar.
TEST(CullView, ChipsShowAtOnceAlsoForAnEmptyShoot) {
    // The session is replaced without settling, so the chips must already be shown and laid out.
    // right holds the first free x after the previous visible chip, so each chip must start at or
    // after it, lie inside the row and be wide enough for its text.
    Cull cull;
    cull.shell.model().setSession(catalogShoot("Empty", {}));
    QWidget& row = *cull.view().chipRow();
    const auto chips = row.findChildren<QPushButton*>("filterChip");
    QStringList titles;
    int right = 0;
    for (QPushButton* chip : chips) {
        if (!chip->isVisible()) continue;
        titles << chip->text();
        const QRect box(chip->mapTo(&row, QPoint(0, 0)), chip->size());
        EXPECT_GE(box.left(), right) << chip->text().toStdString();
        EXPECT_TRUE(row.rect().contains(box)) << chip->text().toStdString();
        EXPECT_GE(chip->width(), chip->fontMetrics().horizontalAdvance(chip->text()));
        right = box.right() + 1;
    }
    EXPECT_EQ(titles, (QStringList{"All (0)", "★ Best Takes", "Garbage (0)"}));
    EXPECT_TRUE(cull.view().chipRow()->isVisible());
    EXPECT_GT(row.width(), right - 1);
}

TEST(CullView, KeepRejectAndInspectorSections) {
    // A clip in the garbage bin offers an override keep; keeping it moves it to B-Roll and the
    // button text drops the override.
    std::vector<VideoClip> clips{catalogClip("A.mov", ShotBin::garbage)};
    Cull cull(clips);
    TrimPanel& trim = cull.trim();
    EXPECT_EQ(trim.keepButton()->text(), "Override && Keep (P)");
    QTest::mouseClick(trim.keepButton(), Qt::LeftButton);
    cull.shell.settle();
    EXPECT_EQ(cull.shell.model().session().clips[0].bin, ShotBin::bRoll);
    EXPECT_EQ(trim.keepButton()->text(), "Keep (P)");
    EXPECT_EQ(trim.binButton()->text(), "Bin: B-Roll");
    ClipDetailPanel& inspector = *cull.view().inspector();
    // isVisibleTo(&inspector) checks against the inspector rather than the screen; a clip without
    // remarks or transcript shows neither section.
    EXPECT_FALSE(inspector.remarks()->isVisibleTo(&inspector));
    EXPECT_FALSE(inspector.transcript()->isVisibleTo(&inspector));

    // A selected id that matches no clip shows the inspector's prompt.
    cull.shell.model().setSelectedClipID(Uuid::random());
    cull.shell.settle();
    EXPECT_TRUE(inspector.prompt()->isVisible());
}

// The columns the grid shows and the empty width right of the last one.
struct GridFill {
    int columns = 0;
    int blank = 0;
    int viewport = 0;
};
// Columns are counted as distinct left edges of the cells, and blank is the viewport width minus
// the rightmost cell edge.
GridFill gridFill(QListView& grid) {
    QSet<int> lefts;
    int right = 0;
    for (int row = 0; row < grid.model()->rowCount(); ++row) {
        const QRect cell = grid.visualRect(grid.model()->index(row, 0));
        lefts.insert(cell.left());
        right = std::max(right, cell.right() + 1);
    }
    return {static_cast<int>(lefts.size()), grid.viewport()->width() - right, grid.viewport()->width()};
}

TEST(CullView, GridFillsItsWidthBeforeAndAfterAClickAndAsTheWindowChanges) {
    std::vector<VideoClip> clips;
    // Fourteen clips fill several rows, so a column count shows in the distinct left edges.
    for (int i = 0; i < 14; ++i) clips.push_back(catalogClip("C" + std::to_string(i) + ".mov"));
    Cull cull(clips);
    QListView& grid = *cull.view().grid();
    // As many columns as fit at 220 px and up with 12 px between them, and no room for one more.
    const auto expectFull = [&](const char* when) {
        settleDeletes(cull.shell);
        const GridFill fill = gridFill(grid);
        // most = (viewport − 1) / 232, at least 1: a 1000 px viewport gives 999 / 232 = 4 columns
        // and must leave under 232 px blank.
        const int most = std::max(1, (fill.viewport - 1) / (220 + 12));
        EXPECT_EQ(fill.columns, most) << when << " at " << fill.viewport << " px";
        EXPECT_LT(fill.blank, 220 + 12) << when;
        return fill.columns;
    };
    const int before = expectFull("first shown");
    cull.clickCard(3);
    EXPECT_EQ(expectFull("after a click"), before);
    cull.clickCard(5);
    EXPECT_EQ(expectFull("after a second click"), before);
    for (const int width : {1280, 1900, 1480}) {
        cull.shell.window->resize(width, 920);
        expectFull("window resized");
    }
    QSplitter& split = *cull.view().split();
    // The divider gives the left pane 900 px, and the grid must refill the new width.
    split.setSizes({900, split.width() - 900});
    expectFull("divider dragged");
}

TEST(CullView, FilledButtonsReadDarkOnTheirTint) {
    Cull cull;
    testing::expectReadableFill(*cull.trim().playButton());
    cull.shell.model().setSession(catalogShoot("Empty", {}));
    settleDeletes(cull.shell);
    testing::expectReadableFill(*cull.view().emptyState()->findChild<QPushButton*>("runDemo"));
}

// The filter bar on the dark palette: an unticked box stands out from the bar (3:1), and every
// chip's text, active or not, reads on its fill (4.5:1).
TEST(CullView, FilterBarReadsInTheDarkTheme) {
    Cull cull;
    QCheckBox& box = *cull.view().hideGarbage();
    ASSERT_FALSE(box.isChecked());
    QStyleOptionButton option;
    option.initFrom(&box);
    const QRect indicator = box.style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, &box);
    // The indicator rectangle is grown by 2 px on each side so the pixels just outside its edge
    // count in the contrast measure.
    EXPECT_GE(testing::strongestContrast(box, indicator.adjusted(-2, -2, 2, 2)), 3.0);

    // All is white and Best Takes emerald; each bin adds its theme colour, and both the inactive
    // and active looks of every tone are checked.
    std::vector<std::pair<std::string, app::Colour>> tones{{"All", {1, 1, 1, 1}}, {"Best Takes", app::OrvaneTheme::accentEmerald}};
    for (ShotBin bin : {ShotBin::interviews, ShotBin::closeUp, ShotBin::wide, ShotBin::drone, ShotBin::goldenHour,
                        ShotBin::bRoll, ShotBin::garbage})
        tones.emplace_back(std::string(rawValue(bin)), app::OrvaneTheme::color(bin));
    for (const auto& [name, tone] : tones)
        for (const bool active : {false, true}) {
            const cull::ChipLook look = cull::chipLook(qColor(tone), active);
            // The text colour is blended over the fill first, so any alpha in it counts before the
            // ratio is taken.
            EXPECT_GE(contrastRatio(over(look.text, look.fill), look.fill), 4.5) << name << (active ? " active" : "");
        }
}

TEST(CullView, DataTextStaysText) {
    // Markup-like names and transcripts must stay literal: the grid's display role returns the raw
    // name, every inspector label holding such text is plain text, and one label shows the clip
    // name as is.
    VideoClip clip = catalogClip("<b>x</b> & y");
    clip.audio.transcript = "<i>line</i>";
    Cull cull({clip});
    EXPECT_EQ(cull.view().gridModel()->data(cull.view().gridModel()->index(0, 0), Qt::DisplayRole).toString(), "<b>x</b> & y");
    bool found = false;
    for (const QLabel* label : cull.view().inspector()->findChildren<QLabel*>()) {
        if (!label->text().contains("<b>") && !label->text().contains("<i>")) continue;
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
        found = found || label->text() == "<b>x</b> & y";
    }
    EXPECT_TRUE(found);
}

}  // namespace
}  // namespace orvane::ui
