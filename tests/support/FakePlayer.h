#pragma once

#include "platform/player/Player.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvane::testing {

// A player that records what it is asked and completes seeks only when the test says so.
class FakePlayer final : public player::Player {
public:
    struct Seek {
        double seconds = 0;
        std::function<void(player::SeekOutcome)> done;
    };

    std::vector<std::string> calls;
    std::vector<player::Item> loads;
    std::vector<Seek> seeks;
    std::optional<player::Item> current;
    bool paused = true;
    double at = 0;
    // Set to have the loaded movie fail to open.
    bool unreadable = false;

    void load(const player::Item& item) override {
        calls.push_back("load");
        loads.push_back(item);
        current = item;
        paused = item.paused;
        at = item.start;
    }
    void seek(double seconds, std::function<void(player::SeekOutcome)> done) override {
        calls.push_back("seek");
        seeks.push_back({seconds, std::move(done)});
        at = seconds;
    }
    void play() override {
        calls.push_back("play");
        paused = false;
    }
    void pause() override {
        calls.push_back("pause");
        paused = true;
    }
    void unload() override {
        calls.push_back("unload");
        current.reset();
    }
    bool hasItem() const override { return current.has_value(); }
    bool isPaused() const override { return paused; }
    double position() const override { return at; }
    double duration() const override { return current && !unreadable ? 10.0 : 0.0; }
    std::optional<std::filesystem::path> unreadableMovie() const override {
        if (!current || !unreadable) return std::nullopt;
        return current->movie;
    }
    void setObserver(std::function<void()> changed) override { observer = std::move(changed); }
    std::unique_ptr<player::VideoSurface> openGLSurface(player::GLProcAddress, void*, std::function<void()>) override {
        return nullptr;
    }

    // Completes seek number `index` as a real player would, later and on the UI thread.
    void complete(std::size_t index, player::SeekOutcome outcome) {
        if (auto done = std::move(seeks.at(index).done)) done(outcome);
    }
    void clearCalls() { calls.clear(); }

    std::function<void()> observer;
};

}  // namespace orvane::testing
