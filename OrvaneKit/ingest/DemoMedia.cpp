/*
 * Renders the demo card's synthetic pictures and sound. drawSyntheticFrame paints one of seven
 * picture styles on a Canvas, animates it by the frame's fraction of the clip, and copies the
 * canvas's BGRA bitmap into the RGBA image. synthesiseSound builds a mono track from per-word
 * voice samples or from the style's tone; each word is trimmed to its audible part and resampled
 * into its transcript span. Every sample is then quantised to a 16-bit step.
 */
#include "ingest/DemoMedia.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include "platform/graphics/Canvas.h"

namespace orvane::DemoMedia {

namespace {

using Graphics::Canvas;
using Graphics::Colour;
using Graphics::Point;

// The picture size as doubles, so shapes are laid out as fractions of the frame.
constexpr double W = width;
constexpr double H = height;
constexpr double twoPi = 2 * std::numbers::pi;
// Loudest sample of a voiced word: −6 dBFS.
const double wordPeak = std::pow(10.0, -6.0 / 20.0);

Colour grey(double level, double alpha = 1) { return {level, level, level, alpha}; }

// Fills a dark silhouette down from the top edge. d shifts the three middle peaks right, so
// passing 14 × progress slides them 14 points over the clip.
void fillRidge(Canvas& canvas, double d, Colour colour) {
    canvas.fillPolygon({{0, 0},
                        {0, 0.42 * H},
                        {0.28 * W + d, 0.62 * H},
                        {0.55 * W + d, 0.38 * H},
                        {0.82 * W + d, 0.58 * H},
                        {W, 0.4 * H},
                        {W, 0}},
                       colour);
}

// Blades stand every 22 points from 0.12 H to 0.32 H, starting 24 points in from the left and
// stopping before the last 24 on the right.
void strokeGrass(Canvas& canvas) {
    std::vector<std::pair<Point, Point>> blades;
    for (double x = 24; x < W - 24; x += 22) blades.push_back({{x, 0.12 * H}, {x, 0.32 * H}});
    canvas.strokeLines(blades, grey(0.92, 0.9), 1.5);
}

void drawInterview(Canvas& canvas, const VisualStyle& s) {
    canvas.fill({0.12, 0.14, 0.18});
    canvas.fillRect(0.08 * W, 0.12 * H, 0.84 * W, 0.76 * H, {s.accentR, s.accentG, s.accentB, 0.88});
    std::vector<std::pair<Point, Point>> ticks;
    for (double x = 40; x < W - 40; x += 28) ticks.push_back({{x, 60}, {x + 12, 120}});
    canvas.strokeLines(ticks, grey(0.96), 2);
    canvas.fillEllipse(0.42 * W, 0.46 * H, 0.16 * W, 0.34 * H, {0.92, 0.8, 0.72});
    canvas.fillRect(0.34 * W, 0.12 * H, 0.32 * W, 0.34 * H, {0.1, 0.12, 0.15});
}

// Does nothing when the sizes differ. Each source row starts at y × stride, which can be wider
// than 4 × width. Red and blue swap from BGRA to RGBA, and alpha is forced opaque.
void copyInto(const Graphics::Bitmap& bitmap, media::Image& into) {
    if (bitmap.width != into.width || bitmap.height != into.height) return;
    for (int y = 0; y < into.height; ++y) {
        const std::uint8_t* row = bitmap.pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(bitmap.stride);
        for (int x = 0; x < into.width; ++x) {
            const std::uint8_t* bgra = row + static_cast<std::size_t>(x) * 4;
            std::uint8_t* rgba = into.pixel(x, y);
            rgba[0] = bgra[2];
            rgba[1] = bgra[1];
            rgba[2] = bgra[0];
            rgba[3] = 255;
        }
    }
}

// The spoken part of a word: from the first to the last sample above a twentieth of its peak.
std::pair<std::size_t, std::size_t> audibleRange(const std::vector<float>& samples) {
    // All-silent input returns an empty range, which placeWord then skips. A peak of 0.8 gives a
    // floor of 0.04.
    float peak = 0;
    for (float v : samples) peak = std::max(peak, std::abs(v));
    if (peak <= 0) return {0, 0};
    const float floor = peak / 20;
    std::size_t first = 0;
    while (first < samples.size() && std::abs(samples[first]) < floor) ++first;
    std::size_t last = samples.size();
    while (last > first && std::abs(samples[last - 1]) < floor) --last;
    return {first, last};
}

// Lays the word's audible part over exactly `count` samples from `start`, its peak at −6 dBFS.
void placeWord(std::vector<double>& track, std::int64_t start, std::int64_t count, const std::vector<float>& samples) {
    const auto [first, last] = audibleRange(samples);
    // An empty audible part or a span of zero or fewer samples places nothing.
    if (last <= first || count <= 0) return;
    const std::size_t length = last - first;
    std::vector<double> fitted(static_cast<std::size_t>(count));
    double peak = 0;
    for (std::size_t n = 0; n < fitted.size(); ++n) {
        // The first sample lands on the span's first, the last on its last.
        const double position =
            count > 1 ? static_cast<double>(n) * static_cast<double>(length - 1) / static_cast<double>(count - 1) : 0;
        const auto i = static_cast<std::size_t>(position);
        const double f = position - static_cast<double>(i);
        const double a = samples[first + i];
        // At the last audible sample there is no next one, so it interpolates against itself.
        const double b = i + 1 < length ? samples[first + i + 1] : a;
        fitted[n] = a * (1 - f) + b * f;
        peak = std::max(peak, std::abs(fitted[n]));
    }
    // Dividing by the fitted peak brings every word to wordPeak however loud its source was.
    // Samples that would fall before 0 or past the track's end are dropped, and a later word
    // overwrites any overlap with an earlier one.
    if (peak <= 0) return;
    for (std::size_t n = 0; n < fitted.size(); ++n) {
        const std::int64_t at = start + static_cast<std::int64_t>(n);
        if (at >= 0 && at < static_cast<std::int64_t>(track.size()))
            track[static_cast<std::size_t>(at)] = fitted[n] * wordPeak / peak;
    }
}

}  // namespace

// Leaves the image untouched if the canvas cannot be made. p runs from 0 toward 1 over the clip
// and drives the ridge and grid motion; a totalFrames of 0 or less divides by 1.
void drawSyntheticFrame(media::Image& into, std::int64_t frame, std::int64_t totalFrames, const VisualStyle& style) {
    Canvas canvas(into.width, into.height);
    if (!canvas.valid()) return;
    const double p = static_cast<double>(frame) / static_cast<double>(std::max<std::int64_t>(totalFrames, 1));
    switch (style.picture) {
        case Picture::sharpInterview:
            // At 24 fps, the first 12 frames are half a second.
            if (style.preRollDark && frame < 12) canvas.fill({0.02, 0.02, 0.03});
            else drawInterview(canvas, style);
            break;
        case Picture::blurryOutOfFocus:
            canvas.fillLinearGradient({0, 0}, {0.34, 0.36, 0.38}, {W, H}, {0.42, 0.40, 0.39});
            break;
        case Picture::blownOverexposed: canvas.fill(grey(0.99)); break;
        case Picture::pocketBlack: canvas.fill({0.015, 0.015, 0.018}); break;
        case Picture::goldenHourWarm:
            canvas.fillLinearGradient({0, H}, {0.98, 0.56, 0.14}, {0, 0}, {0.85, 0.32, 0.12});
            canvas.fillEllipse(0.65 * W, 0.55 * H, 64, 64, {1, 0.92, 0.62});
            fillRidge(canvas, 14 * p, {0.16, 0.08, 0.06});
            strokeGrass(canvas);
            break;
        case Picture::wideEstablishing:
            // Frames 0 through 13 are near-black before the landscape appears.
            if (frame <= 13) {
                canvas.fill(grey(0.02));
                break;
            }
            canvas.fillLinearGradient({0, H}, {0.22, 0.46, 0.72}, {0, 0.35 * H}, {0.64, 0.78, 0.88});
            fillRidge(canvas, 10 * p, {0.12, 0.18, 0.2});
            strokeGrass(canvas);
            break;
        case Picture::droneAerial: {
            canvas.fillLinearGradient({0, H}, {0.14, 0.34, 0.46}, {W, 0}, {0.1, 0.24, 0.28});
            std::vector<std::pair<Point, Point>> grid;
            // Vertical lines run from 40 points left of the frame to 40 past its right edge and
            // shift right by up to 24 points over the clip. The horizontal lines stay still.
            for (double x = -40; x < W + 40; x += 36) grid.push_back({{24 * p + x, 0}, {24 * p + x, H}});
            for (double y = 0; y < H; y += 36) grid.push_back({{0, y}, {W, y}});
            canvas.strokeLines(grid, {0.82, 0.92, 0.98, 0.95}, 2);
            break;
        }
    }
    copyInto(canvas.bitmap(), into);
}

// Clean dialogue is a 220 Hz and 440 Hz mix swelling at 3.5 Hz, peaking at 0.28. Clipped dialogue
// is a 0.25 tone at 220 Hz, except for a full-scale 320 Hz square wave from 1.2 s to 2.4 s.
// Ambience is a faint 0.03 tone at 120 Hz.
double toneValue(AudioStyle style, double t) {
    switch (style) {
        case AudioStyle::cleanDialogue:
            return 0.28 * (0.6 * std::sin(twoPi * 220 * t) + 0.4 * std::sin(twoPi * 440 * t)) *
                   (0.5 + 0.5 * std::sin(twoPi * 3.5 * t));
        case AudioStyle::clippedDialogue:
            if (t >= 1.2 && t <= 2.4) return std::sin(twoPi * 320 * t) >= 0 ? 1.0 : -1.0;
            return 0.25 * std::sin(twoPi * 220 * t);
        case AudioStyle::quietAmbient: return 0.03 * std::sin(twoPi * 120 * t);
    }
    return 0;
}

float quantised(double value) {
    // For example, 0.5 gives trunc(16383.5) = 16383, then 16383/32768; 1.0 gives 32767/32768.
    // Values beyond ±1 clamp to ±32767, and NaN or infinities become 0.
    const double scaled = std::trunc(value * 32767.0);
    const double clamped = std::isfinite(scaled) ? std::clamp(scaled, -32767.0, 32767.0) : 0.0;
    // n / 32,768 is exact in a float, and the writer turns it back into exactly n.
    return static_cast<float>(clamped / 32768.0);
}

std::vector<float> synthesiseSound(std::int64_t sampleCount, AudioStyle style,
                                   const std::optional<std::vector<VoicedWord>>& voiced) {
    const auto count = static_cast<std::size_t>(std::max<std::int64_t>(sampleCount, 0));
    std::vector<double> track(count, 0.0);
    // Ambience never speaks, even when words are given. For the speaking styles, the loop below
    // only rewrites the clipped take's burst window over the placed voice.
    const bool speaks = voiced && style != AudioStyle::quietAmbient;
    if (speaks) {
        for (const VoicedWord& w : *voiced) {
            // Word times in seconds become sample offsets at 48000 Hz. A word at 0.8 s lasting
            // 0.17 s covers samples 38400 through 46559.
            const auto start = static_cast<std::int64_t>(std::llround(w.word.start * sampleRate));
            const auto length = static_cast<std::int64_t>(std::llround(w.word.duration * sampleRate));
            placeWord(track, start, length, w.sound.samples);
        }
    }
    for (std::size_t n = 0; n < count; ++n) {
        const double t = static_cast<double>(n) / sampleRate;
        if (!speaks) track[n] = toneValue(style, t);
        // The clipped take's burst stays exactly as the tone has it, the voice muted beneath.
        else if (style == AudioStyle::clippedDialogue && t >= 1.2 && t <= 2.4) track[n] = toneValue(style, t);
    }
    std::vector<float> out(count);
    for (std::size_t n = 0; n < count; ++n) out[n] = quantised(track[n]);
    return out;
}

}  // namespace orvane::DemoMedia
