// Picture analysis of a clip against decoding the same frames: a 60-second 1080p H.264 clip with a
// face in it, analysed at the ingest's budget of 45 instants (frame measures, faces and landmarks on
// the even frames, face prints, scene labels, thumbnail and filmstrip), beside only decoding those
// 45 frames at the analysis size. The clip is evicted from the page cache before every pass.
// Usage: PictureAnalysisBench [seconds of the clip, default 60] [rounds, default 3]
#include "BenchPortrait.h"
#include "BenchSupport.h"
#include "analysis/VisualAnalyzerClip.h"
#include "analysis/VisualAnalyzerFrames.h"
#include "platform/media/MovieWriter.h"
#include "platform/media/VideoFrameReader.h"
#include "platform/vision/ImageCodec.h"
#include "platform/vision/Vision.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bench::EvictionLog evictions;

// One run starting with `file` out of the page cache, in seconds.
template <typename F>
double coldSeconds(const std::filesystem::path& file, F&& run) {
    evictions.add(bench::evict({file}));
    const auto start = std::chrono::steady_clock::now();
    run();
    return secondsSince(start);
}

using bench::median;

}  // namespace

int main(int argc, char** argv) {
    using namespace orvane;
    const double clipSeconds = argc > 1 ? std::max(1.0, std::atof(argv[1])) : 60.0;
    const int passes = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    bench::ScratchFolder folder;

    const auto portrait = bench::portrait();
    if (!portrait) return 1;
    const auto face = portrait->scaled(1080, 1080);
    std::printf("writing a %.0f s 1080p H.264 clip...\n", clipSeconds);
    const auto clip = folder.path / "interview.mov";
    const auto v = bench::interviewPicture(face, clipSeconds);
    media::writeMovie(clip, media::MovieRecipe{v, {}, {}});

    const auto loadStart = std::chrono::steady_clock::now();
    vision::loadFaceModels();
    std::printf("face models loaded once in %.3f s (not counted below)\n", secondsSince(loadStart));

    const auto times = VisualAnalyzer::frameSampleTimes(clipSeconds, VisualAnalyzer::kDefaultFrameBudget);
    std::size_t faces = 0, tracks = 0;
    VideoTechnicalMetadata metadata;
    metadata.duration = clipSeconds;
    const auto decode = [&] {
        media::VideoFrameReader reader(clip);
        for (const double t : times)
            (void)reader.frameNear(t, 0.25, VisualAnalyzer::kAnalysisFrameWidth, VisualAnalyzer::kAnalysisFrameHeight);
    };
    const auto analyse = [&] {
        const auto out = VisualAnalyzer::analyze({.file = clip,
                                                  .metadata = metadata,
                                                  .thumbnailsDirectory = folder.path / "Thumbnails",
                                                  .clipID = Uuid::random()});
        faces = 0;
        for (const auto& s : out.samples) faces += s.faceCount > 0 ? 1 : 0;
        tracks = out.faceTracks ? out.faceTracks->size() : 0;
    };
    // Rounds of both, the order turning each round, so that a change in the machine's load meets both.
    std::printf("%u cores, load average%s\n", std::thread::hardware_concurrency(), bench::loadAverage().c_str());
    std::vector<double> decodes, analyses, ratios;
    for (int round = 0; round < passes; ++round) {
        double d = 0, a = 0;
        if (round % 2 == 0) {
            d = coldSeconds(clip, decode);
            a = coldSeconds(clip, analyse);
        } else {
            a = coldSeconds(clip, analyse);
            d = coldSeconds(clip, decode);
        }
        decodes.push_back(d);
        analyses.push_back(a);
        ratios.push_back(a / d);
    }
    std::printf("frames: %zu instants of a %.0f s 1080p clip, %zu with a face, %zu face track(s)\n", times.size(),
                clipSeconds, faces, tracks);
    std::printf("  decode only:       median %.3f s, lowest %.3f s a clip\n", median(decodes),
                *std::min_element(decodes.begin(), decodes.end()));
    std::printf("  picture analysis:  median %.3f s, lowest %.3f s a clip\n", median(analyses),
                *std::min_element(analyses.begin(), analyses.end()));
    std::printf("  ratio of each round: median %.2f, lowest %.2f (goal <= 2)\n", median(ratios),
                *std::min_element(ratios.begin(), ratios.end()));
    std::printf("  load average at the end%s\n", bench::loadAverage().c_str());
    evictions.print("the clip");
    return 0;
}
