#pragma once

#include "platform/concurrency/UiDispatcher.h"
#include "platform/player/Player.h"

#include <QPixmap>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QWidget;

namespace orvane::screenshots {

// Posts to the Qt event loop like the window's own dispatcher, and knows how much of what was
// posted has not run yet: results of background work still on their way to the window.
class CountingDispatcher final : public UiDispatcher {
public:
    CountingDispatcher();
    ~CountingDispatcher() override;
    void post(std::function<void()> work) override;

private:
    std::unique_ptr<UiDispatcher> qt_;
};

// A player that knows whether the picture of what it was last told to show has been drawn: a
// frame announced after the load or seek, then drawn into a view.
class WatchedPlayer final : public player::Player {
public:
    explicit WatchedPlayer(std::unique_ptr<player::Player> real);
    ~WatchedPlayer() override;

    void load(const player::Item& item) override;
    void seek(double seconds, std::function<void(player::SeekOutcome)> done = {}) override;
    void play() override;
    void pause() override;
    void unload() override;
    bool hasItem() const override;
    bool isPaused() const override;
    double position() const override;
    double duration() const override;
    std::optional<std::filesystem::path> unreadableMovie() const override;
    void setObserver(std::function<void()> changed) override;
    std::unique_ptr<player::VideoSurface> openGLSurface(player::GLProcAddress resolve, void* context,
                                                        std::function<void()> redraw) override;

    struct Frames;

private:
    std::unique_ptr<player::Player> real_;
    std::shared_ptr<Frames> frames_;
};

// What a state still waits for, in words; nothing once it is there.
using Pending = std::function<std::optional<std::string>()>;

// The screen under `window` once the window has drawn `state`: no work left queued for the
// window (layouts, posted calls, results of background work, deferred item layouts), what
// `pending` waits for there, every player's picture drawn, and the screen showing exactly what
// the windows draw. Throws, naming the state and what was missing, when that does not come
// within a generous time, so that a wrong picture is never written.
QPixmap grabWhenDrawn(const std::string& state, const QWidget& window, const Pending& pending = {});

// Runs the event loop until no work is left queued for the windows, before the tool acts on
// what they show; throws, naming `step`, when that does not come.
void drain(const std::string& step);

// Runs the event loop for about `milliseconds` while a caller polls a condition of its own.
void pump(int milliseconds = 50);

}  // namespace orvane::screenshots
