/*
 * Checks a picture track frame by frame on a small grid of luma samples for timing gaps, moving
 * shutter bands, full-frame LED flicker, a dark shape entering the top edge, an early end and
 * decode failures. scan decodes luma frames, maps each onto the grid through offsets that follow
 * the display rotation, and passes the grid with its time to GateVideoMeter::frame. The meter
 * keeps the previous grid, a second of mean levels and snapshots from up to 2.3 s back; all of
 * these are cleared when frames jump back or by more than 0.25 s. Every finding goes through note,
 * which limits repeats.
 */
#include "analysis/GateVideo.h"

#include <algorithm>
#include <cmath>
#include <charconv>
#include <limits>

#include "platform/core/Error.h"
#include "platform/media/LumaFrameReader.h"

namespace orvane {

namespace {

constexpr const char* flickerTitle = "Possible LED flicker";

// One decimal, the same whatever the process locale.
std::string oneDecimal(double value) {
    char text[400];
    const auto done = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 1);
    return done.ec == std::errc() ? std::string(text, done.ptr) : std::string();
}

// A bright thing leaving the top of the picture (a slate taken away at the head of a take) darkens
// the cells it covered as much as a boom coming in, but what it uncovers looks like the top cells
// that did not change, where an intruding shape stands out darker than nearly all of them (the
// darker quarter of them, so that a patterned background compares like with like). False when too
// little of the top edge stayed the same to tell.
bool revealsBackground(const std::vector<std::uint8_t>& ref, std::span<const std::uint8_t> grid) {
    double darkSum = 0;
    int dark = 0;
    std::vector<int> still;
    for (std::size_t i = 0; i < 7 * GateVideoMeter::columns; ++i) {
        const int before = ref[i], now = grid[i];
        // A cell counts as dark when it darkened by at least 36 to 94 or less, and as still when
        // it moved by less than 27; these are the thresholds of the top-edge test in frame.
        if (before - now >= 36 && now <= 94) {
            darkSum += now;
            ++dark;
        } else if (std::abs(before - now) < 27) {
            still.push_back(now);
        }
    }
    if (dark == 0 || still.size() < 12) return false;
    // nth_element places the lower-quartile value of the still cells at `quarter`. With that value
    // at 80, dark cells averaging 70 exceed 62 and pass as uncovered background, while an average
    // of 50 reads as an intruding shape.
    const auto quarter = still.begin() + static_cast<std::ptrdiff_t>(still.size() / 4);
    std::nth_element(still.begin(), quarter, still.end());
    return darkSum / dark > *quarter - 18;
}

}  // namespace

// The first alert of a title is always kept. A repeat needs a time at least 1 s after the last
// kept alert of that title and fewer than 8 already kept, so a title gives at most 8 alerts. A
// repeat without a time, or with NaN, is dropped.
void GateVideoMeter::note(const std::string& title, std::optional<double> second, const std::string& detail) {
    if (emitted.insert(title).second) {
        alerts.push_back(GateAlert{.title = title, .second = second, .detail = detail});
        return;
    }
    if (!second) return;
    int count = 0;
    const GateAlert* last = nullptr;
    for (const GateAlert& a : alerts)
        if (a.title == title) ++count, last = &a;
    if (count >= 8 || !last || !last->second || !(*second >= *last->second + 1.0)) return;
    alerts.push_back(GateAlert{.title = title, .second = second, .detail = detail});
}

void GateVideoMeter::frame(std::span<const std::uint8_t> grid, double t, double fps) {
    if (!std::isfinite(t)) return;
    if (lastPTS) {
        const double step = t - *lastPTS;
        // A step over one and a half frame intervals is a gap, dated one interval after the last
        // frame. At 25 fps, a step of 0.12 s exceeds 0.06 s and reads as "3.0 nominal frame
        // intervals".
        if (std::isfinite(fps) && fps > 0 && step > 1.5 / fps + 1e-6)
            note("Frame timing gap", *lastPTS + 1.0 / fps,
                 oneDecimal(fps * step) + " nominal frame intervals between samples. Check cadence or missing frames.");
        // After a step back, a repeated time or a jump over 0.25 s, the stored frames are no
        // neighbours of this one, so every comparison starts again.
        if (!(step > 0 && step <= 0.25)) {
            previous.clear();
            levels.clear();
            history.clear();
            bandRun = 0;
            edgeRun = 0;
        }
    }
    lastPTS = t;
    // lastPTS is kept even for a grid of the wrong size, which is then not measured.
    if (grid.size() != gridSize) return;

    // For banding, means holds each row's mean change from the previous frame; g is the spread of
    // those means across rows and v the mean spread within a row. Rows more than max(g/2, 2) from
    // the average are followed down the picture. Three sign changes, with g above 3 and g² over
    // 1.3 v, mean light and dark bands that differ more between rows than within them.
    if (!previous.empty()) {
        double means[rows];
        double varianceSum = 0;
        double meanSum = 0;
        for (int r = 0; r < rows; ++r) {
            double sum = 0, squares = 0;
            for (int c = 0; c < columns; ++c) {
                const std::size_t i = static_cast<std::size_t>(r * columns + c);
                const double d = static_cast<double>(grid[i]) - static_cast<double>(previous[i]);
                sum += d;
                squares += d * d;
            }
            means[r] = sum / columns;
            varianceSum += std::max(squares / columns - means[r] * means[r], 0.0);
            meanSum += means[r];
        }
        const double h = meanSum / rows;
        double spread = 0;
        for (double m : means) spread += (m - h) * (m - h);
        const double g = std::sqrt(spread / rows);
        const double threshold = g / 2 >= 2 ? g / 2 : 2.0;
        int changes = 0;
        int lastSign = 0;
        for (double m : means) {
            if (!(std::fabs(m - h) > threshold)) continue;
            const int sign = m - h > 0 ? 1 : -1;
            if (lastSign != 0 && sign != lastSign) ++changes;
            lastSign = sign;
        }
        const double v = varianceSum / rows;
        if (g > 3 && changes >= 3 && g * g > 1.3 * v) {
            // Four banded frames in a row raise one alert dated to the first of them; the count
            // keeps rising past 4, so the alert is not raised again until the run breaks.
            if (bandRun == 0) bandStart = t;
            if (++bandRun == 4) note("Possible shutter banding", bandStart, "Moving horizontal brightness bands");
        } else {
            bandRun = 0;
        }

        // Heavy change within rows (v over 100), as from motion, clears the level history so that
        // it is not read as flicker.
        if (v > 100) levels.clear();
        double total = 0;
        for (std::uint8_t value : grid) total += value;
        levels.emplace_back(t, total / static_cast<double>(gridSize));
        // levels holds the mean luma of the last second of frames; the first frame after a reset
        // adds none.
        std::erase_if(levels, [t](const auto& e) { return t - e.first > 1.0; });

        // Flicker needs at least 8 levels spanning more than 9. Their crossings of the midpoint,
        // ignoring levels within 3 of it, must come at least 5 times at gaps no longer than 2.2
        // times the shortest, which is a regular swing. The check runs only until flicker has been
        // reported once.
        if (levels.size() >= 8 && !emitted.contains(flickerTitle)) {
            double hi = -1, lo = 1e9;
            for (const auto& [time, luma] : levels) hi = std::max(hi, luma), lo = std::min(lo, luma);
            if (hi - lo > 9) {
                const double mid = (hi + lo) / 2;
                std::vector<double> flips;
                int side = 0;
                for (const auto& [time, luma] : levels) {
                    if (std::fabs(luma - mid) <= 3) continue;
                    const int s = luma > mid ? 1 : -1;
                    if (side != 0 && s != side) flips.push_back(time);
                    side = s;
                }
                if (flips.size() >= 5) {
                    double shortest = std::numeric_limits<double>::infinity(), longest = 0;
                    for (std::size_t i = 1; i < flips.size(); ++i) {
                        const double gap = flips[i] - flips[i - 1];
                        shortest = std::min(shortest, gap);
                        longest = std::max(longest, gap);
                    }
                    if (shortest > 0 && longest <= 2.2 * shortest)
                        note(flickerTitle, levels.front().first, "Repeated full-frame brightness changes");
                }
            }
        }
    }

    // The reference is the oldest snapshot, from 1.9 to 2.3 s back. In the top 7 rows, 5 to 167
    // cells must darken, three of them side by side in one row. No more than 272 cells below may
    // change by 27 or more, so a cut or pan that changes the rest of the picture does not count.
    std::erase_if(history, [t](const auto& e) { return t - e.first > 2.3; });
    if (!history.empty() && t - history.front().first >= 1.9) {
        const std::vector<std::uint8_t>& ref = history.front().second;
        int dark = 0, longest = 0, changed = 0;
        for (int r = 0; r < 7; ++r) {
            int run = 0;
            for (int c = 0; c < columns; ++c) {
                const std::size_t i = static_cast<std::size_t>(r * columns + c);
                const int cur = grid[i];
                if (ref[i] - cur >= 36 && cur <= 94) {
                    ++dark;
                    longest = std::max(longest, ++run);
                } else {
                    run = 0;
                }
            }
        }
        for (std::size_t i = 7 * columns; i < gridSize; ++i)
            if (std::abs(ref[i] - grid[i]) >= 27) ++changed;
        if (dark >= 5 && dark <= 167 && longest >= 3 && changed <= 272 && !revealsBackground(ref, grid)) {
            // Two such frames in a row raise the alert; edgeRun is left unchanged while no
            // snapshot is old enough.
            if (++edgeRun == 2) note("Check Top Edge", t, "A dark shape entered the upper 12% of the picture");
        } else {
            edgeRun = 0;
        }
    }
    // Snapshots are kept at least 0.18 s apart, so the history stays short at any frame rate.
    if (history.empty() || t >= history.back().first + 0.18) history.emplace_back(t, std::vector<std::uint8_t>(grid.begin(), grid.end()));
    previous.assign(grid.begin(), grid.end());
}

namespace GateVideo {

namespace {

// Byte offsets of the 64 × 48 sample points of the picture as displayed, in the stored plane.
std::vector<std::size_t> sampleOffsets(int w, int h, int bytesPerRow, int rotation) {
    // Each cell centre of the displayed picture is mapped back to the stored plane. For rotation
    // 180 in a 1920 × 1080 plane, displayed (10.5, 20.5) reads stored column 1909, row 1059. Each
    // point is truncated and clamped to the plane, and its offset is row × bytesPerRow + column.
    const bool sideways = rotation == 90 || rotation == 270;
    const double dw = sideways ? h : w;
    const double dh = sideways ? w : h;
    std::vector<std::size_t> offsets;
    offsets.reserve(GateVideoMeter::gridSize);
    for (int m = 0; m < GateVideoMeter::rows; ++m)
        for (int i = 0; i < GateVideoMeter::columns; ++i) {
            const double x = (i + 0.5) * dw / GateVideoMeter::columns;
            const double y = (m + 0.5) * dh / GateVideoMeter::rows;
            double sx = x, sy = y;
            if (rotation == 90) sx = y, sy = h - x;
            else if (rotation == 180) sx = w - x, sy = h - y;
            else if (rotation == 270) sx = w - y, sy = x;
            const int column = std::clamp(static_cast<int>(std::trunc(sx)), 0, w - 1);
            const int row = std::clamp(static_cast<int>(std::trunc(sy)), 0, h - 1);
            offsets.push_back(static_cast<std::size_t>(row) * static_cast<std::size_t>(bytesPerRow) + static_cast<std::size_t>(column));
        }
    return offsets;
}

}  // namespace

// Any std::exception thrown while opening or reading becomes one "Picture decode issue" alert with
// its message and the time of the last measured frame, if any; alerts raised before it are kept.
std::vector<GateAlert> scan(const std::filesystem::path& file, double fps, std::stop_token stop, int decoderThreads) {
    GateVideoMeter meter;
    bool measured = false;
    double lastGood = 0;
    try {
        if (file.empty()) throw Error::failure("No decodable picture track");
        media::LumaFrameReader reader(file, decoderThreads);
        if (!reader.hasVideo()) throw Error::failure("No decodable picture track");
        const int rotation = reader.rotation();
        try {
            reader.start();
        } catch (const Error&) {
            throw Error::failure("Decoder could not start");
        }
        double pictureEnd = 0;
        std::vector<std::size_t> offsets;
        int key[3] = {0, 0, 0};
        std::vector<std::uint8_t> grid(GateVideoMeter::gridSize);
        media::LumaFrame frame;
        for (;;) {
            if (stop.stop_requested()) throw Cancelled();
            if (!reader.next(frame)) break;
            // Frames without a finite time are skipped and never measured.
            if (!std::isfinite(frame.time)) continue;
            if (frame.width < 1 || frame.height < 1 || frame.bytesPerRow < frame.width) throw Error::failure("Unreadable luma plane");
            if (!frame.data) throw Error::failure("Decoded frame has no luma data");
            // Offsets are recomputed only when the width, height or row stride changes.
            if (key[0] != frame.width || key[1] != frame.height || key[2] != frame.bytesPerRow) {
                offsets = sampleOffsets(frame.width, frame.height, frame.bytesPerRow, rotation);
                key[0] = frame.width, key[1] = frame.height, key[2] = frame.bytesPerRow;
            }
            for (std::size_t i = 0; i < offsets.size(); ++i) grid[i] = frame.data[offsets[i]];
            meter.frame(grid, frame.time, fps);
            measured = true;
            lastGood = frame.time;
            // pictureEnd is the last frame's time plus its duration, when that duration is
            // positive and finite.
            pictureEnd = frame.time + (std::isfinite(frame.duration) && frame.duration > 0 ? frame.duration : 0.0);
        }
        if (!measured) throw Error::failure("No complete picture decode");
        const double trackEnd = reader.trackStart() + reader.trackDuration();
        // The picture may end up to three frames before the track, but never less than 0.5 s: at
        // 24 fps, 3/24 s is raised to 0.5 s. Below 1 fps the tolerance is 3 s.
        const double tolerance = fps >= 1 ? std::max(3.0 / fps, 0.5) : 3.0;
        if (trackEnd - pictureEnd > tolerance)
            meter.note("Picture ended early", pictureEnd, "Decoder stopped before the end of the picture track");
    } catch (const std::exception& e) {
        meter.note("Picture decode issue", measured ? std::optional<double>(lastGood) : std::nullopt,
                   std::string("Check the source or decoder \u00B7 ") + e.what());
    }
    return std::move(meter.alerts);
}

}  // namespace GateVideo

}  // namespace orvane
