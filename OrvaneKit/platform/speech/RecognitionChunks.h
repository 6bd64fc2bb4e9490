#pragma once

#include <cstddef>
#include <span>
#include <utility>
#include <vector>

namespace orvane::speech {

// Long sound is decoded in chunks of at most 10 s, each cut in the middle of the quietest tenth of a
// second of its last 5 s (a pause between phrases, so that a word is seldom cut in two): the chunks
// are shared among several decoders, and the time limit is checked between them. (first sample,
// sample count) of each chunk, in order, covering all samples.
std::vector<std::pair<std::size_t, std::size_t>> recognitionChunks(std::span<const float> samples,
                                                                   std::size_t sampleRate = 16000);

// The stretches of sound worth decoding: 10 ms frames 12 dB or more above the sound's floor (its
// quietest tenth of frames) and above -70 dBFS, joined across pauses under 0.6 s and widened by
// 0.25 s each side. A decoder left to hear long room tone makes up words in it. (first sample,
// sample count) of each stretch, in order, never overlapping; none for silence or steady noise.
std::vector<std::pair<std::size_t, std::size_t>> soundStretches(std::span<const float> samples,
                                                                std::size_t sampleRate = 16000);

}  // namespace orvane::speech
