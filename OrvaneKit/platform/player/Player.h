#pragma once

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace orvane::player {

// What a player opens: the movie from `start` seconds, paused or playing, pausing by itself at
// `end`; the picture through a 3D colour table when `cube` is set; the sound of a separate file
// in place of the movie's, shifted so that its time t plays at movie time t + `audioDelay`.
struct Item {
    std::filesystem::path movie{};
    std::optional<std::filesystem::path> cube{};
    double start = 0;
    std::optional<double> end{};
    bool paused = true;
    std::optional<std::filesystem::path> audioFile{};
    double audioDelay = 0;
};

enum class SeekOutcome : std::uint8_t { finished, interrupted };

// A picture read back from the player: 8-bit RGBA rows, top row first.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba{};
};

// Where a player draws: made for one OpenGL context and freed while that context is current.
class VideoSurface {
public:
    virtual ~VideoSurface() = default;
    // Draws the current frame into framebuffer `framebuffer` of `width` × `height` pixels.
    virtual void render(int framebuffer, int width, int height) = 0;
};

// Resolves an OpenGL function of the current context.
using GLProcAddress = void* (*)(void* context, const char* name);

// The one media player of a screen. Used from the UI thread only; every callback it makes runs
// there too, never while one of its own calls is still on the stack.
class Player {
public:
    virtual ~Player() = default;

    // Replaces what is loaded; a seek still pending ends as interrupted.
    virtual void load(const Item& item) = 0;
    // An exact seek to `seconds`; `done` learns whether it ran to its end or was overtaken by
    // another seek, a load or an unload.
    virtual void seek(double seconds, std::function<void(SeekOutcome)> done = {}) = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void unload() = 0;

    virtual bool hasItem() const = 0;
    virtual bool isPaused() const = 0;
    // Seconds; 0 while unknown.
    virtual double position() const = 0;
    virtual double duration() const = 0;
    // The loaded movie when it could not be opened (missing, unreadable, not a movie); nothing
    // while it opens, plays or nothing is loaded.
    virtual std::optional<std::filesystem::path> unreadableMovie() const = 0;
    // Told after the item, position, length or pause state changed.
    virtual void setObserver(std::function<void()> changed) = 0;

    // A surface drawing this player's picture into the current OpenGL context; nothing when the
    // player draws no picture. `redraw` runs on the UI thread while the surface lives.
    virtual std::unique_ptr<VideoSurface> openGLSurface(GLProcAddress resolve, void* context,
                                                        std::function<void()> redraw) = 0;
};

// A time as the media framework would keep it at `timescale` ticks per second: the nearest tick.
inline double atTimescale(double seconds, std::int64_t timescale) noexcept {
    return std::round(seconds * static_cast<double>(timescale)) / static_cast<double>(timescale);
}

// Makes the screens' players; tests give a fake.
using PlayerFactory = std::function<std::unique_ptr<Player>()>;

}  // namespace orvane::player
