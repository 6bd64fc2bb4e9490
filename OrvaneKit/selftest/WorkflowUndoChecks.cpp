/*
 * Plays four edits through a view model with its own undo manager and reports whether each one
 * undoes as expected: a culling decision, a trim drag of two updates, promoting a take group's
 * hero, and a bin change. Each edit is bracketed as one undo group and undone straight away, so
 * each check starts again from `shoot` or its paired copy. The results keep a fixed order and stay
 * failed unless every edit runs through to the final assignment.
 */
#include "app/OrvaneViewModel.h"
#include "app/UndoManager.h"
#include "platform/concurrency/ManualUiDispatcher.h"
#include "selftest/SelfTestEnvironment.h"
#include "selftest/WorkflowSuite.h"

namespace orvane::selftest::workflow {
namespace {

constexpr const char* kPromotion = "Promote-to-best-take undo restores the entire group";
constexpr const char* kBin = "Bin undo restores the previous bin and decision";
constexpr const char* kDecision = "Undo restores and persists the original culling decision";
constexpr const char* kTrim = "A trim drag undoes and redoes as one edit";

// One edit as one undo step.
template <typename Edit>
void step(app::UndoManager& undo, Edit edit) {
    // checkUndo switches event grouping off, so this bracket alone makes all the calls inside
    // `edit` a single undo step.
    undo.beginUndoGrouping();
    edit();
    undo.endUndoGrouping();
}

}  // namespace

std::vector<std::pair<std::string, bool>> checkUndo(ShootCatalog& catalog, UiDispatcher* mainLoop,
                                                    const ShootSession& shoot, std::size_t index) {
    // Every check starts as failed, so an early return or a thrown edit reports all four failed,
    // in this order.
    std::vector<std::pair<std::string, bool>> results{{kPromotion, false}, {kBin, false}, {kDecision, false}, {kTrim, false}};
    // The promotion check needs clips 0 and 1, and the other checks need the clip at `index`.
    if (index >= shoot.clips.size() || shoot.clips.size() < 2) return results;
    try {
        ManualUiDispatcher ownLoop;
        UiDispatcher& ui = mainLoop ? *mainLoop : ownLoop;
        SuiteEnvironment suite;
        app::OrvaneViewModel model(suite.environment(catalog, ui));
        auto undo = std::make_shared<app::UndoManager>();
        undo->setGroupsByEvent(false);
        model.setEditUndoManager(undo);
        model.setSession(shoot);
        const Uuid clipID = shoot.clips[index].id;

        step(*undo, [&] { model.setDecision(CullDecision::reject, clipID); });
        undo->undo();
        // The catalog is read back too, so undo must persist the original decision as well as
        // restore the model.
        const bool decisionOK = model.session() == shoot && catalog.loadShoot(shoot.id) == shoot;

        step(*undo, [&] {
            model.trimEditingChanged(true);
            // Two updates within one drag: after undo and redo the clip must show the last one,
            // 0.05 in, which proves the drag was one step.
            model.updateCleanTrim(clipID, 0.1, 0.85);
            model.updateCleanTrim(clipID, 0.05, 0.95);
            model.trimEditingChanged(false);
        });
        undo->undo();
        const bool trimUndone = model.session() == shoot;
        undo->redo();
        const bool trimOK = trimUndone && index < model.session().clips.size() &&
                            model.session().clips[index].cleanIn == 0.05;

        const TakeGroup pair{.id = Uuid::random(),
                             .label = "Pair",
                             .canonicalLine = "Line",
                             .clipIDs = {shoot.clips[0].id, shoot.clips[1].id},
                             .heroClipID = shoot.clips[0].id,
                             .averageDuration = 1.0,
                             .hasCrewPraise = false};
        ShootSession paired = shoot;
        paired.takeGroups = {pair};
        // A take group of clips 0 and 1 with clip 0 as hero gives the promotion something to move.
        model.setSession(paired);
        step(*undo, [&] { model.promoteToTrackOne(shoot.clips[1].id); });
        std::optional<Uuid> hero;
        // The hero is read before undo and stays empty when the model has no group left.
        if (!model.session().takeGroups.empty()) hero = model.session().takeGroups.front().heroClipID;
        undo->undo();
        const bool promoteOK = hero == shoot.clips[1].id && model.session() == paired;

        // This runs on the paired session, so undo must return to `paired`, take group included.
        step(*undo, [&] { model.setBin(ShotBin::drone, clipID); });
        undo->undo();
        const bool binOK = model.session() == paired;

        results = {{kPromotion, promoteOK}, {kBin, binOK}, {kDecision, decisionOK}, {kTrim, trimOK}};
    } catch (...) {
        // Nothing here may end the suite: an edit that throws leaves its checks failed.
    }
    return results;
}

}  // namespace orvane::selftest::workflow
