/*
 * Streams 8 kHz samples into one-second windows, each giving ten tenth-second levels and, when
 * asked, a mains-hum test. consume cuts input across calls into 8000-sample windows and analyses
 * each one it completes, and flush handles a final partial window. The hum test averages each
 * window down to 1000 values, compares Goertzel powers at 50 and 60 Hz with nearby frequencies,
 * and sets the finding after three consecutive windows with the same tone.
 */
#include "analysis/RollAudio.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace orvane {

namespace {

constexpr std::size_t windowSamples = 8000;
constexpr std::size_t blockSamples = 800;
constexpr std::size_t decimated = 1000;

// Power of one frequency over the decimated second; for a pure tone at f its mean square.
double goertzel(const std::array<double, decimated>& x, double hz) {
    // The coefficient assumes the 1000 values per second of the decimated window.
    const double c = 2.0 * std::cos(2.0 * std::numbers::pi * hz / 1000.0);
    double s1 = 0, s2 = 0;
    for (double v : x) {
        const double s = v + c * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    const double n = static_cast<double>(decimated);
    // Scaled by 2 / n², so a tone of amplitude A gives A² / 2; the clamp removes tiny negative
    // rounding results.
    return std::max(0.0, 2.0 * (s1 * s1 + s2 * s2 - c * s1 * s2) / (n * n));
}

}  // namespace

void RollAudio::consume(std::span<const std::int16_t> samples, bool checkHum) {
    if (window.capacity() < windowSamples) window.reserve(windowSamples);
    std::size_t at = 0;
    while (at < samples.size()) {
        // Fills whatever the window lacks, so windows span calls.
        const std::size_t take = std::min(windowSamples - window.size(), samples.size() - at);
        window.insert(window.end(), samples.begin() + static_cast<std::ptrdiff_t>(at),
                      samples.begin() + static_cast<std::ptrdiff_t>(at + take));
        at += take;
        if (window.size() == windowSamples) {
            analyzeWindow(checkHum);
            window.clear();
        }
    }
}

void RollAudio::flush() {
    if (window.empty()) return;
    analyzeWindow(false);
    window.clear();
}

void RollAudio::analyzeWindow(bool checkHum) {
    const std::size_t before = levels.size();
    for (std::size_t from = 0; from < window.size(); from += blockSamples) {
        const std::size_t to = std::min(from + blockSamples, window.size());
        double sum = 0;
        for (std::size_t i = from; i < to; ++i) {
            const double v = window[i] / 32768.0;
            sum += v * v;
        }
        const double mean = sum / static_cast<double>(to - from);
        // The last block of a partial window averages over its real length; silence is floored at
        // -100 instead of taking log10 of zero.
        levels.push_back(mean >= 1e-10 ? static_cast<float>(10.0 * std::log10(mean)) : -100.0f);
    }
    // Windows fed without the hum test neither extend nor break the streak.
    if (!checkHum || hum || window.size() != windowSamples) return;

    std::array<double, decimated> x{};
    double power = 0;
    for (std::size_t k = 0; k < decimated; ++k) {
        double sum = 0;
        for (std::size_t j = 0; j < 8; ++j) sum += window[8 * k + j];
        // 1 / 262144 is 1 / (8 × 32768): each value is the mean of 8 samples, normalised.
        x[k] = sum * (1.0 / 262144.0);
        power += x[k] * x[k];
    }
    power /= static_cast<double>(decimated);

    int tone = 0;
    double tonePower = 0;
    for (int f : {50, 60}) {
        const double g = goertzel(x, f);
        if (!(g > 1e-5 && g > 0.05 * power)) continue;
        const double side = std::max(goertzel(x, f - 3), goertzel(x, f + 3));
        // The tone must stand 12 times above the stronger of the bins 3 Hz away, so broad rumble
        // fails.
        if (!(g > 12.0 * side)) continue;
        if (tone == 0 || g > tonePower) tone = f, tonePower = g;
    }
    if (tone == 0) {
        streak = 0;
        return;
    }
    if (tone != lastHz) {
        streak = 1;
        lastHz = tone;
        return;
    }
    ++streak;
    // The finding dates from the first of the three windows: with hum in windows starting at 5, 6
    // and 7 s, `before` is 70, giving 7 − 2 = 5 s, never earlier than firstSecond.
    if (streak >= 3)
        hum = HumFinding{.hz = tone, .second = std::max(firstSecond, firstSecond + static_cast<double>(before) / 10.0 - 2.0)};
}

}  // namespace orvane
