#include "TextFit.h"
#include "WorkspaceFixture.h"

#include "catalog/CatalogFixtures.h"
#include "export/NLEProjectExporter.h"
#include "ui/ChildWidgets.h"
#include "ui/FeedbackOverlays.h"
#include "ui/desk/ProductionDeskView.h"
#include "ui/workspaces/DestinationsPanel.h"
#include "ui/workspaces/NLEExportView.h"
#include "ui/workspaces/OffloadView.h"
#include "ui/workspaces/RankerView.h"
#include "ui/workspaces/TakeCards.h"
#include "ui/QtTheme.h"

#include <QDialog>
#include <QListView>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextEdit>
#include <QToolButton>

#include <gtest/gtest.h>


namespace orvane::ui {
namespace {
using app::WorkspaceTab;
using orvane::testing::catalogClip;
using orvane::testing::catalogShoot;
using testing::cutTexts;
using testing::settleDeletes;
using testing::Shell;

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += "\n  " + line;
    return text;
}

// Three retake lines of a day, as the analysis leaves them: long lines and names, scores, crew remarks
// and transcripts with stumbles.
ShootSession retakeShoot() {
    std::vector<VideoClip> clips;
    std::vector<TakeGroup> groups;
    const char* lines[] = {"I told you the boat leaves at six, not seven, and you still missed it.",
                           "Don't you dare open that door until I say so.", "We were never supposed to meet here."};
    for (int g = 0; g < 3; ++g) {
        TakeGroup group;
        group.id = Uuid::random();
        group.label = "Line 0" + std::to_string(g + 1);
        group.canonicalLine = lines[g];
        group.hasCrewPraise = g == 0;
        for (int t = 0; t < (g == 0 ? 6 : 3); ++t) {
            VideoClip clip = catalogClip("C00" + std::to_string(10 + g * 6 + t) + "_TAKE" + std::to_string(t + 1) +
                                         "_KITCHEN_WIDE_SAFETY.MOV");
            clip.takeGroupID = group.id;
            clip.takeNumber = t + 1;
            clip.takeRank = t + 1;
            clip.assignedTrack = t + 1;
            TakeScoreBreakdown score;
            score.vocalConfidence = 92 - t * 6;
            score.deliveryFluency = 88 - t * 9;
            score.lineCompleteness = 100 - t * 4;
            score.eyeLineStability = 81 - t * 3;
            score.facialEnergy = 74 + t;
            score.technicalQuality = 90 - t * 2;
            score.crewReactionBonus = t == 0 ? 6 : 0;
            score.totalScore = 91.4 - t * 7.3;
            score.rationale = t == 0 ? "Confident delivery · no stumbles · crew praise at the cut" : "";
            clip.takeScore = score;
            clip.audio.stumbleCount = t + 1;
            clip.audio.longPauseCount = t;
            clip.audio.speakingRateWPM = 148.6 - t * 4;
            clip.audio.transcript = lines[g];
            if (t == 0)
                clip.audio.crewComments = {CrewComment{.id = Uuid::random(), .timestamp = 7.04, .text = "That's the one.",
                                                       .sentiment = CrewReactionSentiment::positive, .scoreDelta = 6}};
            group.clipIDs.push_back(clip.id);
            clips.push_back(clip);
        }
        group.heroClipID = group.clipIDs.front();
        groups.push_back(group);
    }
    ShootSession shoot = catalogShoot("Day 5 Kitchen", clips);
    shoot.takeGroups = groups;
    return shoot;
}

// The window made as small as it allows.
void smallest(Shell& shell) {
    shell.window->resize(1, 1);
    settleDeletes(shell);
    // Rows are laid out again a moment after a resize.
    QTest::qWait(150);
    settleDeletes(shell);
}

// At the window's least size the ranker shows every text whole or ending in an ellipsis, its
// retake cards apart from each other, and its detail pane (send button, scores) whole across.
TEST(TextFit, TheRankerAtTheSmallestWindow) {
    Shell shell;
    shell.open();
    // Shown wide first, where each line takes one line less than it will at the least size.
    shell.window->resize(1900, 1000);
    shell.model().setSession(retakeShoot());
    shell.model().setActiveTab(WorkspaceTab::takeRanker);
    settleDeletes(shell);
    smallest(shell);
    MainWindow& window = *shell.window;
    ASSERT_LE(window.width(), 1200);
    auto* ranker = dynamic_cast<RankerView*>(shell.root().workspaceScreen());
    ASSERT_NE(ranker, nullptr);

    EXPECT_TRUE(cutTexts(*ranker).empty()) << joined(cutTexts(*ranker));

    // Each card is as tall as it draws itself at the list's present width, so none runs into the next.
    auto* list = ranker->findChild<QListView*>("retakeList");
    ASSERT_NE(list, nullptr);
    for (int row = 0; row + 1 < list->model()->rowCount(); ++row) {
        const QModelIndex index = list->model()->index(row, 0);
        QStyleOptionViewItem option;
        option.initFrom(list);
        option.widget = list;
        option.rect = list->visualRect(index);
        const QSize needed = list->itemDelegate()->sizeHint(option, index);
        EXPECT_GE(list->visualRect(index).height(), needed.height()) << "row " << row;
        EXPECT_LE(list->visualRect(index).bottom(), list->visualRect(list->model()->index(row + 1, 0)).top()) << "row " << row;
    }

    // The detail's content is no wider than the pane that shows it.
    auto* detail = ranker->findChild<QWidget*>("groupDetail");
    ASSERT_NE(detail, nullptr);
    auto* scroll = qobject_cast<QScrollArea*>(detail->parentWidget()->parentWidget());
    ASSERT_NE(scroll, nullptr);
    EXPECT_LE(detail->width(), scroll->viewport()->width());
    for (const char* name : {"sendToNLE", "scoreTotal", "playCleanTake"}) {
        auto* part = ranker->findChild<QWidget*>(name);
        ASSERT_NE(part, nullptr) << name;
        EXPECT_EQ(testing::clippedReason(*part, part->rect()), "") << name;
    }
}

// What a damaged roll record says when its run is resumed: long, with the advice in its last sentence.
const std::string damagedRollMessage =
    "The offload journal\u2019s roll record \u201C/home/dit/.local/share/Orvane/Interrupted Offloads/"
    "5C2E4A1B-93F0-4D7A-8B6E-2F1A0C9D4E77/card-0/roll.json\u201D is damaged (OffloadJob.Roll: not valid JSON "
    "(unterminated string at byte 212)). The copies it made stay in their roll folders; offload the card again.";

// Every line of a long message shows, at the default and the least window size; a message taller
// than the toast may grow scrolls to its last line.
TEST(TextFit, ALongMessageShowsToItsLastSentence) {
    Shell shell;
    shell.open();
    ToastBanner& toast = *shell.root().banner();
    for (const bool small : {false, true}) {
        SCOPED_TRACE(small ? "smallest window" : "default window");
        if (small) smallest(shell);
        shell.model().setErrorMessage(damagedRollMessage);
        shell.settle();
        QTextEdit* text = toast.textView();
        ASSERT_TRUE(text->isVisible());
        EXPECT_EQ(text->toPlainText().toStdString(), damagedRollMessage);
        EXPECT_EQ(testing::cutReason(*text), "");
        EXPECT_GE(text->height(), text->document()->size().height());
        auto* scroll = toast.findChild<QScrollArea*>("bannerScroll");
        ASSERT_NE(scroll, nullptr);
        EXPECT_EQ(scroll->verticalScrollBar()->maximum(), 0) << "three lines fit without scrolling";
        EXPECT_GE(scroll->viewport()->height(), text->height());
        shell.model().setErrorMessage(std::nullopt);
    }

    // A path component wider than the toast breaks inside itself instead of running past its edge;
    // the text keeps every character.
    const std::string wide = "Could not write /media/dit/" + std::string(160, 'A') + "_FX6_CARD/roll.json.";
    shell.model().setErrorMessage(wide);
    shell.settle();
    EXPECT_EQ(toast.textView()->toPlainText().toStdString(), wide);
    EXPECT_EQ(testing::cutReason(*toast.textView()), "");
    EXPECT_GE(toast.textView()->height(), toast.textView()->document()->size().height());

    // Forty lines: the toast stays within a third of the pane and the last line is reached by scrolling.
    std::string many;
    for (int i = 1; i <= 40; ++i) many += "Line " + std::to_string(i) + " of a very long report.\n";
    many += "The last sentence.";
    shell.model().setErrorMessage(many);
    shell.settle();
    QWidget* pane = toast.parentWidget();
    EXPECT_LE(toast.height(), pane->height() / 3 + 1);
    auto* scroll = toast.findChild<QScrollArea*>("bannerScroll");
    EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);
    EXPECT_GE(toast.textView()->height(), toast.textView()->document()->size().height());
    EXPECT_TRUE(toast.closeButton()->isVisible());
}

// A toast that stays until it is closed leaves every button of the export screen free to press.
TEST(TextFit, AToastHidesNoExportButton) {
    Shell shell;
    shell.open();
    std::vector<VideoClip> clips;
    for (int i = 1; i <= 12; ++i) clips.push_back(catalogClip("A001C0" + std::to_string(10 + i) + ".MOV"));
    shell.model().setSession(catalogShoot("Day 3", clips));
    auto result = std::make_shared<NLEProjectExporter::NLEExportResult>();
    result->writtenURLs = {Url::fileURL("/media/dit/RAID/Day 3/NLE/Day_3.fcpxml")};
    shell.model().setLastExportResult(result);
    shell.model().setActiveTab(WorkspaceTab::nleExport);
    settleDeletes(shell);
    shell.model().setErrorMessage(damagedRollMessage);
    for (const bool small : {false, true}) {
        SCOPED_TRACE(small ? "smallest window" : "default window");
        if (small) smallest(shell);
        shell.settle();
        ToastBanner& toast = *shell.root().banner();
        ASSERT_TRUE(toast.isVisible());
        const QRect covered(toast.mapTo(shell.window.get(), QPoint(0, 0)), toast.size());
        auto* screen = shell.root().workspaceScreen();
        int buttons = 0;
        for (QAbstractButton* button : screen->findChildren<QAbstractButton*>()) {
            if (!button->isVisible()) continue;
            ++buttons;
            const QRect shown = testing::visiblePart(*button, button->rect());
            EXPECT_FALSE(shown.intersects(covered)) << button->text().toStdString();
        }
        EXPECT_GE(buttons, 8);
        // Scrolled to its end, the screen's last buttons are whole above the toast.
        auto* scroll = screen->findChild<QScrollArea*>("nleScroll");
        ASSERT_NE(scroll, nullptr);
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        shell.settle();
        for (const char* name : {"exportSaveButton", "revealButton", "openInEditorButton"}) {
            auto* button = screen->findChild<QAbstractButton*>(name);
            ASSERT_NE(button, nullptr) << name;
            const QRect shown = testing::visiblePart(*button, button->rect());
            EXPECT_EQ(shown.size(), button->size()) << name;
            EXPECT_FALSE(shown.intersects(covered)) << name;
        }
    }
    // The room it takes never makes the smallest window larger, whichever screen is under it.
    ShootSession shoot = retakeShoot();
    shell.model().setSession(shoot);
    shell.model().setSelectedClipID(shoot.clips.front().id);
    for (const WorkspaceTab tab : app::allWorkspaceTabs) {
        SCOPED_TRACE(std::string(app::text(tab)));
        shell.model().setErrorMessage(std::nullopt);
        shell.model().setActiveTab(tab);
        smallest(shell);
        const QSize least = shell.window->size();
        shell.model().setErrorMessage(damagedRollMessage);
        settleDeletes(shell);
        EXPECT_EQ(shell.window->size(), least);
    }
    // Closed, it gives the room back.
    QTest::mouseClick(shell.root().banner()->closeButton(), Qt::LeftButton);
    shell.settle();
    EXPECT_EQ(shell.root().workspaceScreen()->geometry().bottom(), shell.root().workspaceScreen()->parentWidget()->height() - 1);
}

// The gate panel enlarged past its window is held inside it, "Recheck" and "Done" whole; a window
// made smaller takes an open panel with it.
TEST(TextFit, TheGatePanelNeverGrowsPastTheWindow) {
    Shell shell;
    shell.open();
    VideoClip clip = catalogClip("A001C011.MP4");
    clip.measuredFPS = 25;
    clip.videoGateAlerts = std::vector<GateAlert>{{.title = "Black frames", .second = 2.04, .detail = "0.4s"}};
    clip.audioGateAlerts = std::vector<GateAlert>{};
    shell.model().setSession(catalogShoot("Day 3", {clip}));
    shell.model().setActiveTab(WorkspaceTab::offload);
    settleDeletes(shell);
    auto* offload = dynamic_cast<OffloadView*>(shell.root().workspaceScreen());
    ASSERT_NE(offload, nullptr);
    offload->openGateReview();
    shell.settle();
    QDialog* sheet = offload->gateSheet();
    ASSERT_NE(sheet, nullptr);
    MainWindow& window = *shell.window;
    const auto inside = [&](const char* what) {
        SCOPED_TRACE(what);
        shell.settle();
        const QRect area = window.geometry();
        EXPECT_TRUE(area.contains(sheet->frameGeometry())) << sheet->frameGeometry().x() << "," << sheet->frameGeometry().y()
                                                           << " " << sheet->width() << "x" << sheet->height();
        for (const char* name : {"recheckButton", "doneButton"}) {
            auto* button = sheet->findChild<QPushButton*>(name);
            ASSERT_NE(button, nullptr) << name;
            EXPECT_TRUE(button->isVisible()) << name;
            EXPECT_TRUE(area.contains(QRect(button->mapToGlobal(QPoint(0, 0)), button->size()))) << name;
            EXPECT_EQ(testing::cutReason(*button), "") << name;
        }
    };
    inside("as opened");
    sheet->resize(window.width() + 20, window.height() + 40);
    inside("enlarged");
    EXPECT_LE(sheet->width(), window.width());
    sheet->move(window.geometry().topLeft() + QPoint(300, 200));
    inside("moved towards a corner");
    smallest(shell);
    inside("the window at its least size");
    sheet->accept();
}

// Names and links that do not fit end in an ellipsis (the whole text in the tooltip) or wrap,
// never cut mid-character: the analysis stream, the sequence map and the review link.
TEST(TextFit, LongNamesEndInAnEllipsisOrWrap) {
    Shell shell;
    shell.open();
    smallest(shell);
    app::OrvaneViewModel& model = shell.model();

    // The analysis stream during a run.
    std::vector<VideoClip> live;
    for (const char* name : {"C0012_WIDE_ESTABLISHING.MOV", "C0008_BLOWN_EXPOSURE.MOV", "A001C011.MP4"}) {
        VideoClip c = catalogClip(name);
        c.xxHash64 = "9f86d081884c7d65";
        c.flags = {QualityFlag::overexposed, QualityFlag::outOfFocus, QualityFlag::shaky};
        live.push_back(c);
    }
    model.setActiveTab(WorkspaceTab::offload);
    model.setLiveStreamClips(live);
    settleDeletes(shell);
    auto* feed = shell.root().workspaceScreen()->findChild<QWidget*>("analyzedFeed");
    ASSERT_NE(feed, nullptr);
    EXPECT_TRUE(cutTexts(*feed).empty()) << joined(cutTexts(*feed));
    QStringList names;
    for (auto* name : childrenOf<ElidedLabel>(*feed, "feedName")) names << name->shownText();
    ASSERT_EQ(names.size(), 3);
    EXPECT_TRUE(names[0].endsWith(QChar(0x2026))) << names[0].toStdString();
    EXPECT_EQ(names[2], "A001C011.MP4");

    // The sequence map: a line of stacked alternates with long names.
    ShootSession shoot = retakeShoot();
    model.setLiveStreamClips({});
    model.setSession(shoot);
    model.setActiveTab(WorkspaceTab::nleExport);
    settleDeletes(shell);
    auto* map = shell.root().workspaceScreen()->findChild<QWidget*>("timelineBlueprintPanel");
    ASSERT_NE(map, nullptr);
    EXPECT_TRUE(cutTexts(*map).empty()) << joined(cutTexts(*map));
    auto* stacked = childOf<ElidedLabel>(*map, "stackedLine");
    ASSERT_NE(stacked, nullptr);
    EXPECT_TRUE(stacked->shownText().endsWith(QChar(0x2026))) << stacked->shownText().toStdString();
    EXPECT_EQ(stacked->toolTip(), stacked->text());

    // The desk's review link: every character on the pane, the link whole in its text.
    const std::string link = "http://192.168.20.14:8787/review?token=" + std::string(72, 'k');
    model.setDeskPage(app::DeskPage::review);
    model.setActiveTab(WorkspaceTab::production);
    settleDeletes(shell);
    model.setReviewURL(Url::parse(link));
    settleDeletes(shell);
    auto* block = shell.root().workspaceScreen()->findChild<QWidget*>("reviewLinkBlock");
    ASSERT_NE(block, nullptr);
    ASSERT_TRUE(block->isVisible());
    EXPECT_TRUE(cutTexts(*block).empty()) << joined(cutTexts(*block));
    auto* shown = block->findChild<QTextEdit*>("reviewLink");
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->toPlainText().toStdString(), link);
    EXPECT_TRUE(shown->isReadOnly());
    model.setReviewURL(std::nullopt);
}


// A day as a real shoot leaves it: clips in every bin with long names, folders and camera labels,
// transcripts of several sentences, and catalog hits and cards with long paths.
ShootSession longNamedShoot() {
    ShootSession shoot = retakeShoot();
    for (std::size_t i = 0; i < shoot.clips.size(); ++i) {
        VideoClip& clip = shoot.clips[i];
        clip.sourceURL = Url::fileURL("/media/dit/SHUTTLE RAID 2TB/Day 5 Kitchen Night Exteriors/FX6_A004_CARD_2/XDROOT/Clip/" +
                                      clip.fileName);
        clip.bin = EnumCases<ShotBin>::all[i % EnumCases<ShotBin>::all.size()];
        clip.cameraLabel = "Sony FX6 Camera A (Steadicam Operator Unit)";
        // Takes of several lengths: the shortest lanes' bars are a third of the longest.
        clip.cleanOut = 9 - static_cast<double>(i % 6) * 1.4;
        clip.audio.transcript += " And then she turned around, looked at the window, and said nothing at all, so every "
                                 "frame of it stayed with us until the very end of the night.";
    }
    return shoot;
}

std::vector<CatalogClipHit> longNamedHits(const ShootSession& shoot) {
    std::vector<CatalogClipHit> hits;
    for (const VideoClip& clip : shoot.clips) {
        CatalogClipHit hit;
        hit.id = clip.id;
        hit.shootID = shoot.id;
        hit.shootName = "Day 5 Kitchen Night Exteriors (Second Unit, Pickups)";
        hit.fileName = clip.fileName;
        hit.cameraLabel = clip.cameraLabel;
        hit.codec = "Apple ProRes 4444 XQ";
        hit.resolution = "4096x2160";
        hit.startTimecode = "14:22:08:12";
        hit.xxh64 = "9f86d081884c7d65";
        hit.bin = clip.bin;
        hit.primaryPath = clip.sourceURL.path().value_or("");
        hits.push_back(hit);
    }
    return hits;
}

// Labels that end in an ellipsis but do not give their whole text as tooltip.
std::vector<std::string> elidedWithoutTip(QWidget& root) {
    std::vector<std::string> missing;
    for (const ElidedLabel* label : childrenOf<ElidedLabel>(root))
        if (label->isVisible() && label->shownText() != label->text() && label->hoverTip().isEmpty())
            missing.push_back(label->text().toStdString());
    return missing;
}

// At the window's least size, reached by switching there and by making a larger window smaller,
// every workspace and desk page shows its texts whole, ending in an ellipsis with the whole text
// as tooltip, or wrapped: the filter field, the player's time, the trim readout, the bin menu and
// the transcript of Cull as much as the sidebar's badges and the ranker's take names.
TEST(TextFit, EveryWorkspaceAtTheSmallestWindow) {
    Shell shell;
    shell.open();
    app::OrvaneViewModel& model = shell.model();
    const ShootSession shoot = longNamedShoot();
    model.setSession(shoot);
    model.setSelectedClipID(shoot.clips.front().id);
    model.setCatalogHits(longNamedHits(shoot));
    model.setQueuedCardURLs({"/media/dit/FX6_A004_CARD_2 (Second Unit Steadicam)", "/media/dit/DJI_MAVIC3_DRONE_0042"});
    model.setShootName("Day 5 Kitchen Night Exteriors (Second Unit, Pickups)");
    model.setPrimaryDestinationURL(shell.temp / "SHUTTLE RAID 2TB" / "Day 5 Kitchen Night Exteriors (Second Unit, Pickups)");
    model.setBackupDestinationURL(shell.temp / "Backup SSD 4TB" / "Day 5 Kitchen Night Exteriors (Second Unit, Pickups)");
    smallest(shell);
    const QSize least = shell.window->size();
    ASSERT_LE(least.width(), 1200);

    const auto check = [&](const std::string& what) {
        SCOPED_TRACE(what);
        EXPECT_EQ(shell.window->size(), least);
        const auto cut = cutTexts(*shell.window);
        EXPECT_TRUE(cut.empty()) << joined(cut);
        const auto untipped = elidedWithoutTip(*shell.window);
        EXPECT_TRUE(untipped.empty()) << joined(untipped);
    };
    for (const WorkspaceTab tab : app::allWorkspaceTabs) {
        const std::string name(app::text(tab));
        model.setActiveTab(tab);
        settleDeletes(shell);
        check(name + ", switched to");
        shell.window->resize(1900, 1000);
        settleDeletes(shell);
        smallest(shell);
        check(name + ", after a larger window");
    }
    model.setActiveTab(WorkspaceTab::production);
    for (const app::DeskPage page : app::allDeskPages) {
        model.setDeskPage(page);
        settleDeletes(shell);
        check("desk page " + std::string(app::text(page)));
    }

    // A take lane too short for its file name shows the name after its bar, or a part that names
    // it, never a bare ellipsis; its tooltip holds the whole name.
    model.setActiveTab(WorkspaceTab::takeRanker);
    settleDeletes(shell);
    std::vector<const TakeLane*> lanes;
    for (const QWidget* widget : shell.root().workspaceScreen()->findChildren<QWidget*>("takeLane"))
        if (const auto* lane = dynamic_cast<const TakeLane*>(widget)) lanes.push_back(lane);
    ASSERT_GE(lanes.size(), 3u);
    for (const TakeLane* lane : lanes) {
        const QString file = qText(lane->take().fileName);
        const TakeLane::TextPlan plan = lane->textPlan();
        SCOPED_TRACE(file.toStdString() + " shown as \"" + plan.name.toStdString() + "\"");
        EXPECT_TRUE(plan.name == file || (plan.name.endsWith(QChar(0x2026)) && plan.name.startsWith(file.left(5))));
        EXPECT_FALSE(plan.take.startsWith(QChar(0x2026)));
        EXPECT_TRUE(lane->toolTip().contains(file));
        const QRectF room = plan.nameInBar ? lane->barRect() : QRectF(lane->rect());
        EXPECT_LE(plan.nameBox.left() + QFontMetricsF(monospacedFont(11)).horizontalAdvance(plan.name), room.right() + 0.5);
    }
}

// Cull shown for the first time after a run, at the least size, on a garbage clip (whose keep
// button reads longest): the transcript shows every line within the inspector, as it does for the
// clips chosen after it.
TEST(TextFit, CullsFirstViewShowsTheWholeTranscript) {
    Shell shell;
    shell.open();
    smallest(shell);
    ShootSession shoot = longNamedShoot();
    shoot.clips.front().bin = ShotBin::garbage;
    shoot.clips.front().decision = CullDecision::reject;
    shell.model().setActiveTab(WorkspaceTab::offload);
    shell.model().setSession(shoot);
    shell.model().setSelectedClipID(shoot.clips.front().id);
    settleDeletes(shell);
    shell.model().setActiveTab(WorkspaceTab::cull);
    settleDeletes(shell);
    for (const VideoClip& clip : {shoot.clips.front(), shoot.clips[1], shoot.clips.front()}) {
        SCOPED_TRACE(clip.fileName);
        shell.model().setSelectedClipID(clip.id);
        settleDeletes(shell);
        auto* transcript = shell.root().workspaceScreen()->findChild<QWidget*>("inspectorTranscript");
        ASSERT_NE(transcript, nullptr);
        const auto labels = transcript->findChildren<QLabel*>();
        ASSERT_EQ(labels.size(), 2);
        QLabel* text = labels.back();
        EXPECT_EQ(text->text().toStdString(), clip.audio.transcript);
        EXPECT_EQ(testing::cutReason(*text), "");
        EXPECT_GE(text->height(), 2 * text->fontMetrics().lineSpacing());
    }
    // A card whose name ends in an ellipsis gives the whole name as tooltip.
    auto* grid = shell.root().workspaceScreen()->findChild<QListView*>("clipGrid");
    ASSERT_NE(grid, nullptr);
    const QString tip = grid->model()->index(0, 0).data(Qt::ToolTipRole).toString();
    EXPECT_TRUE(tip.startsWith(qText(shoot.clips.front().fileName))) << tip.toStdString();
}

}  // namespace
}  // namespace orvane::ui


