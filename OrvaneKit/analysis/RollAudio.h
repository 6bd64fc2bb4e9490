#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "model/GateAlert.h"
#include "model/HumFinding.h"

namespace orvane {

// The streaming sound state of one roll, fed once from start to end with 8 kHz mono 16-bit samples:
// its level per tenth of a second, its first persistent mains hum and the sound alerts of the same pass.
// Never holds more than one second of samples.
struct RollAudio {
    // One level per 800 samples: 10 log10 of the mean square (sample / 32768), -100 below 1e-10.
    std::vector<float> levels{};
    // Roll time of the first sample fed in; the origin of `levels`.
    double firstSecond = 0;
    // The first hum finding; once set it stays.
    std::optional<HumFinding> hum{};
    std::vector<GateAlert> gateAlerts{};
    // Samples of the current one-second window not yet analysed.
    std::vector<std::int16_t> window{};
    // Consecutive analysed windows whose dominant mains tone was `lastHz`.
    int streak = 0;
    int lastHz = 0;

    // Appends samples; every window of 8000 they complete is analysed, with the hum test when asked.
    void consume(std::span<const std::int16_t> samples, bool checkHum);
    // Ends the stream: a partial window gives its levels, without the hum test.
    void flush();

private:
    void analyzeWindow(bool checkHum);
};

}  // namespace orvane
