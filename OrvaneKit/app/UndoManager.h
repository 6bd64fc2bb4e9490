#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvane {
class UiDispatcher;
}

namespace orvane::app {

// The window's undo history. An edit registers the handler that reverses it; the handlers
// registered together form one step, named by the action name set while the step is open.
// A handler run by undo registers its own reverse, which is filed as the redo step; one run by
// redo files a new undo step and keeps the rest of the redo history. Any other registration
// clears the redo history. UI thread only.
//
//   undo stack (newest last)          redo stack (newest last)
//   [Decision][Trim][Bin]   --undo-->  [Bin']
//   [Decision][Trim][Bin'']  <--redo--
class UndoManager {
public:
    // The number of undo steps kept; the oldest is dropped beyond it.
    static constexpr std::size_t defaultLevels = 40;

    // With a dispatcher, a step opened by grouping by event closes when the UI thread has finished
    // the current event (a function posted behind it); without one, `closeEventGroup` closes it.
    explicit UndoManager(UiDispatcher* ui = nullptr);
    UndoManager(const UndoManager&) = delete;
    UndoManager& operator=(const UndoManager&) = delete;

    // Files `handler` in the open step, opening one by event when none is open. Its `target` is
    // who registered it (compared by address only), for removeAllActions.
    void registerUndo(const void* target, std::function<void()> handler);
    // Names the open step, or the newest step when none is open.
    void setActionName(std::string name);
    void removeAllActions(const void* target);

    // Explicit steps; they nest and only the outermost end files the step.
    void beginUndoGrouping();
    void endUndoGrouping();
    int groupingLevel() const noexcept { return static_cast<int>(depth_); }
    // On by default: registrations outside an explicit step made during one event form one step.
    // Off: each registration outside an explicit step is a step of its own.
    void setGroupsByEvent(bool on) noexcept { groupsByEvent_ = on; }
    bool groupsByEvent() const noexcept { return groupsByEvent_; }
    void closeEventGroup();

    void setLevelsOfUndo(std::size_t levels);
    std::size_t levelsOfUndo() const noexcept { return levels_; }

    bool canUndo() const noexcept;
    bool canRedo() const noexcept;
    bool isUndoing() const noexcept { return state_ == State::undoing; }
    bool isRedoing() const noexcept { return state_ == State::redoing; }
    // Empty when there is nothing to undo (or redo) or the step has no name.
    std::string undoActionName() const;
    std::string redoActionName() const;
    std::size_t undoCount() const noexcept { return undo_.size(); }
    std::size_t redoCount() const noexcept { return redo_.size(); }

    // Refused (nothing happens) while an explicit step is open or a handler runs.
    void undo();
    void redo();

    // Told after every change of what can be undone or redone, and of the names.
    std::function<void()> onChange;

private:
    struct Action {
        const void* target;
        std::function<void()> handler;
    };
    struct Step {
        std::vector<Action> actions;
        std::string name;
    };
    enum class State { idle, undoing, redoing };

    void file(Step step);
    void run(std::deque<Step>& from, State state);
    void trim(std::deque<Step>& stack);
    void changed();

    UiDispatcher* ui_;
    std::deque<Step> undo_;
    std::deque<Step> redo_;
    std::optional<Step> open_;
    std::size_t depth_ = 0;
    bool eventGroupOpen_ = false;
    bool groupsByEvent_ = true;
    std::size_t levels_ = defaultLevels;
    State state_ = State::idle;
    // Shared with the posted close of an event group, which must not outlive this object.
    std::shared_ptr<UndoManager*> self_;
};

}  // namespace orvane::app
