#pragma once

#include "platform/concurrency/UiDispatcher.h"
#include "platform/player/Player.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace orvane::player {

// The player on libmpv: exact seeks, no scripts, two decoding threads, the item kept open at its end.
class MpvPlayer final : public Player {
public:
    struct Options {
        // "libmpv" draws only through a surface; the tests read pictures back with `renderSoftware`.
        std::string videoOutput = "libmpv";
        // Empty for the system's sound; "null" plays silently; "pcm" writes `pcmFile`.
        std::string audioOutput{};
        std::optional<std::filesystem::path> pcmFile{};
        // Frames are drawn as soon as they are made instead of at their time: what making a frame
        // costs, for measuring.
        bool untimed = false;
    };

    // Throws orvane::Error when libmpv cannot be set up. Callbacks are posted through `ui`.
    explicit MpvPlayer(std::shared_ptr<UiDispatcher> ui);
    MpvPlayer(std::shared_ptr<UiDispatcher> ui, Options options);
    ~MpvPlayer() override;
    MpvPlayer(const MpvPlayer&) = delete;
    MpvPlayer& operator=(const MpvPlayer&) = delete;

    void load(const Item& item) override;
    void seek(double seconds, std::function<void(SeekOutcome)> done = {}) override;
    void play() override;
    void pause() override;
    void unload() override;
    bool hasItem() const override;
    bool isPaused() const override;
    double position() const override;
    double duration() const override;
    std::optional<std::filesystem::path> unreadableMovie() const override;
    void setObserver(std::function<void()> changed) override;
    std::unique_ptr<VideoSurface> openGLSurface(GLProcAddress resolve, void* context,
                                                std::function<void()> redraw) override;

    // A software surface for reading pictures back without a display (tests, benchmarks).
    class SoftwareSurface {
    public:
        virtual ~SoftwareSurface() = default;
        // The current frame drawn at `width` × `height`.
        virtual Picture render(int width, int height) = 0;
    };
    std::unique_ptr<SoftwareSurface> openSoftwareSurface(std::function<void()> redraw = {});

private:
    void reloadWhereItStands();

    struct Impl;
    std::shared_ptr<Impl> impl_;
};

}  // namespace orvane::player
