/*
 * Splits float sound into sample ranges for decoding, returned as (first sample, count) pairs in
 * order. soundStretches rates 10 ms frames in decibels against the sound's own quiet floor and
 * returns padded, merged loud stretches. recognitionChunks then cuts a range longer than 10 s at
 * its quietest point, block by block.
 */
#include "platform/speech/RecognitionChunks.h"

#include <algorithm>
#include <cmath>

namespace orvane::speech {

std::vector<std::pair<std::size_t, std::size_t>> recognitionChunks(std::span<const float> samples, std::size_t sampleRate) {
    const std::size_t longest = 10 * sampleRate;
    const std::size_t search = 5 * sampleRate;
    const std::size_t block = sampleRate / 10;
    std::vector<std::pair<std::size_t, std::size_t>> out;
    std::size_t first = 0;
    // A remainder of exactly 10 s is left as one chunk.
    while (samples.size() - first > longest) {
        std::size_t cut = first + longest;
        double quietest = -1;
        // At 16000 Hz this checks 50 blocks of 1600 samples, from 5 s to 10 s after `first`.
        for (std::size_t at = first + longest - search; at + block <= first + longest; at += block) {
            double energy = 0;
            for (std::size_t i = at; i < at + block; ++i) energy += static_cast<double>(samples[i]) * samples[i];
            // The strict comparison keeps the earliest of equally quiet blocks; cutting at a
            // block's centre makes each chunk between 5.05 s and 9.95 s long.
            if (quietest < 0 || energy < quietest) quietest = energy, cut = at + block / 2;
        }
        out.emplace_back(first, cut - first);
        first = cut;
    }
    if (first < samples.size()) out.emplace_back(first, samples.size() - first);
    return out;
}

std::vector<std::pair<std::size_t, std::size_t>> soundStretches(std::span<const float> samples, std::size_t sampleRate) {
    const std::size_t frame = std::max<std::size_t>(sampleRate / 100, 1);
    // A partial last frame counts as a frame of its own.
    const std::size_t frames = samples.size() / frame + (samples.size() % frame ? 1 : 0);
    std::vector<double> levels(frames);
    for (std::size_t f = 0; f < frames; ++f) {
        const std::size_t first = f * frame, count = std::min(frame, samples.size() - first);
        double squares = 0;
        for (std::size_t i = first; i < first + count; ++i) {
            const double v = std::isfinite(samples[i]) ? samples[i] : 0.0;
            squares += v * v;
        }
        // Mean power in dB, floored at -120 dB so that digital silence stays finite.
        levels[f] = 10 * std::log10(std::max(squares / static_cast<double>(count), 1e-12));
    }
    std::vector<std::pair<std::size_t, std::size_t>> out;
    if (frames == 0) return out;
    auto sorted = levels;
    // After nth_element, index frames / 10 holds the tenth-percentile level: index 100 of 1000
    // frames.
    const auto tenth = sorted.begin() + static_cast<std::ptrdiff_t>(frames / 10);
    std::nth_element(sorted.begin(), tenth, sorted.end());
    const double threshold = std::max(*tenth + 12, -70.0);

    // At 16000 Hz, pauses under 9600 samples are joined, and 4000 samples are added each side.
    const std::size_t join = 6 * sampleRate / 10, pad = sampleRate / 4;
    std::size_t start = 0, end = 0;
    bool open = false;
    for (std::size_t f = 0; f < frames; ++f) {
        if (levels[f] < threshold) continue;
        const std::size_t first = f * frame, last = std::min(first + frame, samples.size());
        // A loud frame starting less than `join` after the open stretch's end extends it over the
        // quiet frames between.
        if (open && first < end + join) {
            end = last;
            continue;
        }
        if (open) out.emplace_back(start, end - start);
        start = first, end = last, open = true;
    }
    if (open) out.emplace_back(start, end - start);
    // Widened, and merged where the widening makes two meet.
    std::vector<std::pair<std::size_t, std::size_t>> widened;
    for (const auto& [first, count] : out) {
        const std::size_t a = first > pad ? first - pad : 0;
        const std::size_t b = std::min(first + count + pad, samples.size());
        // The test uses <=, so widened stretches that only touch are merged as well.
        if (!widened.empty() && a <= widened.back().first + widened.back().second)
            widened.back().second = b - widened.back().first;
        else
            widened.emplace_back(a, b - a);
    }
    return widened;
}

}  // namespace orvane::speech
