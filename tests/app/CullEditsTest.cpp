/*
 * Tests of the view model's clip filtering, selection and cull edits, each run against a Desk
 * fixture that opens a catalog shoot or sets one directly. The filter and selection tests load the
 * four-clip shoot from filterShoot and compare filtered file names in shoot order. Editing
 * connects an UndoManager with event grouping off, so each edit is its own step. The edit tests
 * then check step names, clamping, refusal while busy, the 40-step limit, and that one undo
 * restores both the model's session and the catalog's stored copy.
 */
#include "DeskFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace orvane::app {
namespace {
using testing::catalogClip;
using testing::catalogShoot;
using testing::Desk;

// Builds a catalog clip with a cull decision, unmarked unless given, so table rows can set bin and
// decision together.
VideoClip clipWith(const std::string& name, ShotBin bin, CullDecision decision = CullDecision::unmarked) {
    VideoClip c = catalogClip(name, bin);
    c.decision = decision;
    return c;
}

// Keeps order and duplicates, so the expected lists check both the order of clips and any repeats.
std::vector<std::string> names(const std::vector<VideoClip>& clips) {
    std::vector<std::string> out;
    for (const auto& c : clips) out.push_back(c.fileName);
    return out;
}

// Four clips: an interview best take, an interview with a fatal flag, a wide shot and a WIDE file.
ShootSession filterShoot() {
    // The transcript and crew remark give the search rows text to hit: "CAFÉ" and "WAS LOVELY"
    // both find this clip.
    VideoClip hero = clipWith("Hero.mov", ShotBin::interviews, CullDecision::bestTake);
    hero.audio.transcript = "we walk into the café";
    hero.audio.crewComments.push_back({.text = "that was lovely"});
    VideoClip soft = clipWith("Soft.mov", ShotBin::interviews);
    // Soft.mov sits in the interviews bin, yet the "garbage hidden" row drops it, so hiding
    // garbage also hides clips by these flags, not only the garbage bin.
    soft.flags = {QualityFlag::outOfFocus, QualityFlag::clippedAudio};
    soft.takeRank = 2;
    VideoClip wide = clipWith("Field.mov", ShotBin::wide);
    // An empty transcript beside a crew remark: the "empty transcript keeps its spaces" row
    // expects "wide  slate", with two spaces, to still find this clip.
    wide.audio.transcript = "";
    wide.audio.crewComments.push_back({.text = "slate it"});
    // An upper-case file name in another bin, so "wide" matching it shows the search ignores case
    // in file names.
    VideoClip upper = clipWith("WIDEANGLE.mov", ShotBin::bRoll);
    return catalogShoot("Filters", {hero, soft, wide, upper});
}

// Rows show that search trims only outer whitespace ("  wide " matches, "walkinto" does not),
// ignores case, and keeps accents ("cafe" finds nothing, "CAFÉ" finds Hero.mov).
TEST(ClipSelection, FiltersAsTable) {
    struct Case {
        const char* name;
        std::optional<ShotBin> bin;
        bool best, hideGarbage;
        std::string text;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"nothing filtered", {}, false, false, "", {"Hero.mov", "Soft.mov", "Field.mov", "WIDEANGLE.mov"}},
        {"blank text", {}, false, false, " \n\t ", {"Hero.mov", "Soft.mov", "Field.mov", "WIDEANGLE.mov"}},
        {"wide in any case", {}, false, false, "  wide ", {"Field.mov", "WIDEANGLE.mov"}},
        {"a flag's text", {}, false, false, "Clipped Audio", {"Soft.mov"}},
        {"a crew remark", {}, false, false, "WAS LOVELY", {"Hero.mov"}},
        {"accents count", {}, false, false, "cafe", {}},
        {"accented", {}, false, false, "CAFÉ", {"Hero.mov"}},
        {"across two pieces", {}, false, false, "field.mov camera", {"Field.mov"}},
        {"empty transcript keeps its spaces", {}, false, false, "wide  slate", {"Field.mov"}},
        {"inner spaces as typed", {}, false, false, "walkinto", {}},
        {"bin, best and garbage combined", ShotBin::interviews, true, true, "", {"Hero.mov"}},
        {"garbage hidden", {}, false, true, "", {"Hero.mov", "Field.mov", "WIDEANGLE.mov"}},
    };
    Desk d;
    auto& m = d.open(filterShoot());
    // Every row sets all four filters, so a row never inherits a filter from the row before it.
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        m.setActiveBinFilter(k.bin);
        m.setShowBestTakesOnly(k.best);
        m.setHideGarbage(k.hideGarbage);
        m.setCullSearchText(k.text);
        EXPECT_EQ(names(m.filteredClips()), k.expected);
    }
}

TEST(ClipSelection, SelectedClipGroupAndGroupClips) {
    Desk d;
    // A model with no shoot has no filtered clips and no selected clip or take group.
    auto& m = d.make();
    EXPECT_TRUE(m.filteredClips().empty());
    EXPECT_FALSE(m.selectedClip() || m.selectedTakeGroup());

    ShootSession shoot = filterShoot();
    const auto& c = shoot.clips;
    // The first group holds Field, an id from no clip, then Hero twice. The last check expects the
    // unknown id skipped and the duplicate kept.
    shoot.takeGroups = {{.id = Uuid::random(), .clipIDs = {c[2].id, Uuid::random(), c[0].id, c[0].id}},
                        {.id = Uuid::random(), .clipIDs = {c[1].id}}};
    d.open(shoot);
    m.setHideGarbage(true);
    EXPECT_EQ(m.selectedClip()->fileName, "Hero.mov") << "no id: the first filtered clip";
    m.setSelectedClipID(c[1].id);
    EXPECT_EQ(m.selectedClip()->fileName, "Soft.mov") << "a hidden clip is still the selection";
    // An unknown clip id selects nothing, with no fallback. An unknown take-group id, next, falls
    // back to the first group instead.
    m.setSelectedClipID(Uuid::random());
    EXPECT_FALSE(m.selectedClip());
    m.setSelectedTakeGroupID(Uuid::random());
    EXPECT_EQ(m.selectedTakeGroup()->id, shoot.takeGroups[0].id);
    m.setSelectedTakeGroupID(shoot.takeGroups[1].id);
    EXPECT_EQ(m.selectedTakeGroup()->id, shoot.takeGroups[1].id);
    EXPECT_EQ(names(m.clips(shoot.takeGroups[0])), (std::vector<std::string>{"Field.mov", "Hero.mov", "Hero.mov"}));
}

TEST(ClipSelection, SelectNextClipAsTable) {
    struct Case {
        const char* name;
        std::optional<int> selected;  // index into the shoot, or none
        int step;
        bool hideGarbage;
        std::optional<int> expected;
    };
    // Indices are shoot order: 0 Hero, 1 Soft, 2 Field, 3 WIDEANGLE. Steps stop at either end of
    // the filtered list. With garbage hidden Soft is gone, so a step of 1 from 0 lands on 2. A
    // selection that is not shown goes to the first shown clip, whatever the step.
    const std::vector<Case> cases = {
        {"forward", 0, 1, false, 1},
        {"last stays last", 3, 1, false, 3},
        {"first stays first", 0, -1, false, 0},
        {"nothing selected goes to the first", {}, -1, false, 0},
        {"hidden selection goes to the first shown", 1, 1, true, 0},
        {"skips hidden clips", 0, 1, true, 2},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        Desk d;
        const ShootSession shoot = filterShoot();
        auto& m = d.open(shoot);
        m.setHideGarbage(k.hideGarbage);
        m.setSelectedClipID(k.selected ? std::optional<Uuid>(shoot.clips[*k.selected].id) : std::nullopt);
        m.selectNextClip(k.step);
        EXPECT_EQ(m.selectedClipID(), shoot.clips[*k.expected].id);
    }
    // Stepping with no clips leaves the selection empty.
    Desk empty;
    auto& m = empty.make();
    m.selectNextClip(1);
    EXPECT_EQ(m.selectedClipID(), std::nullopt);
}

// Wraps a model with its own undo manager and keeps the shoot as first loaded, so undo results can
// be compared with it.
struct Editing {
    Desk d;
    std::shared_ptr<UndoManager> undo = std::make_shared<UndoManager>();
    ShootSession shoot;
    OrvaneViewModel* m = nullptr;
    explicit Editing(ShootSession s, bool stored = true) : shoot(std::move(s)) {
        // With grouping by event off, an edit registers a step only inside explicit begin/end
        // grouping calls, or on its own as the tests below expect.
        undo->setGroupsByEvent(false);
        if (stored) {
            m = &d.open(shoot);
        } else {  // a shoot the catalog cannot hold (a duration that is not a number)
            // setSession puts the shoot in the model without the catalog holding it, which the
            // NaN-duration trim row needs.
            m = &d.make();
            m->setSession(shoot);
        }
        m->setEditUndoManager(undo);
    }
    const VideoClip& clip(std::size_t i) const { return m->session().clips[i]; }
};

TEST(CullEdits, DecisionAndBinRulesAsTables) {
    struct Case {
        ShotBin bin;
        CullDecision decision;
        bool byBin;  // false: setDecision(to), true: setBin(toBin)
        CullDecision to;
        ShotBin toBin;
        ShotBin expectedBin;
        CullDecision expectedDecision;
    };
    using D = CullDecision;
    using B = ShotBin;
    // The rows' rule: rejecting moves a clip to garbage. Leaving reject from garbage moves it to
    // bRoll. Moving into garbage rejects it, and moving a rejected clip out keeps it. Other moves
    // leave the decision as it was.
    const std::vector<Case> cases = {
        {B::wide, D::keep, false, D::reject, {}, B::garbage, D::reject},
        {B::garbage, D::reject, false, D::keep, {}, B::bRoll, D::keep},
        {B::garbage, D::reject, false, D::bestTake, {}, B::bRoll, D::bestTake},
        {B::garbage, D::reject, false, D::unmarked, {}, B::bRoll, D::unmarked},
        {B::garbage, D::unmarked, false, D::reject, {}, B::garbage, D::reject},
        {B::wide, D::keep, true, {}, B::garbage, B::garbage, D::reject},
        {B::wide, D::reject, true, {}, B::drone, B::drone, D::keep},
        {B::wide, D::keep, true, {}, B::closeUp, B::closeUp, D::keep},
        {B::wide, D::unmarked, true, {}, B::closeUp, B::closeUp, D::unmarked},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& k = cases[i];
        SCOPED_TRACE(i);
        Editing e(catalogShoot("Rules", {clipWith("A.mov", k.bin, k.decision)}));
        const Uuid id = e.clip(0).id;
        k.byBin ? e.m->setBin(k.toBin, id) : e.m->setDecision(k.to, id);
        EXPECT_EQ(e.clip(0).bin, k.expectedBin);
        EXPECT_EQ(e.clip(0).decision, k.expectedDecision);
        // ASSERT, so the undo below only runs when the edit registered its step.
        ASSERT_EQ(e.undo->undoActionName(), k.byBin ? "Bin" : "Decision");
        e.undo->undo();
        EXPECT_EQ(e.m->session(), e.shoot) << "one undo restores both fields";
        EXPECT_EQ(e.d.stored(e.shoot.id), e.shoot) << "and the undo was saved";
    }
}

TEST(CullEdits, TrimClampsAsTable) {
    struct Case {
        double duration, in, out, expectedIn, expectedOut;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Worked rows: duration 5 with in 10, out 3 gives 4.8..5.0, keeping at least 0.2 inside the
    // duration. In -1, out 0.1 gives 0..0.2. A zero or NaN duration still gives 0..0.2.
    const std::vector<Case> cases = {
        {5, 10, 3, 4.8, 5.0}, {5, -1, 0.1, 0, 0.2}, {0, 3, 4, 0, 0.2}, {nan, 1, 2, 0, 0.2}, {5, 1, 4, 1, 4},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.duration);
        VideoClip c = catalogClip("T.mov");
        c.duration = k.duration;
        // Only a finite duration can be stored in the catalog, so NaN goes through setSession.
        Editing e(catalogShoot("Trim", {c}), std::isfinite(k.duration));
        e.m->updateCleanTrim(e.clip(0).id, k.in, k.out);
        EXPECT_NEAR(e.clip(0).cleanIn, k.expectedIn, 1e-9);
        EXPECT_NEAR(e.clip(0).cleanOut, k.expectedOut, 1e-9);
        EXPECT_EQ(e.undo->undoActionName(), "Trim");
    }
}

TEST(CullEdits, RatingsClampAndUnchangedValuesRegisterNothing) {
    Editing e(catalogShoot("Stars", {clipWith("A.mov", ShotBin::wide, CullDecision::keep)}));
    const Uuid id = e.clip(0).id;
    e.m->setRating(-3, id);
    EXPECT_EQ(e.clip(0).starRating, 0);
    EXPECT_EQ(e.undo->undoCount(), 0u) << "0 stars already: nothing changed";
    e.m->setRating(9, id);
    EXPECT_EQ(e.clip(0).starRating, 5);
    // Each call from here leaves its value as it is, or names a clip the shoot lacks, so only the
    // 9-star clamp counts as a step.
    e.m->setRating(5, id);
    e.m->setDecision(CullDecision::keep, id);
    e.m->setBin(ShotBin::wide, id);
    e.m->updateCleanTrim(id, 1, 9);
    e.m->setDecision(CullDecision::reject, Uuid::random());
    EXPECT_EQ(e.undo->undoCount(), 1u);
    EXPECT_EQ(e.undo->undoActionName(), "Rating");
}

TEST(CullEdits, BusyRefusesEditsAndUndoLeavesNoRedo) {
    Editing e(catalogShoot("Busy", {clipWith("A.mov", ShotBin::wide)}));
    const Uuid id = e.clip(0).id;
    e.m->setDecision(CullDecision::keep, id);
    // A background operation refuses edits. Promote to track one is refused too, so the decision
    // stays keep.
    e.m->setBackgroundOperation(std::string("Working"));
    e.m->setDecision(CullDecision::reject, id);
    e.m->promoteToTrackOne(id);
    EXPECT_EQ(e.clip(0).decision, CullDecision::keep);
    e.undo->undo();
    EXPECT_EQ(e.clip(0).decision, CullDecision::keep) << "an undo while busy changes nothing";
    // The busy undo used up the step without applying it and left nothing to redo.
    EXPECT_FALSE(e.undo->canUndo() || e.undo->canRedo()) << "and its step is used up";
    e.m->setBackgroundOperation(std::nullopt);
    // A running pipeline refuses edits in the same way.
    e.m->setIsRunningPipeline(true);
    e.m->setBin(ShotBin::drone, id);
    EXPECT_EQ(e.clip(0).bin, ShotBin::wide);
}

TEST(CullEdits, AnotherShootMakesOldStepsInert) {
    Editing e(catalogShoot("First", {clipWith("A.mov", ShotBin::wide)}));
    e.m->setDecision(CullDecision::keep, e.clip(0).id);
    const ShootSession other = catalogShoot("Second", {clipWith("B.mov", ShotBin::drone)});
    // After a different shoot is loaded, the old step must not touch the new one.
    e.m->setSession(other);
    e.undo->undo();
    EXPECT_EQ(e.m->session(), other);

    // A write of an equal shoot is no other shoot: the step still applies.
    Editing f(catalogShoot("Same", {clipWith("A.mov", ShotBin::wide)}));
    f.m->setDecision(CullDecision::keep, f.clip(0).id);
    f.m->setSession(ShootSession(f.m->session()));
    f.undo->undo();
    EXPECT_EQ(f.m->session(), f.shoot);
}

TEST(CullEdits, FortyOneEditsLeaveForty) {
    Editing e(catalogShoot("Many", {clipWith("A.mov", ShotBin::wide)}));
    const Uuid id = e.clip(0).id;
    // 41 trims but only the 40 newest steps are kept, so undoing everything stops at the first
    // edit's 0.1.
    for (int i = 1; i <= 41; ++i) e.m->updateCleanTrim(id, 0.1 * i, 9.5);
    EXPECT_EQ(e.undo->undoCount(), 40u);
    while (e.undo->canUndo()) e.undo->undo();
    EXPECT_NEAR(e.clip(0).cleanIn, 0.1, 1e-9) << "the first edit can no longer be undone";
}

TEST(CullEdits, AFailingQueuedSaveShowsItsSentenceAndKeepsTheEdit) {
    Desk d;
    auto& m = d.make();
    const ShootSession mine = catalogShoot("Mine", {clipWith("A.mov", ShotBin::wide)});
    ShootSession thief = catalogShoot("Other", {mine.clips[0]});
    d.catalog.save(thief);  // the clip's id now belongs to another stored shoot
    m.setSession(mine);
    // The catalog save is queued, not done at once, so the test pumps until the refusal sets an
    // error.
    m.setDecision(CullDecision::reject, mine.clips[0].id);
    ASSERT_TRUE(d.pumpUntil([&] { return m.errorMessage().has_value(); }));
    EXPECT_FALSE(m.errorMessage()->empty());
    // The failed save leaves the in-memory edit in place.
    EXPECT_EQ(m.session().clips[0].decision, CullDecision::reject);
}

// The four checks of the workflow suite's undo group, with explicit steps and grouping off.
TEST(CullEdits, WorkflowUndoChecks) {
    ShootSession shoot = catalogShoot("Undo", {clipWith("A.mov", ShotBin::wide), clipWith("B.mov", ShotBin::wide),
                                               clipWith("C.mov", ShotBin::wide)});
    // The full 0..1 range of a one-second clip, so both trims below narrow it.
    shoot.clips[0].duration = 1;
    shoot.clips[0].cleanIn = 0;
    shoot.clips[0].cleanOut = 1;
    Editing e(shoot);
    UndoManager& undo = *e.undo;
    const Uuid a = shoot.clips[0].id;

    undo.beginUndoGrouping();
    e.m->setDecision(CullDecision::reject, a);
    undo.endUndoGrouping();
    undo.undo();
    EXPECT_EQ(e.m->session(), shoot);
    EXPECT_EQ(e.d.stored(shoot.id), shoot) << "the undo reached the catalog";

    undo.beginUndoGrouping();
    // trimEditingChanged(true) and (false) bracket a drag: both updates become one step, and redo
    // brings back the last values, 0.05..0.95.
    e.m->trimEditingChanged(true);
    e.m->updateCleanTrim(a, 0.1, 0.85);
    e.m->updateCleanTrim(a, 0.05, 0.95);
    e.m->trimEditingChanged(false);
    undo.endUndoGrouping();
    undo.undo();
    EXPECT_EQ(e.m->session(), shoot) << "a whole drag is one step";
    undo.redo();
    EXPECT_EQ(e.m->session().clips[0].cleanIn, 0.05);

    ShootSession paired = shoot;
    // Clip A is the hero, so promoting B changes the group and the undo must restore all of it.
    paired.takeGroups = {{.id = Uuid::random(), .label = "Pair", .canonicalLine = "Line",
                          .clipIDs = {shoot.clips[0].id, shoot.clips[1].id}, .heroClipID = shoot.clips[0].id,
                          .averageDuration = 1.0}};
    e.m->setSession(paired);
    undo.beginUndoGrouping();
    e.m->promoteToTrackOne(shoot.clips[1].id);
    undo.endUndoGrouping();
    EXPECT_EQ(e.m->session().takeGroups.front().heroClipID, shoot.clips[1].id);
    undo.undo();
    EXPECT_EQ(e.m->session(), paired) << "the whole group comes back";

    undo.beginUndoGrouping();
    e.m->setBin(ShotBin::drone, a);
    undo.endUndoGrouping();
    undo.undo();
    EXPECT_EQ(e.m->session(), paired);
}

TEST(CullEdits, ADragLeftOpenIsSavedBeforeAnotherEditOrShoot) {
    Editing e(catalogShoot("Drag", {clipWith("A.mov", ShotBin::wide), clipWith("B.mov", ShotBin::wide)}));
    const Uuid a = e.clip(0).id;
    e.m->trimEditingChanged(true);
    e.m->updateCleanTrim(a, 2, 8);
    // A drag left open is closed into its own step before the next edit's step, so two steps
    // result, and the trim is already saved.
    e.m->setDecision(CullDecision::keep, e.clip(1).id);  // the drag's end never came
    EXPECT_EQ(e.undo->undoCount(), 2u);
    EXPECT_EQ(e.undo->undoActionName(), "Decision");
    e.undo->undo();
    EXPECT_EQ(e.undo->undoActionName(), "Trim");
    EXPECT_EQ(e.d.stored(e.shoot.id)->clips[0].cleanIn, 2) << "the drag was saved as its own step";

    e.m->trimEditingChanged(true);
    e.m->updateCleanTrim(a, 3, 7);
    // Loading another shoot saves the open drag to the catalog before the switch.
    e.m->setSession(catalogShoot("Ingested", {}));
    EXPECT_EQ(e.d.stored(e.shoot.id)->clips[0].cleanIn, 3) << "a replacing shoot does not lose the range";
}

}  // namespace
}  // namespace orvane::app
