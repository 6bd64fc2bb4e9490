#pragma once

#include "platform/player/Player.h"
#include "ui/windows/GateReviewView.h"

#include <filesystem>

namespace orvane::ui {

// The gate panel's player: the shared preview player, showing the clip through its look.
InspectionPlayerFactory previewInspectionPlayer(player::PlayerFactory makePlayer, std::filesystem::path cubeFolder);

}  // namespace orvane::ui
