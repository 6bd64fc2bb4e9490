#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <optional>
#include <set>
#include <span>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "model/GateAlert.h"

namespace orvane {

// The running state of the picture check over one movie, fed one luma grid (64 rows of 48 values,
// row 0 at the top as displayed) per frame: frame-timing gaps, moving bands, LED flicker and a dark
// shape entering the top edge.
struct GateVideoMeter {
    static constexpr int rows = 64;
    static constexpr int columns = 48;
    static constexpr std::size_t gridSize = rows * columns;

    std::vector<GateAlert> alerts{};
    std::vector<std::uint8_t> previous{};
    // Grids at least 0.18 s apart over the last 2.3 s.
    std::deque<std::pair<double, std::vector<std::uint8_t>>> history{};
    std::optional<double> lastPTS{};
    double bandStart = 0;
    int bandRun = 0;
    int edgeRun = 0;
    // Mean luma of each grid of the last second.
    std::deque<std::pair<double, double>> levels{};
    std::set<std::string> emitted{};

    // Applies every rule to one grid at time `t`; a grid of another size only advances the time.
    void frame(std::span<const std::uint8_t> grid, double t, double fps);
    // Records an alert: each title at most 8 times, at least one second apart.
    void note(const std::string& title, std::optional<double> second, const std::string& detail);
};

namespace GateVideo {

// Decodes every frame of the movie's first video track and returns what the meter found. Never
// throws: a decode failure, or `stop` being requested, ends the scan with a "Picture decode issue".
// `fps` is the clip's measured rate, 0 when it has none (no frame-timing rule then); `decoderThreads`
// as for media::LumaFrameReader.
std::vector<GateAlert> scan(const std::filesystem::path& file, double fps, std::stop_token stop = {}, int decoderThreads = 0);

}  // namespace GateVideo

}  // namespace orvane
