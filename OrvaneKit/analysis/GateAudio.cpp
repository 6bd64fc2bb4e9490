/*
 * Measures every channel of every audio track in one-second windows of 8 kHz samples and raises
 * alerts for quiet channels, mains hum, low rumble, a lone mono channel and mono tracks far below
 * the others. scan decodes each track in turn and buffers its interleaved samples in a TrackScan
 * until a full window is there. It then hands the window to Scan::window, which asks
 * GateFrequencies for each channel's level, hum and rumble and counts runs through flag. The first
 * track's loudest channel also feeds the roll's levels, and the levels of mono tracks are compared
 * across tracks only after every track is read.
 */
#include "analysis/GateAudio.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <numbers>
#include <set>
#include <string>

#include "analysis/GateFrequencies.h"
#include "platform/core/Error.h"
#include "platform/media/AudioTrackDecoder.h"
#include "platform/media/MediaError.h"

namespace orvane {

namespace {

// Uses to_chars, so the text does not depend on the process locale; gives an empty string when the
// buffer cannot hold the result.
std::string fixed(double value, int digits) {
    char text[400];
    const auto done = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, digits);
    return done.ec == std::errc() ? std::string(text, done.ptr) : std::string();
}

// Floor for the 15–3500 Hz total, which keeps it above zero in a silent window.
constexpr double smallestNormal = 1.1754944e-38;

}  // namespace

// Returns nullptr when the FFT workspace of `size` points cannot be made; the constructor is
// private, so this is the only way to get an analyser.
std::unique_ptr<GateFrequencies> GateFrequencies::make() {
    auto fft = fft::FrequencyPower::make(size);
    if (!fft) return nullptr;
    return std::unique_ptr<GateFrequencies>(new GateFrequencies(std::move(fft)));
}

// Precomputes a Hann window over the 8000 samples, zero at n = 0 and 1 at the middle.
GateFrequencies::GateFrequencies(std::unique_ptr<fft::FrequencyPower> fft) : fft_(std::move(fft)), window_(windowLength) {
    for (int n = 0; n < windowLength; ++n)
        window_[static_cast<std::size_t>(n)] = static_cast<float>(0.5 * (1.0 - std::cos(2.0 * std::numbers::pi * n / windowLength)));
}

// Sums the power bins from lo to hi Hz, both ends included, at size / 8000 bins per Hz. For
// example, 48–52 Hz rounds 49.152 and 53.248 to bins 49 through 53. Bins past the end of the
// transform are left out.
double GateFrequencies::band(double lo, double hi) const {
    const auto a = static_cast<std::size_t>(std::lround(lo * size / 8000.0));
    const auto b = static_cast<std::size_t>(std::lround(hi * size / 8000.0));
    double sum = 0;
    for (std::size_t k = a; k <= b && k < bins_.size(); ++k) sum += bins_[k];
    return sum;
}

// Reads frame n of `channel` at index channel + channels × n, scaled to ±1 and windowed. The level
// is the unwindowed mean square in dBFS, floored at −120 dB by the 1e-12 bound.
GateFrequencies::Measure GateFrequencies::measure(std::span<const std::int16_t> samples, int channel, int channels) {
    Measure m;
    std::span<float> input = fft_->input();
    double energy = 0;
    for (int n = 0; n < windowLength; ++n) {
        const float x = static_cast<float>(samples[static_cast<std::size_t>(channel + channels * n)]) / 32768.0f;
        energy += static_cast<double>(x) * x;
        input[static_cast<std::size_t>(n)] = x * window_[static_cast<std::size_t>(n)];
    }
    m.db = 10.0 * std::log10(std::max(energy / windowLength, 1e-12));
    // band reads bins_, so every test below uses this window's spectrum.
    bins_ = fft_->transform();

    const double total = std::max(band(15, 3500), smallestNormal);
    double best = 0;
    // Hum needs a peak at f ± 2 Hz that is nine times the mean of its side bands (4–8 Hz off on
    // each side) and above 1.2% of the total. Together with its second and third harmonics, each
    // counted only when it stands out the same way, it must top 5.5% of the total. A window
    // quieter than −57 dBFS has no hum, and of 50 and 60 Hz the larger sum wins.
    for (int f : {50, 60}) {
        const auto peak = [&](double c) {
            const double p = band(c - 2, c + 2);
            const double side = std::max((band(c - 8, c - 4) + band(c + 4, c + 8)) / 2.0, 1e-10);
            return std::pair{p, side};
        };
        const auto [p1, s1] = peak(f);
        const auto [p2, s2] = peak(2.0 * f);
        const auto [p3, s3] = peak(3.0 * f);
        const double harmonics = (p2 > 9 * s2 ? p2 : 0.0) + (p3 > 9 * s3 ? p3 : 0.0);
        const bool candidate = m.db > -57 && p1 > 9 * s1 && p1 > 0.012 * total && p1 + harmonics > 0.055 * total;
        if (candidate && p1 + harmonics > best) {
            best = p1 + harmonics;
            m.hum = f;
        }
    }

    // Rumble needs a window above −45 dBFS whose 15–99 Hz power is over three times its 120–3000
    // Hz power and over 62% of the total. At least three of the four sub-bands must each hold more
    // than 7.5% of that power, and a window with hum never counts as rumble.
    const double low = band(15, 99);
    const double mid = band(120, 3000);
    int strong = 0;
    for (auto [lo, hi] : {std::pair{16, 35}, std::pair{36, 59}, std::pair{60, 79}, std::pair{80, 99}})
        if (band(lo, hi) > 0.075 * low) ++strong;
    m.rumble = m.db > -45 && low > 3 * mid && low > 0.62 * total && strong >= 3 && !m.hum;
    return m;
}

namespace GateAudio {

namespace {

constexpr int rate = 8000;

enum class Rule { quiet = 0, hum50 = 1, hum60 = 2, rumble = 3 };

struct TrackScan {
    std::vector<std::int16_t> pending;
    double windowStart = 0;
    int channels = 0;
    // Counts the consecutive windows in which each (channel, rule) held. reported keeps alerts to
    // one per channel and rule in this track, even after a break clears runs.
    std::map<std::pair<int, Rule>, int> runs;
    std::set<std::pair<int, Rule>> reported;
};

struct Scan {
    int trackCount = 0;
    RollAudio roll;
    std::unique_ptr<GateFrequencies> frequencies;
    // Whole second → track → level, for mono tracks of a file with several tracks.
    std::map<std::int64_t, std::map<int, double>> monoLevels;
    std::vector<std::int16_t> channelSamples;

    // Counts a rule's run; returns the count after this window.
    int flag(TrackScan& ts, int track, int channel, Rule rule, bool holds, const char* title, const std::string& detail) {
        // An alert fires when the run reaches exactly 3 and is dated to the first of the three
        // windows: windows starting at 10, 11 and 12 s give an alert at 10 s.
        int& run = ts.runs[{channel, rule}];
        run = holds ? run + 1 : 0;
        if (run == 3 && ts.reported.insert({channel, rule}).second)
            roll.gateAlerts.push_back(GateAlert{
                .title = title,
                .second = std::max(ts.windowStart - 2.0, 0.0),
                .detail = "Track " + std::to_string(track + 1) + ", Ch " + std::to_string(channel + 1) + " \u00B7 " + detail,
            });
        return run;
    }

    void window(TrackScan& ts, int track) {
        const int c = ts.channels;
        std::vector<GateFrequencies::Measure> measures;
        measures.reserve(static_cast<std::size_t>(c));
        for (int k = 0; k < c; ++k) measures.push_back(frequencies->measure(ts.pending, k, c));
        // Only mono tracks of a file with two or more tracks are kept for compareMonoTracks; the
        // min keeps the rounded second inside the int64 range.
        if (c == 1 && trackCount >= 2) {
            const auto second = static_cast<std::int64_t>(std::round(std::min(ts.windowStart, 1e15)));
            monoLevels[second][track] = measures[0].db;
        }
        double loudest = -1e300;
        // The strict > makes the first channel win a tie.
        int loudestChannel = 0;
        for (int k = 0; k < c; ++k)
            if (measures[static_cast<std::size_t>(k)].db > loudest) loudest = measures[static_cast<std::size_t>(k)].db, loudestChannel = k;

        for (int k = 0; k < c; ++k) {
            const GateFrequencies::Measure& m = measures[static_cast<std::size_t>(k)];
            // A mono channel counts as quiet only when it is the file's single track and below −60
            // dBFS. With several channels, a channel is quiet below −60 or more than 24 dB under
            // the loudest, and only while the loudest is above −55, so the loudest channel itself
            // is never quiet.
            const bool quiet = c == 1 ? (m.db < -60 && trackCount == 1) : (loudest > -55 && (m.db < -60 || loudest - m.db > 24));
            flag(ts, track, k, Rule::quiet, quiet, "Check quiet channel", fixed(m.db, 1) + " dBFS");
            for (int f : {50, 60}) {
                const std::string title = "Possible " + std::to_string(f) + " Hz mains hum";
                const int run = flag(ts, track, k, f == 50 ? Rule::hum50 : Rule::hum60, m.hum == f, title.c_str(), "Persistent spectral peak");
                // The roll's hum is the first hum run to reach three windows on any channel of any
                // track.
                if (run == 3 && !roll.hum) roll.hum = HumFinding{.hz = f, .second = std::max(ts.windowStart - 2.0, 0.0)};
            }
            flag(ts, track, k, Rule::rumble, m.rumble, "Check low-frequency rumble", "Sustained energy below 100 Hz");
        }

        // Only track 0 feeds the roll's levels, through this window's loudest channel, which may
        // differ from one second to the next.
        if (track == 0) {
            channelSamples.resize(GateFrequencies::windowLength);
            for (std::size_t n = 0; n < channelSamples.size(); ++n)
                channelSamples[n] = ts.pending[static_cast<std::size_t>(loudestChannel) + static_cast<std::size_t>(c) * n];
            roll.consume(channelSamples, false);
        }
    }

    // A skipped second restarts every count, and the counts of tracks absent this second are
    // dropped. A track holds when at least two mono tracks have levels that second, the loudest is
    // above −55 dBFS, and this one is below −60 or more than 24 dB under it; three seconds in a
    // row give one alert per track.
    void compareMonoTracks() {
        std::map<int, int> counters;
        std::set<int> reported;
        std::optional<std::int64_t> previous;
        for (const auto& [second, levels] : monoLevels) {
            if (!previous || second != *previous + 1) counters.clear();
            previous = second;
            double loudest = -120;
            bool any = false;
            for (const auto& [track, level] : levels) {
                if (!any || level > loudest) loudest = level;
                any = true;
            }
            for (auto it = counters.begin(); it != counters.end();)
                it = levels.contains(it->first) ? std::next(it) : counters.erase(it);
            for (const auto& [track, level] : levels) {
                const bool holds = levels.size() >= 2 && loudest > -55 && (level < -60 || loudest - level > 24);
                int& run = counters[track];
                run = holds ? run + 1 : 0;
                if (run == 3 && reported.insert(track).second)
                    roll.gateAlerts.push_back(GateAlert{
                        .title = "Check quiet channel",
                        .second = std::max(static_cast<double>(second) - 2.0, 0.0),
                        .detail = "Track " + std::to_string(track + 1) + ", Ch 1 \u00B7 " + fixed(loudest - level, 1) +
                                  " dB below the loudest mono track",
                    });
            }
        }
    }
};

}  // namespace

// Opening a track, a bad channel layout or cancellation (checked before each block) throws and
// drops everything gathered.
RollAudio scan(const std::filesystem::path& file, std::stop_token stop) {
    media::AudioTrackDecoder decoder(file, rate);
    Scan s;
    s.frequencies = GateFrequencies::make();
    if (!s.frequencies) throw Error::failure("Audio spectrum setup failed.");
    s.trackCount = decoder.trackCount();

    media::PcmBlock block;
    for (int t = 0; t < s.trackCount; ++t) {
        try {
            decoder.open(t);
        } catch (const Error&) {
            throw Error::failure("Cannot inspect audio track " + std::to_string(t + 1) + ".");
        }
        TrackScan ts;
        bool anyBuffer = false;
        for (;;) {
            if (stop.stop_requested()) throw Cancelled();
            if (!decoder.read(block)) break;
            const int c = block.channels;
            // A track must keep one channel count, from 1 to 128, over all its blocks.
            if (c < 1 || c > 128 || (ts.channels != 0 && c != ts.channels))
                throw Error::failure("Audio channel layout changed during inspection.");
            if (!anyBuffer) {
                anyBuffer = true;
                ts.channels = c;
                // A block time that is not finite or is negative starts the windows at 0.
                ts.windowStart = std::isfinite(block.time) && block.time >= 0 ? block.time : 0.0;
                if (t == 0) s.roll.firstSecond = ts.windowStart;
                if (c == 1 && s.trackCount == 1)
                    s.roll.gateAlerts.push_back(GateAlert{.title = "Single-channel audio", .second = std::nullopt, .detail = "One recorded mono channel"});
            } else if (std::isfinite(block.time)) {
                // The expected time comes from the frames still pending. With windowStart at 3.0
                // and 4000 mono frames pending, the block is expected at 3.5 s, so one stamped 3.6
                // s is a break. A block with a non-finite time is treated as continuous.
                const double expected = ts.windowStart + static_cast<double>(ts.pending.size() / static_cast<std::size_t>(c)) / rate;
                if (std::fabs(block.time - expected) > 0.05) {
                    // A break in the stream: start the windows again at the new time.
                    ts.windowStart = block.time;
                    ts.pending.clear();
                    ts.runs.clear();
                }
            }
            ts.pending.insert(ts.pending.end(), block.samples.begin(), block.samples.end());
            const std::size_t windowSize = static_cast<std::size_t>(c) * GateFrequencies::windowLength;
            std::size_t used = 0;
            // Each window takes channels × 8000 samples and advances exactly one second. The
            // measured prefix is erased before the next window, so window always finds its samples
            // at the front.
            while (ts.pending.size() - used >= windowSize) {
                if (used > 0) {
                    ts.pending.erase(ts.pending.begin(), ts.pending.begin() + static_cast<std::ptrdiff_t>(used));
                    used = 0;
                }
                s.window(ts, t);
                used = windowSize;
                ts.windowStart += 1.0;
            }
            if (used > 0) ts.pending.erase(ts.pending.begin(), ts.pending.begin() + static_cast<std::ptrdiff_t>(used));
        }
        // The remainder of track 0, less than a window, goes to the roll from channel 0 as its
        // last block before flush.
        if (t == 0 && anyBuffer) {
            std::vector<std::int16_t> rest;
            for (std::size_t i = 0; i < ts.pending.size(); i += static_cast<std::size_t>(ts.channels)) rest.push_back(ts.pending[i]);
            s.roll.consume(rest, true);
            s.roll.flush();
        }
    }
    // This runs only after every track, since each second's comparison needs all mono tracks.
    s.compareMonoTracks();
    return std::move(s.roll);
}

}  // namespace GateAudio

}  // namespace orvane
