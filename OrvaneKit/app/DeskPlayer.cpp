/*
 * Drives the desk's single preview player. `play` loads a clip's playback media with its viewing
 * look and seeks. `audition` probes the camera and recorder files in the background and posts the
 * resulting item, or a failure sentence, back through the UI dispatcher. Every request begins with
 * `stop`, which advances `selection_`. Each callback captures that token and a watch from
 * `alive_`, and acts only if the desk still exists and no newer request has arrived.
 */
#include "app/DeskPlayer.h"

#include "dailies/ViewingLook.h"
#include "platform/core/Error.h"
#include "production/ReviewMedia.h"

#include <cmath>
#include <exception>
#include <limits>
#include <thread>
#include <utility>

namespace orvane::app {
namespace {

constexpr const char* noOverlap = "These tracks have no overlapping picture and sound.";
// Used for a duration the probe did not report; an unknown recorder duration makes the window
// length NaN, which `auditionWindow` rejects.
constexpr double unknown = std::numeric_limits<double>::quiet_NaN();

std::filesystem::path pathOf(const Url& url) { return url.path().value_or(std::string{}); }

}  // namespace

player::Item playerItem(const VideoClip& clip, const Url& media, const std::filesystem::path& cubeFolder) {
    const ViewingLook::PlayerItem look = ViewingLook::item(clip, media, cubeFolder);
    player::Item item;
    item.movie = pathOf(look.movie);
    item.cube = look.cube;
    return item;
}

std::optional<AuditionWindow> auditionWindow(double cameraDuration, double recorderDuration, double offset) {
    AuditionWindow window;
    // Example: camera 100 s, recorder 120 s, offset 5 gives recorderStart 5, cameraStart 0, length
    // min(115, 100) = 100. Offset -3 gives cameraStart 3, recorderStart 0, length min(120, 97) =
    // 97.
    window.recorderStart = std::max(offset, 0.0);
    window.cameraStart = std::max(-offset, 0.0);
    window.length = std::min(recorderDuration - window.recorderStart, cameraDuration - window.cameraStart);
    // The negated comparison also rejects a NaN length, as well as zero or negative overlap.
    if (!(window.length > 0)) return std::nullopt;
    return window;
}

DeskPlayer::DeskPlayer(std::unique_ptr<player::Player> player, std::shared_ptr<UiDispatcher> ui, Tools tools)
    : player_(std::move(player)), ui_(std::move(ui)), tools_(std::move(tools)), alive_(this) {
    // Without a supplied runner, each background job gets a detached thread that may outlive the
    // desk; its results reach the desk only through the lifetime watch.
    if (!tools_.background)
        tools_.background = [](std::function<void()> work) { std::thread(std::move(work)).detach(); };
}

DeskPlayer::~DeskPlayer() { alive_.end(); }

void DeskPlayer::setTitle(std::string title) {
    if (title == title_) return;
    title_ = std::move(title);
    if (titleObserver_) titleObserver_();
}

void DeskPlayer::stop() {
    // Advancing the token first makes every pending seek completion or audition result from an
    // earlier request drop itself.
    ++selection_;
    player_->pause();
    player_->unload();
    setTitle({});
}

void DeskPlayer::play(const VideoClip& clip, double second, std::optional<double> until, bool hold) {
    stop();
    const auto media = ProductionMedia::playback(clip, tools_.previewFolder);
    if (!media) {
        setTitle("Reconnect the original or prepare an offline preview for " + clip.fileName + ".");
        return;
    }
    player::Item item = playerItem(clip, Url::fileURL(media->string()), tools_.cubeFolder);
    // Non-finite, zero or negative seconds start at 0. Other values are snapped with `atTimescale`
    // at 60000, and the same value is used for the item and the seek.
    const double start = std::isfinite(second) && second > 0 ? player::atTimescale(second, 60000) : 0.0;
    item.start = start;
    if (until) item.end = player::atTimescale(*until, 60000);
    // Loaded paused so nothing plays before the seek lands; the completion decides whether to
    // start.
    item.paused = true;
    player_->load(item);
    setTitle(clip.fileName);
    const std::uint64_t token = selection_;
    const auto alive = alive_.watch();
    player_->seek(start, [alive, token, hold](player::SeekOutcome outcome) {
        auto* const self = alive.get();
        if (!self) return;
        DeskPlayer& desk = *self;
        // Playback starts only after a finished seek, when `hold` is false and no later request
        // has replaced this one.
        if (outcome == player::SeekOutcome::finished && !hold && desk.selection_ == token) desk.player_->play();
    });
}

void DeskPlayer::audition(const VideoClip& clip, const std::filesystem::path& recorder, double offset) {
    stop();
    const std::uint64_t token = selection_;
    const auto alive = alive_.watch();
    // Only results that find this request still current reach the player or the title.
    auto deliver = [alive, token](std::function<void(DeskPlayer&)> apply) {
        auto* const self = alive.get();
        if (!self || self->selection_ != token) return;
        apply(*self);
    };
    const auto camera = ProductionMedia::playback(clip, tools_.previewFolder);
    if (!camera) {
        setTitle("Reconnect the camera clip.");
        return;
    }
    const std::string title = clip.fileName + " · " + recorder.filename().string();
    tools_.background([probe = tools_.probe, ui = ui_, deliver, camera = *camera, recorder, offset, title] {
        std::function<void(DeskPlayer&)> outcome;
        try {
            const media::MediaInfo recorderInfo = probe(recorder);
            const media::MediaInfo cameraInfo = probe(camera);
            const auto window = auditionWindow(cameraInfo.duration.value_or(unknown), recorderInfo.duration.value_or(unknown), offset);
            // A missing window, missing camera video and missing recorder audio all raise the same
            // no-overlap error, which the catch below turns into the title.
            if (!window || cameraInfo.videoTracks.empty() || recorderInfo.audioTracks.empty())
                throw Error("Orvane.Offload", 1, noOverlap);
            player::Item item;
            item.movie = camera;
            item.start = player::atTimescale(window->cameraStart, 60000);
            item.end = player::atTimescale(window->cameraStart + window->length, 60000);
            item.paused = false;
            item.audioFile = recorder;
            // Recorder time = camera time + offset, so delaying the recorder sound by -offset
            // lines it up with the picture.
            item.audioDelay = -offset;
            outcome = [item, title](DeskPlayer& desk) {
                desk.player_->load(item);
                desk.setTitle(title);
            };
        } catch (const std::exception& error) {
            outcome = [message = std::string(error.what())](DeskPlayer& desk) { desk.setTitle(message); };
        }
        // Applied on the UI thread through `deliver`, which drops the outcome if the desk is gone
        // or the request is stale.
        ui->post([deliver, outcome = std::move(outcome)] { deliver(outcome); });
    });
}

}  // namespace orvane::app
