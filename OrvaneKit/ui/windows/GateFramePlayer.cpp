/*
 * Wraps a player made by a factory as the gate panel's InspectionPlayer, so each clip is loaded
 * paused at a start time with its look from the cube folder. previewInspectionPlayer turns the
 * factory into an InspectionPlayerFactory, and the black silent player takes its place when no
 * player can be made.
 */
#include "ui/windows/GateFramePlayer.h"

#include "app/DeskPlayer.h"
#include "ui/PreviewPlayer.h"

namespace orvane::ui {
namespace {

class PreviewInspection final : public InspectionPlayer {
public:
    PreviewInspection(std::unique_ptr<player::Player> player, std::filesystem::path cubeFolder, QWidget* parent)
        : player_(std::move(player)), cubeFolder_(std::move(cubeFolder)), view_(new PreviewPlayer(player_.get(), parent)) {}
    // The widget lets go of the player before the player goes.
    ~PreviewInspection() override { delete view_; }

    void pause() override { player_->pause(); }
    void load(const VideoClip& clip, const Url& media, double start) override {
        player::Item item = app::playerItem(clip, media, cubeFolder_);
        item.start = start;
        // The item opens paused, so the finding's frame is shown and nothing plays until the user
        // starts it.
        item.paused = true;
        player_->load(item);
    }
    void seekExactly(double seconds) override { player_->seek(seconds); }
    void unload() override { player_->unload(); }
    QWidget* view() override { return view_; }

private:
    std::unique_ptr<player::Player> player_;
    std::filesystem::path cubeFolder_;
    PreviewPlayer* view_;
};

}  // namespace

InspectionPlayerFactory previewInspectionPlayer(player::PlayerFactory makePlayer, std::filesystem::path cubeFolder) {
    return [makePlayer = std::move(makePlayer), cubeFolder = std::move(cubeFolder)](
               QWidget* parent) -> std::unique_ptr<InspectionPlayer> {
        // An empty factory and a factory that returns null both fall back to the silent player.
        std::unique_ptr<player::Player> player = makePlayer ? makePlayer() : nullptr;
        if (!player) return GateReviewView::silentPlayer()(parent);
        return std::make_unique<PreviewInspection>(std::move(player), cubeFolder, parent);
    };
}

}  // namespace orvane::ui
