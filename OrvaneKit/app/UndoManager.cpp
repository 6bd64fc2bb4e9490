/*
 * Keeps the undo and redo histories as deques of steps, each a list of reversing handlers with a
 * name. Registrations collect in one open step, and that step is filed when its explicit grouping
 * or its event group closes. `run` pops a step and calls its handlers, collecting what they
 * register under the same name. `file` sends that collection to the redo stack while undoing,
 * otherwise to the undo stack. Every change ends in `changed`, which calls `onChange`.
 */
#include "app/UndoManager.h"

#include "platform/concurrency/UiDispatcher.h"

#include <algorithm>
#include <utility>

namespace orvane::app {

// `self_` lets posted closes check liveness: once this object is destroyed, their weak pointer no
// longer locks, so the close is skipped.
UndoManager::UndoManager(UiDispatcher* ui) : ui_(ui), self_(std::make_shared<UndoManager*>(this)) {}

void UndoManager::registerUndo(const void* target, std::function<void()> handler) {
    Action action{target, std::move(handler)};
    // While a handler runs, `open_` is the collector that `run` set up, whose cleanup files it and
    // notifies, so the redo history is kept and nothing is announced here.
    if (state_ != State::idle) {
        open_->actions.push_back(std::move(action));
        return;
    }
    if (!redo_.empty()) redo_.clear();
    // An event group opens only when no step is open, so inside an explicit grouping registrations
    // join that step; without a dispatcher the group stays open until `closeEventGroup` is called.
    if (!open_ && groupsByEvent_) {
        open_ = Step{};
        eventGroupOpen_ = true;
        if (ui_) {
            std::weak_ptr<UndoManager*> self = self_;
            ui_->post([self] {
                if (const auto alive = self.lock()) (*alive)->closeEventGroup();
            });
        }
    }
    if (open_) {
        open_->actions.push_back(std::move(action));
    } else {
        // With grouping by event off and no explicit step, each registration is filed as a step
        // alone.
        file(Step{{std::move(action)}, {}});
    }
    changed();
}

void UndoManager::setActionName(std::string name) {
    if (open_) {
        open_->name = std::move(name);
    } else if (!undo_.empty()) {
        undo_.back().name = std::move(name);
    }
    changed();
}

void UndoManager::removeAllActions(const void* target) {
    const auto strip = [target](Step& step) {
        std::erase_if(step.actions, [target](const Action& a) { return a.target == target; });
    };
    for (auto* stack : {&undo_, &redo_}) {
        for (auto& step : *stack) strip(step);
        std::erase_if(*stack, [](const Step& step) { return step.actions.empty(); });
    }
    if (open_) strip(*open_);
    changed();
}

void UndoManager::beginUndoGrouping() {
    if (!open_) open_ = Step{};
    ++depth_;
}

void UndoManager::endUndoGrouping() {
    if (depth_ == 0) return;
    // While an event group is still open, its posted close files the step instead.
    if (--depth_ == 0 && !eventGroupOpen_ && state_ == State::idle) {
        Step step = std::move(*open_);
        open_.reset();
        if (!step.actions.empty()) file(std::move(step));
        changed();
    }
}

void UndoManager::closeEventGroup() {
    if (!eventGroupOpen_) return;
    eventGroupOpen_ = false;
    if (depth_ > 0 || state_ != State::idle) return;  // the explicit step's end files it
    Step step = std::move(*open_);
    open_.reset();
    if (!step.actions.empty()) file(std::move(step));
    changed();
}

void UndoManager::setLevelsOfUndo(std::size_t levels) {
    levels_ = levels;
    trim(undo_);
    trim(redo_);
    changed();
}

// A pending event group counts, because `undo` closes and files it before running.
bool UndoManager::canUndo() const noexcept { return !undo_.empty() || (open_ && eventGroupOpen_ && depth_ == 0 && !open_->actions.empty()); }
bool UndoManager::canRedo() const noexcept { return !redo_.empty(); }

std::string UndoManager::undoActionName() const {
    if (open_ && eventGroupOpen_ && depth_ == 0 && !open_->actions.empty()) return open_->name;
    return undo_.empty() ? std::string{} : undo_.back().name;
}

std::string UndoManager::redoActionName() const { return redo_.empty() ? std::string{} : redo_.back().name; }

void UndoManager::undo() {
    if (depth_ > 0 || state_ != State::idle) return;
    closeEventGroup();
    if (!undo_.empty()) run(undo_, State::undoing);
}

void UndoManager::redo() {
    if (depth_ > 0 || state_ != State::idle) return;
    closeEventGroup();
    if (!redo_.empty()) run(redo_, State::redoing);
}

void UndoManager::file(Step step) {
    // Not undoing covers both redoing and idle, which file to the undo stack.
    auto& stack = state_ == State::undoing ? redo_ : undo_;
    stack.push_back(std::move(step));
    trim(stack);
}

void UndoManager::run(std::deque<Step>& from, State state) {
    Step step = std::move(from.back());
    from.pop_back();
    // What the handlers register while they run is collected here, under the step's name.
    open_ = Step{{}, step.name};
    state_ = state;
    // The destructor files the collected step and returns to idle even if a handler throws.
    struct Restore {
        UndoManager& manager;
        ~Restore() {
            Step collected = std::move(*manager.open_);
            manager.open_.reset();
            if (!collected.actions.empty()) manager.file(std::move(collected));
            manager.state_ = State::idle;
            manager.changed();
        }
    } restore{*this};
    // Handlers run newest first: A then B registered, undo calls B then A.
    for (auto it = step.actions.rbegin(); it != step.actions.rend(); ++it) it->handler();
}

void UndoManager::trim(std::deque<Step>& stack) {
    // Zero keeps every step; with 40 levels and 41 steps, the oldest at the front is dropped.
    if (levels_ == 0) return;
    while (stack.size() > levels_) stack.pop_front();
}

void UndoManager::changed() {
    if (onChange) onChange();
}

}  // namespace orvane::app
