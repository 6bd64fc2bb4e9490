#pragma once

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "platform/media/MovieWriter.h"

namespace orvane::testing {

// A tone at `hertz` and `level` (full scale 1) for `seconds`, the same in every channel.
inline std::vector<float> tone(double hertz, double level, double seconds, int rate, int channels) {
    const auto frames = static_cast<std::size_t>(std::llround(seconds * rate));
    std::vector<float> samples(frames * static_cast<std::size_t>(channels));
    for (std::size_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            samples[i * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)] =
                static_cast<float>(level * std::sin(2 * std::numbers::pi * hertz * static_cast<double>(i) / rate));
    return samples;
}

// The same level in every sample: a square-free, exactly known loudness for envelope checks.
inline std::vector<float> constant(float level, double seconds, int rate, int channels) {
    return std::vector<float>(static_cast<std::size_t>(std::llround(seconds * rate)) * static_cast<std::size_t>(channels), level);
}

// Frames whose grey level tells their index: frame i is grey 20 + 8 i (wrapping below 256).
inline void greyByIndex(std::int64_t index, media::Image& frame) {
    const auto level = static_cast<std::uint8_t>((20 + 8 * index) % 236);
    frame = media::Image::filled(frame.width, frame.height, level, level, level);
}

inline media::VideoTrackRecipe video(media::VideoCodec codec, int num, int den, std::int64_t frames) {
    media::VideoTrackRecipe v;
    v.codec = codec;
    v.rateNumerator = num;
    v.rateDenominator = den;
    v.frameCount = frames;
    return v;
}

}  // namespace orvane::testing
