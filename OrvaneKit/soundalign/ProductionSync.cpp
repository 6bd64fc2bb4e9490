/*
 * Turns sound into a loudness curve of 100 values a second and finds the shift at which two such
 * curves line up best. envelope decodes at 8 kHz mono and reduces each 80-sample block to a log
 * RMS value. correlation takes a template from the shorter curve, slides it along the longer one
 * with normalised cross-correlation, and judges the peak against lags further away. bwfStart reads
 * a recorder's start time from its Broadcast WAV header.
 */
#include "soundalign/ProductionSync.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "platform/core/Error.h"
#include "platform/media/AudioReader.h"
#include "platform/media/BroadcastWav.h"
#include "platform/media/ByteSource.h"

namespace orvane::ProductionSync {

namespace {

constexpr int envelopeRate = 8000;
constexpr int blockSamples = 80;           // 10 ms at 8 kHz
constexpr std::size_t minimumValues = 80;  // 0.8 s of curve
// 5 s at 100 values a second, the longest template taken from the shorter curve.
constexpr std::size_t templateValues = 500;
constexpr int nearPeak = 12;  // 120 ms either side of the peak do not count as a rival

}  // namespace

std::vector<float> envelope(const std::filesystem::path& file, double from, std::optional<double> length,
                            const std::function<bool()>& isCancelled) {
    media::AudioReadOptions options{.sampleRate = envelopeRate, .channels = 1};
    if (length) {
        options.from = from;
        options.length = length;
    }
    media::AudioReader reader(file, options);
    std::vector<float> curve;
    if (!reader.hasAudio()) return curve;

    std::vector<std::int16_t> samples;
    double sum = 0;
    int count = 0;
    for (;;) {
        // Asked before each read, so cancelling takes effect between chunks of decoded sound.
        if (isCancelled && isCancelled()) throw Cancelled();
        if (!reader.read(samples)) break;
        for (const std::int16_t s : samples) {
            const double v = s / 32768.0;
            sum += v * v;
            if (++count == blockSamples) {
                // For example, a block of constant amplitude 0.5 has RMS 0.5 and gives ln(1 + 50)
                // ≈ 3.93, while silence gives 0.
                curve.push_back(static_cast<float>(std::log(1.0 + 100.0 * std::sqrt(sum / blockSamples))));
                sum = 0;
                count = 0;
            }
        }
    }
    return curve;
}

std::optional<Correlation> correlation(std::span<const float> camera, std::span<const float> sound) {
    const bool cameraIsShorter = camera.size() <= sound.size();
    const std::span<const float> shorter = cameraIsShorter ? camera : sound;
    const std::span<const float> longer = cameraIsShorter ? sound : camera;
    if (shorter.size() < minimumValues) return std::nullopt;
    // A shorter curve of 1200 values gives a 500-value template, and one of 300 values uses all
    // 300.
    const std::size_t length = std::min(shorter.size(), templateValues);

    // The template: the most varied of nine evenly spread windows, centred.
    std::size_t start = 0;
    float energy = -1;
    std::vector<float> centred(length);
    for (std::size_t i = 0; i <= 8; ++i) {
        // Nine starts spread evenly from 0 to the last position where a full window fits. With
        // 1200 values and length 500 they are 0, 87, 175 … 700.
        const std::size_t s = (shorter.size() - length) * i / 8;
        float mean = 0;
        for (std::size_t p = 0; p < length; ++p) mean += shorter[s + p];
        mean /= static_cast<float>(length);
        float e = 0;
        for (std::size_t p = 0; p < length; ++p) e += (shorter[s + p] - mean) * (shorter[s + p] - mean);
        if (e > energy) {
            energy = e;
            start = s;
            // Only the winning window is kept, with its mean removed. Because `centred` sums to
            // zero, the dot products below need no mean of the longer curve.
            for (std::size_t p = 0; p < length; ++p) centred[p] = shorter[s + p] - mean;
        }
    }
    // A template whose variance is under 1e-4 per value counts as flat.
    if (energy <= static_cast<float>(length) * 1e-4f) return std::nullopt;

    // The longer curve is at least as long as the template, so there is always at least one lag.
    const std::size_t lags = longer.size() - length + 1;
    std::vector<double> r(lags, 0.0);
    // The window's running sum and sum of squares change by one value per lag instead of being
    // recomputed.
    double windowSum = 0, windowSquares = 0;
    for (std::size_t p = 0; p < length; ++p) {
        windowSum += longer[p];
        windowSquares += static_cast<double>(longer[p]) * longer[p];
    }
    for (std::size_t j = 0; j < lags; ++j) {
        if (j > 0) {
            const double leaving = longer[j - 1], entering = longer[j + length - 1];
            windowSum += entering - leaving;
            windowSquares += entering * entering - leaving * leaving;
        }
        float dot = 0;
        for (std::size_t p = 0; p < length; ++p) dot += longer[j + p] * centred[p];
        // The sum of squared deviations of the current window, so that r is the Pearson
        // correlation.
        const double window = windowSquares - windowSum * windowSum / static_cast<double>(length);
        // A flat stretch of the longer curve scores 0 instead of dividing by almost nothing; min
        // keeps rounding from going above 1.
        r[j] = window > 1e-4 ? std::min(dot / std::sqrt(window * energy), 1.0) : 0.0;
    }

    std::size_t peakLag = 0;
    // Strict comparison keeps the earliest lag when several tie.
    for (std::size_t j = 1; j < lags; ++j)
        if (r[j] > r[peakLag]) peakLag = j;
    const double peak = r[peakLag];
    // Written negated, so a NaN peak also returns nothing.
    if (!(peak >= 0.48)) return std::nullopt;
    double second = 0;
    bool rival = false;
    for (std::size_t j = 0; j < lags; ++j) {
        const std::size_t apart = j > peakLag ? j - peakLag : peakLag - j;
        // Lags within 12 values of the peak belong to it. `second` becomes the highest r among the
        // other lags, and stays 0 when none is that far.
        if (apart > static_cast<std::size_t>(nearPeak) && (!rival || r[j] > second)) {
            second = r[j];
            rival = true;
        }
    }
    // Lags and starts count curve values, 100 a second: a peak lag of 1500 with the template at
    // 300 gives 12.0 s.
    double offset = (static_cast<double>(peakLag) - static_cast<double>(start)) / 100.0;
    // When the sound curve is the shorter one, the shift found is sound's place on the camera
    // curve, so the sign flips to keep sound time − camera time.
    if (!cameraIsShorter) offset = -offset;
    // A peak of 0.85 against a rival of 0.74 is clear; against 0.80 it is not.
    return Correlation{offset, peak, peak > 0.77 && peak - second > 0.09};
}

std::optional<double> bwfStart(const std::filesystem::path& file) {
    const media::FileByteSource source(file);
    const std::optional<media::BroadcastWavStart> start = media::readBroadcastWavStart(source);
    if (!start) return std::nullopt;
    // A time reference of 172 800 000 at 48 000 Hz gives 3600 s.
    return static_cast<double>(start->timeReference) / static_cast<double>(start->sampleRate);
}

}  // namespace orvane::ProductionSync
