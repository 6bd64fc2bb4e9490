#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/voice/SpokenWord.h"

// The synthetic demo camera card: twelve short movies in a Sony card layout and a drone folder,
// scripted sidecar cues for the six interview takes and a camera media profile.
namespace orvane::DemoShootGenerator {

struct Options {
    // Polled before each movie and each frame; true ends the run with orvane::Cancelled.
    std::function<bool()> isCancelled{};
    // Says one cue word; empty: the takes keep their tones. A word it cannot say fails the card.
    std::function<std::optional<Voice::Sound>(const std::string& word, Voice::Speaker speaker)> speak = Voice::speak;
};

// Writes the card below `root`, creating it when missing and replacing movies, cues and profile
// already there. Movie dates follow the clock: ten minutes ago, then 28 seconds apart. Throws
// orvane::Error (file system, a take that cannot be voiced, movie writing) or orvane::Cancelled;
// files already written stay.
void createDemoCard(const std::filesystem::path& root, const Options& options = {});

}  // namespace orvane::DemoShootGenerator
