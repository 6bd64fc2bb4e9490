// Clip selection, cull edits with their undo steps and queued saves, and speech permission.

#include "analysis/BestTakeRanker.h"
#include "app/OrvaneViewModel.h"
#include "catalog/ShootCatalog.h"
#include "platform/core/CaseSearch.h"
#include "platform/core/CharacterClasses.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace orvane::app {

// What an edit changed, both ways, and the revisions of the open shoot after and before it. An
// undo step holds this instead of two whole shoots: a step applies only while the open shoot is
// still the one the edit left, which its revision tells without comparing whole shoots.
struct OrvaneViewModel::EditDelta {
    std::string name;
    Uuid shoot;
    std::uint64_t fromRevision = 0;
    std::uint64_t toRevision = 0;
    // Clip positions with the clip as it is after the edit (`from`) and as the step restores it (`to`).
    std::vector<std::pair<std::size_t, VideoClip>> fromClips, toClips;
    // Set only when take groups changed; when absent, the step leaves the groups as they are.
    std::optional<std::vector<TakeGroup>> fromGroups, toGroups;
    // Anything else changed (never by the cull edits): both whole shoots.
    std::optional<ShootSession> fromWhole, toWhole;

    // Swaps every from/to pair, revisions included, so the step it makes applies to exactly the
    // shoot this one leaves and brings back the shoot this one found. The braces follow the member
    // order.
    EditDelta reversed() const {
        return {name, shoot, toRevision, fromRevision, toClips, fromClips, toGroups, fromGroups, toWhole, fromWhole};
    }
};

namespace {

// The text the cull filter searches: the pieces joined by single spaces, empty pieces kept.
std::string searchText(const VideoClip& clip) {
    // With no crew comments and flags A and B, the text ends "transcript" + space + space + "A B":
    // the separator spaces remain even when a group is empty.
    std::string text = clip.fileName + ' ' + clip.cameraLabel + ' ' + clip.codec + ' ' +
                       std::string(rawValue(clip.bin)) + ' ' + clip.audio.transcript + ' ';
    for (std::size_t i = 0; i < clip.audio.crewComments.size(); ++i) {
        if (i) text += ' ';
        text += clip.audio.crewComments[i].text;
    }
    text += ' ';
    for (std::size_t i = 0; i < clip.flags.size(); ++i) {
        if (i) text += ' ';
        text += rawValue(clip.flags[i]);
    }
    return text;
}

// The fold stops at the first differing field. It returns true only when every reflected field
// except "clips" and "takeGroups" is the same in both shoots.
bool sameApartFromClipsAndGroups(const ShootSession& a, const ShootSession& b) {
    return std::apply(
        [&](const auto&... f) {
            return ((f.name == "clips" || f.name == "takeGroups" || FieldValue::same(f.of(a), f.of(b))) &&
                    ...);
        },
        ShootSession::fields());
}

}  // namespace

// An all-whitespace query gives no text filter. The other filters apply only while they are set,
// and kept clips stay in shoot order as copies.
std::vector<VideoClip> OrvaneViewModel::filteredClips() const {
    const std::string query = Unicode::trimmedWhitespace(cullSearchText_);
    const std::optional<Unicode::CaseSearch> search =
        query.empty() ? std::nullopt : std::optional<Unicode::CaseSearch>(Unicode::CaseSearch(query));
    std::vector<VideoClip> kept;
    for (const auto& clip : session_.clips) {
        if (activeBinFilter_ && *activeBinFilter_ != clip.bin) continue;
        if (showBestTakesOnly_ && !clip.isBestTake()) continue;
        if (hideGarbage_ && clip.isGarbage()) continue;
        if (search && !search->foundIn(searchText(clip))) continue;
        kept.push_back(clip);
    }
    return kept;
}

// With no selection this falls back to the first filtered clip. A selected id is looked up among
// all clips, so a clip hidden by a filter is still returned, and an id with no clip gives nullopt.
std::optional<VideoClip> OrvaneViewModel::selectedClip() const {
    if (!selectedClipID_) {
        auto filtered = filteredClips();
        if (filtered.empty()) return std::nullopt;
        return std::move(filtered.front());
    }
    for (const auto& clip : session_.clips)
        if (clip.id == *selectedClipID_) return clip;
    return std::nullopt;
}

// An unset id, or one that no longer names a group, falls back to the first group.
std::optional<TakeGroup> OrvaneViewModel::selectedTakeGroup() const {
    if (selectedTakeGroupID_)
        for (const auto& group : session_.takeGroups)
            if (group.id == *selectedTakeGroupID_) return group;
    if (session_.takeGroups.empty()) return std::nullopt;
    return session_.takeGroups.front();
}

// The map gives one lookup per id. Ids without a clip are skipped, the order follows
// group.clipIDs, and if two clips share an id, emplace keeps the first.
std::vector<VideoClip> OrvaneViewModel::clips(const TakeGroup& group) const {
    std::unordered_map<Uuid, const VideoClip*> byID;
    for (const auto& clip : session_.clips) byID.emplace(clip.id, &clip);
    std::vector<VideoClip> found;
    for (const auto& id : group.clipIDs)
        if (const auto it = byID.find(id); it != byID.end()) found.push_back(*it->second);
    return found;
}

// The step stops at the ends and never wraps: in five clips, index 3 with step +2 clamps 5 to 4. A
// selection outside the filtered list selects the first clip whatever the step.
void OrvaneViewModel::selectNextClip(int step) {
    const auto list = filteredClips();
    if (list.empty()) return;
    const auto at = std::find_if(list.begin(), list.end(), [this](const VideoClip& c) {
        return selectedClipID_ && c.id == *selectedClipID_;
    });
    if (at == list.end()) {
        setSelectedClipID(list.front().id);
        return;
    }
    const auto i = static_cast<std::int64_t>(at - list.begin());
    const auto last = static_cast<std::int64_t>(list.size()) - 1;
    setSelectedClipID(list[static_cast<std::size_t>(std::clamp<std::int64_t>(i + step, 0, last))].id);
}

// One clip changes in place; only that clip is compared and remembered.
template <typename Change>
void OrvaneViewModel::editClip(const Uuid& clipID, const char* name, Change change) {
    if (deskBusy()) return;
    const auto at = std::find_if(session_.clips.begin(), session_.clips.end(),
                                 [&](const VideoClip& c) { return c.id == clipID; });
    if (at == session_.clips.end()) return;
    const auto index = static_cast<std::size_t>(at - session_.clips.begin());
    // Kept before the change so it can serve both for the comparison and as the clip the undo step
    // restores.
    VideoClip earlier = *at;
    change(*at);
    if (FieldValue::same(earlier, *at)) return;  // nothing changed: no step, no save
    EditDelta delta;
    delta.name = name;
    delta.shoot = session_.id;
    delta.toRevision = sessionRevision_;
    // The new revision comes from the counter that only grows, not from the current one. For
    // example, edit 0→1, undo back to 0, then a new edit gets 2, so the pending redo (which needs
    // 0) no longer applies.
    delta.fromRevision = sessionRevision_ = ++lastRevision_;
    delta.fromClips.emplace_back(index, *at);
    delta.toClips.emplace_back(index, std::move(earlier));
    notify(Field::session);
    registerReversal(std::make_shared<const EditDelta>(std::move(delta)));
    persistSessionAsync();
}

void OrvaneViewModel::setDecision(CullDecision decision, const Uuid& clipID) {
    // Closes any open trim drag first, so its step is registered before this edit's step.
    endTrimDrag();
    editClip(clipID, "Decision", [decision](VideoClip& clip) {
        // Reject sends the clip to the garbage bin; any other decision moves a garbage clip to
        // b-roll and keeps every other bin.
        clip.decision = decision;
        if (decision == CullDecision::reject) {
            clip.bin = ShotBin::garbage;
        } else if (clip.bin == ShotBin::garbage) {
            clip.bin = ShotBin::bRoll;
        }
    });
}

void OrvaneViewModel::setBin(ShotBin bin, const Uuid& clipID) {
    endTrimDrag();
    editClip(clipID, "Bin", [bin](VideoClip& clip) {
        // Mirrors setDecision: the garbage bin means reject, and moving a rejected clip out of
        // garbage makes it keep.
        clip.bin = bin;
        if (bin == ShotBin::garbage) {
            clip.decision = CullDecision::reject;
        } else if (clip.decision == CullDecision::reject) {
            clip.decision = CullDecision::keep;
        }
    });
}

void OrvaneViewModel::setRating(std::int64_t rating, const Uuid& clipID) {
    endTrimDrag();
    // 7 becomes 5 and -1 becomes 0; if the clip already has 5, a 7 changes nothing and adds no
    // step.
    editClip(clipID, "Rating", [rating](VideoClip& clip) { clip.starRating = std::clamp<std::int64_t>(rating, 0, 5); });
}

void OrvaneViewModel::updateCleanTrim(const Uuid& clipID, double cleanIn, double cleanOut) {
    const auto clamp = [cleanIn, cleanOut](VideoClip& clip) {
        // Example with duration 10, in 9.9 and out 5: in becomes min(9.9, 9.8) = 9.8, out becomes
        // max(10.0, 5) = 10.0. Because max is applied last, out is always at least in + 0.2.
        const double duration = std::isnan(clip.duration) ? 0.1 : std::max(clip.duration, 0.1);
        const double newIn = std::max(0.0, std::min(cleanIn, duration - 0.2));
        clip.cleanIn = newIn;
        clip.cleanOut = std::max(newIn + 0.2, std::min(cleanOut, duration));
    };
    if (!trimStart_) {
        editClip(clipID, "Trim", clamp);
        return;
    }
    // During a drag the range follows the slider; the drag's end registers the one step.
    if (deskBusy()) return;
    const auto at = std::find_if(session_.clips.begin(), session_.clips.end(),
                                 [&](const VideoClip& c) { return c.id == clipID; });
    if (at == session_.clips.end()) return;
    clamp(*at);
    // Each move gets a fresh revision but no undo step; the shoot before the drag waits in
    // trimStart_.
    sessionRevision_ = ++lastRevision_;
    notify(Field::session);
}

void OrvaneViewModel::trimEditingChanged(bool editing) {
    if (editing) {
        // A second start while a drag is open replaces the snapshot.
        trimStart_ = session_;
        trimStartRevision_ = sessionRevision_;
        return;
    }
    if (!trimStart_) return;
    const ShootSession earlier = std::move(*trimStart_);
    // Cleared before finishEdit so later trim calls register their own steps instead of joining
    // this drag.
    trimStart_.reset();
    finishEdit(earlier, trimStartRevision_, "Trim");
}

void OrvaneViewModel::endTrimDrag() {
    if (trimStart_) trimEditingChanged(false);
}

void OrvaneViewModel::promoteToTrackOne(const Uuid& clipID) {
    endTrimDrag();
    if (deskBusy()) return;
    const ShootSession earlier = session_;
    const std::uint64_t earlierRevision = sessionRevision_;
    // The ranker may change many clips and the groups, so the whole shoot is snapshotted and
    // finishEdit works out what changed.
    BestTakeRanker::promoteTake(clipID, session_.clips, session_.takeGroups);
    sessionRevision_ = ++lastRevision_;
    notify(Field::session);
    finishEdit(earlier, earlierRevision, "Best Take");
}

// Whole-shoot form: one pass finds whether anything changed and what.
void OrvaneViewModel::finishEdit(const ShootSession& earlier, std::uint64_t earlierRevision, const std::string& name) {
    const std::uint64_t editRevision = sessionRevision_;
    EditDelta delta;
    delta.name = name;
    delta.shoot = session_.id;
    bool changed = false;
    // Another shoot was opened in the meantime: no step and no save.
    if (earlier.id != session_.id) return;
    // A different clip count or any other changed field makes positions meaningless, so both whole
    // shoots are kept.
    if (earlier.clips.size() != session_.clips.size() || !sameApartFromClipsAndGroups(earlier, session_)) {
        delta.fromWhole = session_;
        delta.toWhole = earlier;
        changed = !FieldValue::same(earlier, session_);
    } else {
        for (std::size_t i = 0; i < earlier.clips.size(); ++i) {
            if (FieldValue::same(earlier.clips[i], session_.clips[i])) continue;
            delta.fromClips.emplace_back(i, session_.clips[i]);
            delta.toClips.emplace_back(i, earlier.clips[i]);
        }
        if (!FieldValue::same(earlier.takeGroups, session_.takeGroups)) {
            delta.fromGroups = session_.takeGroups;
            delta.toGroups = earlier.takeGroups;
        }
        changed = !delta.fromClips.empty() || delta.fromGroups;
    }
    if (!changed) {
        // If a drag ends where it began, the revisions it used are undone too, so steps registered
        // before the drag still apply.
        sessionRevision_ = earlierRevision;  // the same shoot as before the edit
        return;
    }
    delta.toRevision = earlierRevision;
    delta.fromRevision = editRevision;
    registerReversal(std::make_shared<const EditDelta>(std::move(delta)));
    persistSessionAsync();
}

void OrvaneViewModel::registerReversal(std::shared_ptr<const EditDelta> delta) {
    // With no undo manager, the edit stays but no step is recorded.
    const auto manager = editUndoManager_.lock();
    if (!manager) return;
    const auto alive = alive_.watch();
    manager->registerUndo(this, [alive, delta] {
        auto* const model = alive.get();
        if (!model) return;
        OrvaneViewModel& m = *model;
        // The step does nothing, and registers nothing further, unless the model still exists, the
        // same shoot is open at exactly the revision the edit left, and the desk is free.
        if (m.session_.id != delta->shoot || m.sessionRevision_ != delta->fromRevision) return;
        if (m.deskBusy()) return;
        if (delta->toWhole) {
            m.session_ = *delta->toWhole;
        } else {
            // The indexes stay valid because per-clip deltas exist only when the clip count did
            // not change, and the revision check proves the shoot is unchanged since.
            for (const auto& [index, clip] : delta->toClips) m.session_.clips[index] = clip;
            if (delta->toGroups) m.session_.takeGroups = *delta->toGroups;
        }
        m.sessionRevision_ = delta->toRevision;
        m.notify(Field::session);
        // Each application registers its reverse, so undo and redo alternate from one shared
        // delta.
        m.registerReversal(std::make_shared<const EditDelta>(delta->reversed()));
        m.persistSessionAsync();
    });
    manager->setActionName(delta->name);
}

void OrvaneViewModel::persistSessionAsync() {
    const auto alive = alive_.watch();
    auto ui = work_.poster();
    // A failed save reports its message on the UI thread, and only while the model still exists.
    environment_.catalog.enqueueSave(session_, [alive, ui](const std::string& message) {
        ui([alive, message] {
            if (auto* const model = alive.get()) model->setErrorMessage(message);
        });
    });
}

void OrvaneViewModel::authorizeSpeechIfNeeded(bool transcribe, std::function<void()> then) {
    SpeechService* speech = environment_.speech;
    // `then` runs at once unless transcription is wanted, a speech service exists and permission
    // is still undecided.
    if (!transcribe || !speech || speech->status() != SpeechAuthorization::notDetermined) {
        then();
        return;
    }
    const auto alive = alive_.watch();
    auto ui = work_.poster();
    auto once = std::make_shared<std::atomic<bool>>(false);
    speech->requestAuthorization([alive, ui, once, then = std::move(then)](SpeechAuthorization status) {
        // The flag lets only the first answer through, so `then` runs at most once; if the model
        // is gone by then, it does not run.
        if (once->exchange(true)) return;
        ui([alive, then, status] {
            auto* const model = alive.get();
            if (!model) return;
            model->setSpeechAuthStatus(status);
            then();
        });
    });
}

void OrvaneViewModel::requestSpeechAuthorization() {
    SpeechService* speech = environment_.speech;
    if (!speech) return;
    const auto alive = alive_.watch();
    auto ui = work_.poster();
    // No once-guard here: every answer updates the shown status.
    speech->requestAuthorization([alive, ui](SpeechAuthorization status) {
        ui([alive, status] {
            if (auto* const model = alive.get()) model->setSpeechAuthStatus(status);
        });
    });
}

}  // namespace orvane::app
