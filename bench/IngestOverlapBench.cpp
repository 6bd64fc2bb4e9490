// How much of the clip analysis an ingest hides behind the card's copy. One card of camera clips
// (by default twelve 60 s 1080p movies with sound) is
//   (a) offloaded alone to two destinations with read-back,
//   (b) ingested with analysis during the copy, no dailies,
//   (c) analysed alone, three at a time, from the copies of (a),
// with every file of the run evicted from the page cache before each run (checked with mincore). Hidden share = (a + c − b) ÷ c; the goal is 0.7 or more.
//
//     IngestOverlapBench [clips] [seconds] [work folder]

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "ingest/IngestPipeline.h"
#include "offload/CardOffload.h"
#include "platform/concurrency/WorkerPool.h"
#include "platform/media/MovieWriter.h"

namespace fs = std::filesystem;
using namespace orvane;

namespace {

double since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A camera-like 1080p movie: a grain of moving 4×4 blocks, so the file is as heavy as a real
// one, and a voice-band tone with noise for sound.
void writeClip(const fs::path& path, double seconds) {
    media::MovieRecipe recipe;
    media::VideoTrackRecipe video;
    video.codec = media::VideoCodec::h264;
    video.width = 1920;
    video.height = 1080;
    video.frameCount = static_cast<std::int64_t>(seconds * 24);
    video.timecode = "01:00:00:00";
    video.draw = [](std::int64_t index, media::Image& frame) {
        std::uint32_t x = static_cast<std::uint32_t>(index) * 2654435761u + 1;
        for (int by = 0; by < frame.height; by += 4)
            for (int bx = 0; bx < frame.width; bx += 4) {
                x ^= x << 13;
                x ^= x >> 17;
                x ^= x << 5;
                const auto level = static_cast<std::uint8_t>(64 + (x & 127));
                for (int y = by; y < by + 4 && y < frame.height; ++y)
                    for (int px = bx; px < bx + 4 && px < frame.width; ++px) {
                        std::uint8_t* p = frame.pixel(px, y);
                        p[0] = level;
                        p[1] = static_cast<std::uint8_t>(level / 2 + (x >> 24) / 4);
                        p[2] = static_cast<std::uint8_t>(255 - level);
                    }
            }
    };
    recipe.video = video;
    media::AudioTrackRecipe sound;
    sound.codec = media::AudioCodec::aac;
    sound.channels = 2;
    const auto frames = static_cast<std::size_t>(seconds * sound.sampleRate);
    sound.samples.resize(frames * 2);
    std::uint32_t n = 7;
    for (std::size_t i = 0; i < frames; ++i) {
        n = n * 1664525u + 1013904223u;
        const double t = static_cast<double>(i) / sound.sampleRate;
        const float v = static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * 220 * t) + 0.05 * ((n >> 8) / 16777216.0 - 0.5));
        sound.samples[2 * i] = sound.samples[2 * i + 1] = v;
    }
    recipe.audio.push_back(std::move(sound));
    media::writeMovie(path, recipe);
}

}  // namespace

int main(int argc, char** argv) {
    const int clips = argc > 1 ? std::max(1, std::atoi(argv[1])) : 12;
    const double seconds = argc > 2 ? std::max(1.0, std::atof(argv[2])) : 60;
    const fs::path root = argc > 3 ? fs::path(argv[3]) : fs::temp_directory_path() / "orvane-ingest-bench";
    const fs::path card = root / "card" / "A001";
    fs::remove_all(root);
    fs::create_directories(card);
    double load[3] = {0, 0, 0};
    if (::getloadavg(load, 3) > 0) std::printf("load average at the start: %.1f\n", load[0]);

    std::printf("Writing %d clips of %.0f s at 1920x1080 ...\n", clips, seconds);
    const auto generating = std::chrono::steady_clock::now();
    char name[32];
    std::snprintf(name, sizeof name, "C%03d.mov", 1);
    writeClip(card / name, seconds);
    for (int i = 2; i <= clips; ++i) {
        std::snprintf(name, sizeof name, "C%03d.mov", i);
        fs::copy_file(card / "C001.mov", card / name);
    }
    const double clipMB = static_cast<double>(fs::file_size(card / "C001.mov")) / (1 << 20);
    std::printf("  %.1f s; %.0f MB per clip, %.0f MB in all\n", since(generating), clipMB, clipMB * clips);

    // The first analysis of a process loads the face, text and speech models; neither timed run
    // should carry that alone.
    VideoClip warm;
    warm.sourceURL = Url::fileURL((card / "C001.mov").string());
    warm.cardName = "A001";
    (void)IngestPipeline::analyzeSingleVideo({.file = card / "C001.mov", .copy = warm, .thumbnailsDirectory = root / "warm"});

    // (b) The ingest: analysis while the card copies.
    bench::EvictionLog evictions;
    evictions.add(bench::evict({root}));
    std::atomic<std::int64_t> peakDecoders = 0;
    std::atomic<double> lastClip = 0;
    auto start = std::chrono::steady_clock::now();
    const auto shoot = IngestPipeline::runOffloadAndAnalyze({
        .cardRoots = {card},
        .shootName = "Ingest",
        .primaryDestination = root / "b" / "primary",
        .backupDestination = root / "b" / "backup",
        .settings = {.writeASCMHL = true, .verifyReadBack = true, .analyzeDuringCopy = true},
        .thumbnailsDirectory = root / "b" / "thumbs"},
        {.onTelemetry =
            [&](const IngestTelemetry& t) {
                auto seen = peakDecoders.load();
                while (t.activeDecoders > seen && !peakDecoders.compare_exchange_weak(seen, t.activeDecoders)) {
                }
            },
        .onClipReady = [&](const VideoClip&) { lastClip = since(start); },
    });
    const double b = since(start);
    // Its copies are not needed again; the disk holds the card and one offload at a time.
    fs::remove_all(root / "b");

    // (a) The offload alone.
    evictions.add(bench::evict({root}));
    start = std::chrono::steady_clock::now();
    const auto copied = OffloadEngine::offloadCard({.cardRoot = card,
                                                    .cardName = "A001",
                                                    .shootName = "Offload",
                                                    .primaryDestination = root / "a" / "primary",
                                                    .backupDestination = root / "a" / "backup",
                                                    .settings = {.writeASCMHL = true, .verifyReadBack = true}});
    const double a = since(start);

    // (c) The same analyses alone, three at a time, on the copies of (a).
    evictions.add(bench::evict({root}));
    start = std::chrono::steady_clock::now();
    {
        // At the ingest's own priority, so that both runs meet the same competition for the cores.
        WorkerPool pool(3, IngestPipeline::kAnalysisNiceness);
        for (const auto& r : copied.records)
            pool.submit([&root, r] {
                (void)IngestPipeline::analyzeSingleVideo({.file = r.primaryURL,
                                                          .copy = IngestPipeline::copyOf(r, "A001"),
                                                          .cardFile = r.entry.sourceURL,
                                                          .thumbnailsDirectory = root / "c" / "thumbs"});
            });
    }
    const double c = since(start);

    std::printf("clips analysed during the ingest: %zu, most decoders at once: %lld\n", shoot.clips.size(),
                static_cast<long long>(peakDecoders.load()));
    std::printf("last clip reported after %.2f s of the ingest\n", lastClip.load());
    std::printf("(a) offload alone:           %7.2f s\n", a);
    std::printf("(b) ingest with analysis:    %7.2f s\n", b);
    std::printf("(c) analyses alone, 3 at once: %5.2f s\n", c);
    evictions.print("every file of the card and the copies");
    std::printf("hidden share (a + c - b) / c: %.2f (goal >= 0.70; at most a / c = %.2f)\n", (a + c - b) / c, a / c);
    if (::getloadavg(load, 3) > 0) std::printf("load average at the end: %.1f\n", load[0]);
    fs::remove_all(root);
    return 0;
}
