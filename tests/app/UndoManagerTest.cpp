/*
 * Tests of UndoManager's undo and redo stacks, driven by a Counter whose every change registers
 * its own reverse, so running an undo files a redo and running a redo files an undo. Steps are
 * filed either one per registration (grouping by event turned off), through explicit begin/end
 * groups that nest, or per UI event, where a ManualUiDispatcher's runPending ends the event. The
 * tests also cover the forty-level limit and trimming when it is lowered, removal of one target's
 * actions from both stacks, and a handler that registers nothing.
 */
#include "app/UndoManager.h"
#include "platform/concurrency/ManualUiDispatcher.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvane::app {
namespace {

// A value edited the way the controller edits its shoot: every change registers its reverse.
struct Counter {
    // Held by reference, and each registered closure captures this, so a Counter has to outlive
    // every step it registered.
    UndoManager& undo;
    int value = 0;
    void set(int v, const std::string& name) {
        const int before = value;
        value = v;
        reversal(before, v, name);
    }
    // The closure restores `to` and then registers the opposite reversal. Run during an undo, that
    // registration lands on the redo stack; run during a redo, it lands on the undo stack.
    void reversal(int to, int from, const std::string& name) {
        undo.registerUndo(this, [this, to, from, name] {
            value = to;
            reversal(from, to, name);
        });
        undo.setActionName(name);
    }
};

TEST(UndoManager, UndoFilesTheRedoAndRedoFilesAnUndoWithoutClearingRedo) {
    UndoManager undo;
    // With grouping by event off, no dispatcher is needed and each registration files a step at
    // once.
    undo.setGroupsByEvent(false);
    Counter c{undo};
    c.set(1, "One");
    c.set(2, "Two");
    c.set(3, "Three");
    EXPECT_EQ(undo.undoActionName(), "Three");
    undo.undo();
    undo.undo();
    EXPECT_EQ(c.value, 1);
    // After two undos the value is 1 and redo holds Three and Two, with Two on top.
    EXPECT_EQ(undo.redoCount(), 2u);
    EXPECT_EQ(undo.redoActionName(), "Two");
    undo.redo();
    EXPECT_EQ(c.value, 2);
    EXPECT_EQ(undo.redoCount(), 1u) << "a redo keeps the rest of the redo history";
    EXPECT_EQ(undo.undoActionName(), "Two");
    c.set(7, "Seven");
    EXPECT_FALSE(undo.canRedo()) << "a new edit clears the redo history";
    undo.undo();
    undo.undo();
    undo.undo();
    EXPECT_EQ(c.value, 0);
    EXPECT_FALSE(undo.canUndo());
}

TEST(UndoManager, ExplicitGroupsNestAndFileOneStep) {
    UndoManager undo;
    undo.setGroupsByEvent(false);
    Counter c{undo};
    undo.beginUndoGrouping();
    c.set(1, "A");
    undo.beginUndoGrouping();
    c.set(2, "B");
    undo.endUndoGrouping();
    EXPECT_EQ(undo.undoCount(), 0u) << "only the outermost end files the step";
    undo.undo();  // refused while a step is open
    EXPECT_EQ(c.value, 2);
    undo.endUndoGrouping();
    EXPECT_EQ(undo.undoCount(), 1u);
    EXPECT_EQ(undo.undoActionName(), "B");
    undo.undo();
    EXPECT_EQ(c.value, 0) << "both changes reversed, newest first";
    undo.redo();
    EXPECT_EQ(c.value, 2);

    undo.beginUndoGrouping();
    undo.endUndoGrouping();
    EXPECT_EQ(undo.undoCount(), 1u) << "an empty step is not filed";
}

TEST(UndoManager, GroupingByEventJoinsOneEventsRegistrations) {
    ManualUiDispatcher ui;
    UndoManager undo(&ui);
    Counter c{undo};
    c.set(1, "Move");
    c.set(2, "Move");
    EXPECT_TRUE(undo.canUndo());
    ui.runPending();  // the event ends
    c.set(3, "Bin");
    ui.runPending();
    // The two Move sets share one event and so one step, and Bin is a second step. The first undo
    // goes from 3 back to 2, and the second reverses both Moves back to 0.
    EXPECT_EQ(undo.undoCount(), 2u);
    undo.undo();
    EXPECT_EQ(c.value, 2);
    undo.undo();
    EXPECT_EQ(c.value, 0);

    UndoManager off;
    off.setGroupsByEvent(false);
    Counter d{off};
    d.set(1, "Move");
    d.set(2, "Move");
    EXPECT_EQ(off.undoCount(), 2u) << "with grouping off each registration is its own step";
}

TEST(UndoManager, KeepsFortyLevelsAndDropsTheOldest) {
    UndoManager undo;
    undo.setGroupsByEvent(false);
    Counter c{undo};
    // 41 edits against a limit of 40, so the step that took the value from 0 to 1 is dropped.
    for (int i = 1; i <= 41; ++i) c.set(i, "Edit " + std::to_string(i));
    EXPECT_EQ(undo.undoCount(), 40u);
    while (undo.canUndo()) undo.undo();
    EXPECT_EQ(c.value, 1) << "the first edit's step was dropped";
    // All 40 steps now sit on redo; lowering the limit to 2 trims that stack to 2.
    undo.setLevelsOfUndo(2);
    EXPECT_EQ(undo.redoCount(), 2u);
}

TEST(UndoManager, RemovesAllActionsOfATarget) {
    UndoManager undo;
    undo.setGroupsByEvent(false);
    Counter a{undo}, b{undo};
    a.set(1, "A");
    b.set(1, "B");
    a.set(2, "A");
    undo.undo();
    ASSERT_TRUE(undo.canRedo());
    // The stacks are undo [A 0→1, B 0→1] and redo [A 2→1]. Removing a's actions leaves only B's
    // step on undo and nothing on redo.
    undo.removeAllActions(&a);
    EXPECT_EQ(undo.undoCount(), 1u);
    EXPECT_FALSE(undo.canRedo());
    undo.undo();
    EXPECT_EQ(b.value, 0);
    EXPECT_EQ(a.value, 1);
}

TEST(UndoManager, AHandlerThatRegistersNothingLeavesNoRedo) {
    UndoManager undo;
    undo.setGroupsByEvent(false);
    int runs = 0;
    // A null target is accepted. Because the handler registers nothing, running it leaves both
    // stacks empty.
    undo.registerUndo(nullptr, [&] { ++runs; });
    undo.undo();
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(undo.canUndo());
    EXPECT_FALSE(undo.canRedo());
}

}  // namespace
}  // namespace orvane::app
