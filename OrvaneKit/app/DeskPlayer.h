#pragma once

#include "model/VideoClip.h"
#include "platform/concurrency/UiDispatcher.h"
#include "platform/media/MediaInfo.h"
#include "platform/player/Player.h"
#include "platform/concurrency/Lifetime.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace orvane::app {

// The player item for a clip's media with its viewing look; the look's table is written into
// `cubeFolder` once.
player::Item playerItem(const VideoClip& clip, const Url& media, const std::filesystem::path& cubeFolder);

// Where camera and recorder meet when recorder time = camera time + offset:
//
//   recorder  |----offset----|=========== overlap ===========|---|
//   camera                   |=========== overlap ===========|
//                            ^ cameraStart (0 here)           ^ cameraStart + length
//
// With a negative offset the camera's first |offset| seconds are skipped instead.
struct AuditionWindow {
    double cameraStart = 0;
    double recorderStart = 0;
    double length = 0;
};
// Nothing when the two do not overlap (or a duration is not a number).
std::optional<AuditionWindow> auditionWindow(double cameraDuration, double recorderDuration, double offset);

// The production desk's one preview player: plays a clip from a second (to an end second when
// given), holds a frame, or auditions a camera clip's picture against a recorder file's sound.
// Every request replaces the one before; results that arrive late are dropped. UI thread only.
class DeskPlayer {
public:
    struct Tools {
        // Reads durations and tracks; called off the UI thread.
        std::function<media::MediaInfo(const std::filesystem::path&)> probe = media::probeMedia;
        // Runs work off the UI thread; by default on a thread of its own.
        std::function<void(std::function<void()>)> background{};
        // Where the looks' tables are written for the player.
        std::filesystem::path cubeFolder{};
        // The folder of the offline review previews; the support folder's by default.
        std::optional<std::filesystem::path> previewFolder{};
    };

    DeskPlayer(std::unique_ptr<player::Player> player, std::shared_ptr<UiDispatcher> ui, Tools tools);
    ~DeskPlayer();
    DeskPlayer(const DeskPlayer&) = delete;
    DeskPlayer& operator=(const DeskPlayer&) = delete;

    player::Player& player() noexcept { return *player_; }
    // The caption under the player: a file name, the audition's names, a failure, or empty.
    const std::string& title() const noexcept { return title_; }
    void setTitleObserver(std::function<void()> changed) { titleObserver_ = std::move(changed); }

    void stop();
    void play(const VideoClip& clip, double second, std::optional<double> until, bool hold);
    void audition(const VideoClip& clip, const std::filesystem::path& recorder, double offset);

private:
    void setTitle(std::string title);

    std::unique_ptr<player::Player> player_;
    std::shared_ptr<UiDispatcher> ui_;
    Tools tools_;
    std::string title_;
    std::function<void()> titleObserver_;
    // The request token: renewed by every stop, so a late completion finds it changed.
    std::uint64_t selection_ = 0;
    Lifetime<DeskPlayer> alive_;
};

}  // namespace orvane::app
