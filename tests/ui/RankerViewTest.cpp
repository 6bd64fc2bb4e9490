/*
 * Tests for the take ranker workspace, run through a shell fixture whose fake player records each
 * load, seek and call. groupedShoot builds a shoot with two take groups, and Ranker shows it on
 * the takeRanker tab. The tests change the model or click widgets, then call settleDeletes before
 * they read the view again. They check which take is loaded and whether it plays, that promoting a
 * take does not reload it, the lane and button counts, the empty state, that data text is shown
 * literally, the legibility of filled buttons, the height of the transcript box and how the lane
 * hint elides.
 */
#include "Legibility.h"
#include "WorkspaceFixture.h"

#include "catalog/CatalogFixtures.h"
#include "ui/ChildWidgets.h"
#include "ui/ElidedLabel.h"
#include "ui/workspaces/RankerView.h"
#include "ui/workspaces/TakeCards.h"
#include "ui/workspaces/TakeGroupList.h"

#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <algorithm>

namespace orvane::ui {
namespace {
using app::WorkspaceTab;
using orvane::testing::catalogClip;
using orvane::testing::catalogShoot;
using testing::settleDeletes;
using testing::Shell;

// Two groups of takes; in each the first take is the hero on track 1.
ShootSession groupedShoot(const std::vector<std::string>& firstGroupNames) {
    // clips collects the takes of both groups in order, so with the default names shoot.clips[2]
    // is the third take of the first group.
    std::vector<VideoClip> clips;
    std::vector<TakeGroup> groups;
    int g = 0;
    for (const auto& names : {firstGroupNames, std::vector<std::string>{"L2-1.mov", "L2-2.mov"}}) {
        TakeGroup group;
        group.id = Uuid::random();
        group.label = "Line 0" + std::to_string(++g);
        group.canonicalLine = "We should go before the storm.";
        // Take i gets number, rank and track i + 1, clean in 1.0 + i and score 90 − 5i; for
        // example, the third take is on track 3, starts clean at 3.0 and scores 80.
        for (std::size_t i = 0; i < names.size(); ++i) {
            VideoClip clip = catalogClip(names[i]);
            clip.takeGroupID = group.id;
            clip.takeNumber = static_cast<std::int64_t>(i + 1);
            clip.takeRank = static_cast<std::int64_t>(i + 1);
            clip.assignedTrack = static_cast<std::int64_t>(i + 1);
            clip.cleanIn = 1.0 + static_cast<double>(i);
            clip.takeScore = TakeScoreBreakdown{};
            clip.takeScore->totalScore = 90.0 - 5.0 * static_cast<double>(i);
            group.clipIDs.push_back(clip.id);
            clips.push_back(clip);
        }
        // The first name becomes the hero, so firstGroupNames must not be empty.
        group.heroClipID = group.clipIDs.front();
        groups.push_back(group);
    }
    ShootSession shoot = catalogShoot("Day 2", clips);
    shoot.takeGroups = groups;
    return shoot;
}

// Fixture that builds the grouped shoot from the given first-group names and opens the ranker tab
// on it.
struct Ranker : testing::Workspace<RankerView> {
    explicit Ranker(std::vector<std::string> names = {"L1-1.mov", "L1-2.mov", "L1-3.mov"}) {
        shoot = groupedShoot(names);
        show(WorkspaceTab::takeRanker);
    }
};

TEST(RankerView, HooksAuditionTheHeroPausedAndPromotionReloadsNothing) {
    Ranker ranker;
    app::OrvaneViewModel& model = ranker.shell.model();
    auto& player = ranker.player();
    // Appear: the first group is chosen and its hero loaded paused at its clean in.
    EXPECT_EQ(model.selectedTakeGroupID(), ranker.shoot.takeGroups[0].id);
    // Opening the tab must already have loaded a take, or the back() reads below have nothing to
    // read.
    ASSERT_FALSE(player.loads.empty());
    EXPECT_EQ(player.loads.back().movie, "/media/A001/L1-1.mov");
    EXPECT_EQ(player.loads.back().start, 1.0);
    EXPECT_TRUE(player.loads.back().paused);
    // A paused load means no "play" call may have been recorded.
    EXPECT_TRUE(player.calls.end() == std::find(player.calls.begin(), player.calls.end(), "play"));
    EXPECT_EQ(ranker.view().groupCount()->text(), "2 groups");

    // A row click: the other group's hero.
    QListView* list = ranker.view().groupList();
    // The click lands at the centre of row 1, which is the second group.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(1, 0)).center());
    settleDeletes(ranker.shell);
    EXPECT_EQ(model.selectedTakeGroupID(), ranker.shoot.takeGroups[1].id);
    EXPECT_EQ(player.loads.back().movie, "/media/A001/L2-1.mov");

    // A lane click auditions that take; then promote it: nothing reloads.
    model.setSelectedTakeGroupID(ranker.shoot.takeGroups[0].id);
    settleDeletes(ranker.shell);
    // The lanes are read only after settling, because changing the group replaces them.
    auto lanes = ranker.view().lanes()->lanes();
    ASSERT_EQ(lanes.size(), 3u);
    // lanes[2] is the third take, whose clean in of 3.0 from groupedShoot is the start checked
    // below.
    QTest::mouseClick(lanes[2], Qt::LeftButton);
    settleDeletes(ranker.shell);
    const Uuid third = ranker.shoot.clips[2].id;
    EXPECT_EQ(ranker.view().auditionClipID(), third);
    EXPECT_EQ(player.loads.back().start, 3.0);
    // The load count from before the promotion, compared after it to show that promoting loaded
    // nothing.
    const std::size_t loads = player.loads.size();
    ASSERT_NE(ranker.view().promoteButton(), nullptr);
    QTest::mouseClick(ranker.view().promoteButton(), Qt::LeftButton);
    settleDeletes(ranker.shell);
    EXPECT_EQ(player.loads.size(), loads);
    EXPECT_EQ(ranker.view().auditionClipID(), third);
    // After the promotion the promote button is gone, a placed mark appears and the promoted take
    // is first among the lanes.
    EXPECT_EQ(ranker.view().promoteButton(), nullptr);
    ASSERT_NE(ranker.view().placedMark(), nullptr);
    EXPECT_EQ(ranker.view().lanes()->lanes().front()->take().id, third);
    EXPECT_EQ(ranker.shell.window->undoManager()->undoActionName(), "Best Take");

    // Play Clean Take seeks the loaded take and plays even when the seek was overtaken.
    QTest::mouseClick(ranker.view().playButton(), Qt::LeftButton);
    ASSERT_FALSE(player.seeks.empty());
    EXPECT_EQ(player.seeks.back().seconds, 3.0);
    // Finishing the last seek as interrupted must still leave the player unpaused.
    player.complete(player.seeks.size() - 1, player::SeekOutcome::interrupted);
    EXPECT_FALSE(player.paused);

    // Back from another workspace: a new player with the hero loaded again.
    model.setActiveTab(WorkspaceTab::cull);
    settleDeletes(ranker.shell);
    model.setActiveTab(WorkspaceTab::takeRanker);
    settleDeletes(ranker.shell);
    EXPECT_EQ(ranker.player().loads.size(), 1u);
    // The hero is now L1-3 because it was promoted above.
    EXPECT_EQ(ranker.player().loads.back().movie, "/media/A001/L1-3.mov");
}

// Six takes give six lanes, and five of them have a makeV1 button.
TEST(RankerView, SixTakesAndTheCompareButton) {
    Ranker ranker({"T1.mov", "T2.mov", "T3.mov", "T4.mov", "T5.mov", "T6.mov"});
    EXPECT_EQ(ranker.view().lanes()->header()->text(),
              "AUTOMATIC NLE TRACK STACKING (TRACK 1 = HERO · V2–V6 = ALTERNATES)");
    EXPECT_EQ(ranker.view().lanes()->lanes().size(), 6u);
    EXPECT_EQ(ranker.view().lanes()->findChildren<QPushButton*>("makeV1").size(), 5);
    // The desk page is set to coverage first, so the change to compare can be seen.
    ranker.shell.model().setDeskPage(app::DeskPage::coverage);
    QTest::mouseClick(ranker.view().findChild<QPushButton*>("compareWords"), Qt::LeftButton);
    settleDeletes(ranker.shell);
    EXPECT_EQ(ranker.shell.model().deskPage(), app::DeskPage::compare);
    EXPECT_EQ(ranker.shell.model().activeTab(), WorkspaceTab::production);
}

// The shell opens with no session, so the ranker shows its empty state.
TEST(RankerView, EmptyStateAndFirstGroupsArriving) {
    Shell shell;
    shell.open();
    shell.model().setActiveTab(WorkspaceTab::takeRanker);
    settleDeletes(shell);
    auto* view = dynamic_cast<RankerView*>(shell.root().workspaceScreen());
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->emptyState()->isVisible());
    QTest::mouseClick(view->emptyState()->findChild<QPushButton*>("runDemo"), Qt::LeftButton);
    EXPECT_EQ(shell.calls.back(), "loadInteractiveDemoShoot");
    // The demo button only asks the shell to load the demo shoot; the player loads nothing.
    EXPECT_TRUE(shell.players.back()->loads.empty());

    const ShootSession shoot = groupedShoot({"A.mov", "B.mov"});
    // Groups arriving in a new session select the first group and load its hero without a click.
    shell.model().setSession(shoot);
    settleDeletes(shell);
    EXPECT_FALSE(view->emptyState()->isVisible());
    EXPECT_EQ(shell.model().selectedTakeGroupID(), shoot.takeGroups[0].id);
    EXPECT_EQ(shell.players.back()->loads.back().movie, "/media/A001/A.mov");
}

// The file name and the transcript words contain markup, and the tests check that it is shown as
// literal characters.
TEST(RankerView, DataTextStaysTextAndTranscriptRunsAreMarked) {
    Ranker ranker({"<b>x</b> & y", "B.mov"});
    ShootSession shoot = ranker.shell.model().session();
    auto& hero = shoot.clips[0];
    hero.audio.words.resize(3);
    hero.audio.words[0].text = "so";
    hero.audio.words[1].text = "<b>um</b>";
    hero.audio.words[1].isFillerOrStumble = true;
    hero.audio.words[2].text = "we";
    ranker.shell.model().setSession(shoot);
    settleDeletes(ranker.shell);
    EXPECT_EQ(ranker.view().lanes()->lanes()[0]->take().fileName, "<b>x</b> & y");
    EXPECT_EQ(ranker.view().lanes()->lanes()[0]->accessibleName(), "Take #1");
    auto* file = ranker.view().findChild<QLabel*>("scoreFileName");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->text(), "<b>x</b> & y");
    EXPECT_EQ(file->textFormat(), Qt::PlainText);

    auto* transcript = ranker.view().findChild<QTextEdit*>("deliveryTranscript");
    ASSERT_NE(transcript, nullptr);
    EXPECT_EQ(transcript->toPlainText(), "so <b>um</b> we");
    // charFormat gives the format of the character before the cursor. In "so <b>um</b> we",
    // position 3 reads the blank at index 2, position 12 reads the closing '>' at index 11, and
    // position 14 reads 'w', so the underline runs from the blank through the marked word.
    QTextCursor cursor(transcript->document());
    cursor.setPosition(1);
    EXPECT_FALSE(cursor.charFormat().fontUnderline());
    cursor.setPosition(3);  // the blank before the marked word
    EXPECT_TRUE(cursor.charFormat().fontUnderline());
    cursor.setPosition(12);
    EXPECT_TRUE(cursor.charFormat().fontUnderline());
    cursor.setPosition(14);
    EXPECT_FALSE(cursor.charFormat().fontUnderline());
}

TEST(RankerView, FilledButtonsReadDarkOnTheirTint) {
    Ranker ranker;
    testing::expectReadableFill(*ranker.view().playButton());
    testing::expectReadableFill(*ranker.view().findChild<QPushButton*>("sendToNLE"));
    // An empty shoot brings up the empty state, whose demo button is checked last.
    ranker.shell.model().setSession(catalogShoot("Empty", {}));
    settleDeletes(ranker.shell);
    testing::expectReadableFill(*ranker.view().emptyState()->findChild<QPushButton*>("runDemo"));
}

// The transcript box is as tall as its lines, whether the score card beside it is taller or not.
TEST(RankerView, TheTranscriptBoxFitsItsLines) {
    Ranker ranker;
    // The box is looked up again after each settle, because setting the session can replace it.
    const auto box = [&] {
        settleDeletes(ranker.shell);
        auto* text = ranker.view().findChild<QTextEdit*>("deliveryTranscript");
        EXPECT_NE(text, nullptr);
        return text;
    };
    ShootSession shoot = ranker.shell.model().session();
    shoot.clips[0].audio.transcript = "We should go before the storm.";
    ranker.shell.model().setSession(shoot);
    QTextEdit* one = box();
    const int line = one->fontMetrics().lineSpacing();
    EXPECT_GE(one->height(), line);
    EXPECT_LE(one->height(), line + 4);
    // The card around the box may be at most 22 pixels taller than the box.
    EXPECT_LE(one->parentWidget()->height(), one->height() + 2 * 10 + 2);

    std::string longer;
    // Forty copies of the sentence force the text to wrap over many lines.
    for (int i = 0; i < 40; ++i) longer += "We should go before the storm. ";
    shoot.clips[0].audio.transcript = longer;
    ranker.shell.model().setSession(shoot);
    QTextEdit* several = box();
    EXPECT_GT(several->height(), 2 * line);
    // Every line shows: the box holds the whole text at its width, without scrolling.
    EXPECT_GE(several->viewport()->height(), static_cast<int>(several->document()->size().height()));
    EXPECT_EQ(several->verticalScrollBar()->maximum(), 0);
}

// The lanes' hint gives way to the title beside it: cut at its end with an ellipsis when the pane
// is too narrow for it, whole when it is wide enough; the title is never cut.
TEST(RankerView, TheLaneHintElidesAtItsEnd) {
    Ranker ranker;
    auto* hint = childOf<ElidedLabel>(*ranker.view().lanes(), "laneHint");
    ASSERT_NE(hint, nullptr);
    QLabel* title = ranker.view().lanes()->header();
    // At 1900 the hint must show whole and at 1180 it must be cut; at 1480 either is allowed, as
    // long as it fits and the title keeps its full size.
    for (const int width : {1900, 1480, 1180}) {
        ranker.shell.window->resize(width, 900);
        settleDeletes(ranker.shell);
        const QString shown = hint->shownText();
        if (width == 1900) {
            EXPECT_EQ(shown, hint->text());
        }
        if (width == 1180) {
            EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
        }
        // The shown text is either the whole hint or a prefix of it followed by an ellipsis.
        EXPECT_TRUE(shown == hint->text() || (shown.endsWith(QChar(0x2026)) && hint->text().startsWith(shown.chopped(1))))
            << shown.toStdString();
        EXPECT_LE(hint->fontMetrics().horizontalAdvance(shown), hint->contentsRect().width());
        EXPECT_GE(title->width(), title->sizeHint().width()) << width;
    }
}

}  // namespace
}  // namespace orvane::ui
