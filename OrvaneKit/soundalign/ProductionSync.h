#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <vector>

// Loudness curves of 100 values a second, their alignment, and the start time of a recorder's
// Broadcast WAV file. No state; safe to call from many threads at once.
namespace orvane::ProductionSync {

// The loudness curve of a file's first audio track: the sound decoded as mono 16-bit PCM at 8 kHz,
// one value ln(1 + 100 × RMS) per complete block of 80 samples (10 ms); an incomplete last block is
// dropped. With a length only that range from `from` is decoded; without one the whole file (and
// `from` is not applied). Empty for a file without sound. Throws orvane::Error when the file cannot
// be opened as media or its sound cannot be decoded, and orvane::Cancelled when `isCancelled`, asked
// before each block of decoded sound, says so.
std::vector<float> envelope(const std::filesystem::path& file, double from, std::optional<double> length,
                            const std::function<bool()>& isCancelled = {});

struct Correlation {
    double offset = 0;  // seconds on the sound curve where the camera curve starts (sound time − camera time)
    double score = 0;   // peak normalised correlation, at most 1
    bool clear = false; // a high peak that stands well above any other shift
    friend bool operator==(const Correlation&, const Correlation&) = default;
};

// Where two curves of the same rate agree best. Nothing when the shorter one is under 0.8 s, its
// loudest 5 s are flat, or no shift correlates at 0.48 or more.
std::optional<Correlation> correlation(std::span<const float> camera, std::span<const float> sound);

// A recorder's start in seconds since midnight: the "bext" time reference over the "fmt " sample
// rate. Nothing when the file is not WAVE or lacks either chunk; throws orvane::Error when the file
// cannot be opened or read.
std::optional<double> bwfStart(const std::filesystem::path& file);

}  // namespace orvane::ProductionSync
