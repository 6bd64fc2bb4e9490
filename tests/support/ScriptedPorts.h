/*
 * Test doubles for the app's Prompter, SpeechService and Desktop ports, each driven by public
 * fields that a test sets before the call and reads afterwards. The prompter pops queued answers
 * front first, logs every question to `asked`, and falls back to a cancelled answer (false, no
 * folders, no path) once a queue runs dry. The speech service reports `current` until
 * authorization is requested, then adopts `answer` and replies before returning. The desktop logs
 * each call to `calls`, answers with `succeeds`, can keep reveal callbacks for the test to fire
 * later, and tracks keep-awake tokens in `held` until they are ended.
 */
#pragma once

#include "app/Ports.h"

#include <deque>
#include <type_traits>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace orvane::testing {

// Answers queued by the test, in order; every question is recorded. An unscripted question is cancelled.
class ScriptedPrompter : public app::Prompter {
public:
    std::deque<bool> confirmations;
    std::deque<std::vector<std::filesystem::path>> folders;
    std::deque<std::optional<std::filesystem::path>> files;
    std::deque<std::optional<std::filesystem::path>> saveLocations;
    // One text per question in call order, its fields joined by " | ", so a test can compare the
    // whole dialogue at once.
    std::vector<std::string> asked;

    bool confirm(const std::string& title, const std::string& message, const std::string& actionTitle) override {
        asked.push_back("confirm: " + title + " | " + message + " | " + actionTitle);
        return next(confirmations, false);
    }
    // Each FolderChoice passed to chooseFolders, kept whole so a test can check more than its
    // prompt.
    std::vector<app::FolderChoice> folderChoices;

    std::vector<std::filesystem::path> chooseFolders(const app::FolderChoice& choice) override {
        asked.push_back("folders: " + choice.prompt);
        folderChoices.push_back(choice);
        return next(folders, {});
    }
    // The second parameter is neither used nor recorded; only the prompt reaches `asked`.
    std::optional<std::filesystem::path> chooseFile(const std::string& prompt, const std::vector<std::string>&) override {
        asked.push_back("file: " + prompt);
        return next(files, std::nullopt);
    }
    std::optional<std::filesystem::path> chooseSaveLocation(const std::string& prompt, const std::string& name) override {
        asked.push_back("save: " + prompt + " | " + name);
        return next(saveLocations, std::nullopt);
    }

private:
    // std::type_identity_t keeps `fallback` out of deduction, so T comes from the queue alone and
    // an argument such as std::nullopt converts to T instead of clashing with it.
    template <typename T>
    static T next(std::deque<T>& queue, std::type_identity_t<T> fallback) {
        if (queue.empty()) return fallback;
        // Moved out before pop_front, which destroys the front element.
        T value = std::move(queue.front());
        queue.pop_front();
        return value;
    }
};

class ScriptedSpeechService : public app::SpeechService {
public:
    app::SpeechAuthorization current = app::SpeechAuthorization::notDetermined;
    app::SpeechAuthorization answer = app::SpeechAuthorization::authorized;
    std::vector<std::string> locales;
    // Counts requestAuthorization calls; status() never changes it.
    int requests = 0;

    app::SpeechAuthorization status() const override { return current; }
    // `current` is updated before `reply` runs, so a reply that reads status() already sees the
    // new answer.
    void requestAuthorization(std::function<void(app::SpeechAuthorization)> reply) override {
        ++requests;
        current = answer;
        reply(answer);
    }
    std::vector<std::string> onDeviceLocales() const override { return locales; }
};

class ScriptedDesktop : public app::Desktop {
public:
    bool succeeds = true;
    bool canKeepAwake = true;
    std::vector<std::string> calls;
    std::vector<SleepToken> held;

    // Answered at once with `succeeds`, unless held: then the test answers, when and where it likes.
    bool holdsReveals = false;
    // Callbacks of held reveals in call order; the recorded `done` is dropped, so the test passes
    // whatever bool it wants.
    std::vector<std::function<void(bool)>> heldReveals;
    void reveal(const std::filesystem::path& file, std::function<void(bool)> shown) override {
        const bool done = record("reveal " + file.string());
        if (holdsReveals) heldReveals.push_back(std::move(shown));
        else if (shown) shown(done);
    }
    bool open(const std::filesystem::path& file) override { return record("open " + file.string()); }
    bool openWith(const std::filesystem::path& file, const std::string& app) override {
        return record("open " + file.string() + " with " + app);
    }
    std::optional<SleepToken> beginKeepAwake(const std::string& reason) override {
        calls.push_back("keep awake: " + reason);
        if (!canKeepAwake) return std::nullopt;
        // Tokens start at 1, since last_ starts at 0 and is pre-incremented; a refused request is
        // still logged but uses up no token.
        held.push_back(++last_);
        return last_;
    }
    // std::erase removes every equal entry, and an unknown token leaves `held` unchanged.
    void endKeepAwake(SleepToken token) override { std::erase(held, token); }

private:
    bool record(std::string call) {
        calls.push_back(std::move(call));
        return succeeds;
    }
    SleepToken last_ = 0;
};

}  // namespace orvane::testing
