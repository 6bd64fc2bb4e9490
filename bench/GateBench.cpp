// Quality gates: the sound check of a 20-minute roll (48 kHz mono, mains hum in its last minute) as
// a fraction of the sound's duration, and the picture check of a 1080p H.264 clip per minute of
// video beside decoding its frames alone. Each file is evicted from the page cache before every pass
// (checked with mincore), so each pass reads it from the drive as a check after an offload would.
// Usage: GateBench [minutes of the roll, default 20] [seconds of the 1080p clip, default 20] [passes, default 3]
#include "BenchSupport.h"
#include "analysis/GateAudio.h"
#include "analysis/GateVideo.h"
#include "platform/media/LumaFrameReader.h"
#include "platform/media/MovieWriter.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <stdexcept>
#include <string>

namespace {

double secondsOf(auto&& run) {
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void drawBusy(std::int64_t index, orvane::media::Image& frame) {
    for (int y = 0; y < frame.height; ++y) {
        std::uint8_t* row = frame.pixel(0, y);
        for (int x = 0; x < frame.width; ++x) {
            const int v = ((x + 3 * static_cast<int>(index)) ^ (y * 3)) & 0xFF;
            row[x * 4] = row[x * 4 + 1] = row[x * 4 + 2] = static_cast<std::uint8_t>(v);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    using namespace orvane;
    const double minutes = argc > 1 ? std::atof(argv[1]) : 20;
    const double clipSeconds = argc > 2 ? std::atof(argv[2]) : 20;
    const int passes = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
    bench::ScratchFolder folder;

    {
        constexpr int rate = 48000;
        const auto frames = static_cast<std::size_t>(minutes * 60 * rate);
        std::vector<float> samples(frames);
        const auto humFrom = frames > static_cast<std::size_t>(60 * rate) ? frames - static_cast<std::size_t>(60 * rate) : 0;
        for (std::size_t i = 0; i < frames; ++i) {
            const double t = static_cast<double>(i) / rate;
            double v = 0.1 * std::sin(2 * std::numbers::pi * 310 * t);
            if (i >= humFrom) v += 0.05 * std::sin(2 * std::numbers::pi * 50 * t) + 0.02 * std::sin(2 * std::numbers::pi * 100 * t);
            samples[i] = static_cast<float>(v);
        }
        const auto path = folder.path / "roll.wav";
        media::writeMovie(path, media::MovieRecipe{std::nullopt, {media::AudioTrackRecipe{media::AudioCodec::pcm16, rate, 1, std::move(samples)}}, {}});
        double best = 1e30;
        RollAudio roll;
        bench::EvictionLog evictions;
        for (int p = 0; p < passes; ++p) {
            evictions.add(bench::evict({path}));
            best = std::min(best, secondsOf([&] { roll = GateAudio::scan(path); }));
        }
        evictions.print("the roll");
        std::printf("sound check, %.0f-minute roll at 48 kHz: %.3f s, %.5f of the sound's duration (goal <= 0.01)\n", minutes, best,
                    best / (minutes * 60));
        if (roll.hum) std::printf("  hum %lld Hz found at %.1f s\n", static_cast<long long>(roll.hum->hz), roll.hum->second);
        else std::printf("  hum not found\n");
    }

    {
        media::VideoTrackRecipe v;
        v.width = 1920;
        v.height = 1080;
        v.frameCount = static_cast<std::int64_t>(clipSeconds * 24);
        v.draw = drawBusy;
        const auto path = folder.path / "clip.mp4";
        media::writeMovie(path, media::MovieRecipe{v, {}, {}});
        double decodeOnly = 1e30, gate = 1e30;
        std::size_t alerts = 0;
        bench::EvictionLog evictions;
        // Alternate the two so that neither profits from a warmer machine.
        for (int p = 0; p < passes; ++p) {
            evictions.add(bench::evict({path}));
            decodeOnly = std::min(decodeOnly, secondsOf([&] {
                                      media::LumaFrameReader reader(path);
                                      media::LumaFrame frame;
                                      while (reader.next(frame)) {
                                      }
                                  }));
            evictions.add(bench::evict({path}));
            gate = std::min(gate, secondsOf([&] { alerts = GateVideo::scan(path, 24).size(); }));
        }
        evictions.print("the clip");
        const double perMinute = 60.0 / clipSeconds;
        std::printf("picture check, 1080p H.264 at 24 fps: %.2f s per minute of video; decoding alone %.2f s per minute; ratio %.2f (goal <= 1.5); %zu alerts\n",
                    gate * perMinute, decodeOnly * perMinute, gate / decodeOnly, alerts);
    }
    return 0;
}
