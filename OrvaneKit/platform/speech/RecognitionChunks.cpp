#include "platform/speech/RecognitionChunks.h"

namespace orvane::speech {

std::vector<std::pair<std::size_t, std::size_t>> recognitionChunks(std::span<const float> samples, std::size_t sampleRate) {
    const std::size_t longest = 30 * sampleRate;
    const std::size_t search = 5 * sampleRate;
    const std::size_t block = sampleRate / 10;
    std::vector<std::pair<std::size_t, std::size_t>> out;
    std::size_t first = 0;
    while (samples.size() - first > longest) {
        std::size_t cut = first + longest;
        double quietest = -1;
        for (std::size_t at = first + longest - search; at + block <= first + longest; at += block) {
            double energy = 0;
            for (std::size_t i = at; i < at + block; ++i) energy += static_cast<double>(samples[i]) * samples[i];
            if (quietest < 0 || energy < quietest) quietest = energy, cut = at + block / 2;
        }
        out.emplace_back(first, cut - first);
        first = cut;
    }
    if (first < samples.size()) out.emplace_back(first, samples.size() - first);
    return out;
}

}  // namespace orvane::speech
