#pragma once

#include <cstddef>
#include <span>
#include <utility>
#include <vector>

namespace orvane::speech {

// Long sound is decoded in chunks of at most 30 s at 16 kHz, each cut in the middle of the quietest
// tenth of a second of its last 5 s, so that the time limit is checked between chunks and a word is
// seldom cut in two. (first sample, sample count) of each chunk, in order, covering all samples.
std::vector<std::pair<std::size_t, std::size_t>> recognitionChunks(std::span<const float> samples,
                                                                   std::size_t sampleRate = 16000);

}  // namespace orvane::speech
