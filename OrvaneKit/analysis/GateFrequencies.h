#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "platform/fft/FrequencyPower.h"

namespace orvane {

// The sound check's frequency analyser: one FFT workspace, made once per scan and reused for every
// one-second window (8000 samples at 8 kHz) of every channel.
class GateFrequencies {
public:
    static constexpr int size = 8192;
    static constexpr int windowLength = 8000;

    struct Measure {
        double db = -120;
        // 50 or 60 when mains hum was found.
        std::optional<int> hum{};
        bool rumble = false;
    };

    // Nothing when the transform cannot be set up.
    static std::unique_ptr<GateFrequencies> make();

    // The first 8000 frames of `channel` in interleaved samples with `channels` channels; the buffer
    // holds at least channels × 8000 samples.
    Measure measure(std::span<const std::int16_t> samples, int channel, int channels);

private:
    explicit GateFrequencies(std::unique_ptr<fft::FrequencyPower> fft);
    double band(double lo, double hi) const;

    std::unique_ptr<fft::FrequencyPower> fft_;
    std::vector<float> window_;
    std::span<const float> bins_{};
};

}  // namespace orvane
