// Clip probe and frame measures: probing 200 small movies on a warm cache, and sampling a 60-second
// 1080p H.264 clip at the analysis instants with and without measuring each frame, the clip evicted
// from the page cache before every run.
// Usage: MediaAnalysisBench [seconds of the long clip, default 60] [passes, default 5]
#include "BenchSupport.h"
#include "analysis/VideoMetadataReader.h"
#include "analysis/VisualAnalyzerFrames.h"
#include "platform/media/MovieWriter.h"
#include "platform/media/VideoFrameReader.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace {

template <typename F>
double bestSeconds(int passes, F&& run) {
    double best = 1e30;
    for (int i = 0; i < passes; ++i) {
        const auto start = std::chrono::steady_clock::now();
        run();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

// A moving picture with fine detail, so that the encoder and the decoder have real work.
void drawBusy(std::int64_t index, orvane::media::Image& frame) {
    for (int y = 0; y < frame.height; ++y) {
        std::uint8_t* row = frame.pixel(0, y);
        for (int x = 0; x < frame.width; ++x) {
            const int v = ((x + 3 * static_cast<int>(index)) ^ (y * 3)) & 0xFF;
            row[x * 4] = static_cast<std::uint8_t>(v);
            row[x * 4 + 1] = static_cast<std::uint8_t>((v * 7 + y) & 0xFF);
            row[x * 4 + 2] = static_cast<std::uint8_t>((x / 8 * 16 + index) & 0xFF);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    using namespace orvane;
    const double clipSeconds = argc > 1 ? std::atof(argv[1]) : 60.0;
    const int passes = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    bench::ScratchFolder folder;

    // 200 small movies of the kinds a card holds.
    std::vector<std::filesystem::path> files;
    for (int i = 0; i < 200; ++i) {
        media::MovieRecipe recipe;
        media::VideoTrackRecipe v;
        v.codec = i % 3 == 0 ? media::VideoCodec::proresProxy : media::VideoCodec::h264;
        v.frameCount = 12;
        if (i % 2 == 0) v.timecode = "01:00:00:00";
        recipe.video = v;
        if (i % 4 != 3) recipe.audio.push_back({media::AudioCodec::pcm16, 48000, 2, std::vector<float>(48000, 0.1f)});
        const auto path = folder.path / ("C" + std::to_string(1000 + i) + ".mov");
        media::writeMovie(path, recipe);
        files.push_back(path);
    }
    for (const std::filesystem::path& f : files) (void)VideoMetadataReader::inspect(f, "A001");  // warm the cache
    const double probe = bestSeconds(passes, [&] {
        for (const std::filesystem::path& f : files) (void)VideoMetadataReader::inspect(f, "A001");
    });
    std::printf("probe: 200 files in %.3f s (%.2f ms a file, warm cache)\n", probe, probe * 1000 / 200);

    // The long clip, at the analysis budget of 45 instants.
    std::printf("writing a %.0f s 1080p H.264 clip...\n", clipSeconds);
    const auto clip = folder.path / "long.mov";
    media::VideoTrackRecipe v;
    v.codec = media::VideoCodec::h264;
    v.width = 1920;
    v.height = 1080;
    v.frameCount = static_cast<std::int64_t>(clipSeconds * 24);
    v.draw = drawBusy;
    media::writeMovie(clip, media::MovieRecipe{v, {}, {}});
    const auto times = VisualAnalyzer::frameSampleTimes(std::max(clipSeconds, 0.1), 45);

    // Decoding dominates and the machine may be busy: alternate the two runs and keep the best of each.
    double decodeOnly = 1e30, measured = 1e30, measuring = 1e30, sink = 0;
    bench::EvictionLog evictions;
    for (int pass = 0; pass < passes; ++pass) {
        evictions.add(bench::evict({clip}));
        decodeOnly = std::min(decodeOnly, bestSeconds(1, [&] {
            media::VideoFrameReader reader(clip);
            for (const double t : times) (void)reader.frameNear(t, 0.1, VisualAnalyzer::measureWidth, VisualAnalyzer::measureHeight);
        }));
        double measuringThisPass = 0;
        evictions.add(bench::evict({clip}));
        measured = std::min(measured, bestSeconds(1, [&] {
            media::VideoFrameReader reader(clip);
            std::optional<std::vector<float>> grid;
            for (const double t : times)
                if (const auto frame = reader.frameNear(t, 0.1, VisualAnalyzer::measureWidth, VisualAnalyzer::measureHeight)) {
                    const auto start = std::chrono::steady_clock::now();
                    sink += VisualAnalyzer::measureFrame(*frame, grid).sharpness;
                    measuringThisPass += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                }
        }));
        measuring = std::min(measuring, measuringThisPass);
    }
    std::printf("frames: %zu instants of a %.0f s 1080p clip, best of %d passes\n", times.size(), clipSeconds, passes);
    std::printf("  decode only:        %.3f s a clip\n", decodeOnly);
    std::printf("  decode and measure: %.3f s a clip (measuring alone %.1f ms)\n", measured, measuring * 1000);
    std::printf("  ratio: %.3f (goal <= 1.3); measuring over decoding: %.4f%s\n", measured / decodeOnly, measuring / decodeOnly,
                sink < 0 ? " " : "");
    evictions.print("the long clip");
    return 0;
}
