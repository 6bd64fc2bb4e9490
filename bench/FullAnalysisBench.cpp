// The whole analysis of one landed clip, speech included, against what reading the clip costs any
// tool: a 60-second 1080p H.264 clip with a face in it and a spoken sound track (espeak-ng lines,
// PCM at 48 kHz, as a camera records it), analysed as an offload does it (probe, picture analysis,
// sound measures, on-device transcript and its analysis), beside `ffmpeg -i clip -f null -`,
// which decodes every frame and every sample. Models are loaded by one pass before the rounds
// (not counted); the clip is evicted from the page cache before every side, checked with mincore.
// The same clip with a slate board held up through its first 3 s is analysed too: reading a board
// costs more than looking for one in vain.
// Usage: FullAnalysisBench [seconds of the clip, default 60] [rounds, default 3]
#include "BenchPortrait.h"
#include "BenchSupport.h"
#include "SpeechSets.h"
#include "analysis/GeneratedSlates.h"
#include "ingest/IngestPipeline.h"
#include "platform/media/MovieWriter.h"
#include "platform/vision/ImageCodec.h"
#include "platform/vision/Vision.h"

#include <sys/resource.h>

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

using bench::median;

}  // namespace

int main(int argc, char** argv) {
    using namespace orvane;
    const double clipSeconds = argc > 1 ? std::max(5.0, std::atof(argv[1])) : 60.0;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    bench::ScratchFolder folder;

    const auto portrait = bench::portrait();
    if (!portrait) return 1;

    // Lines of dialogue and set calls one after another, half a second apart, to the clip's end.
    constexpr int rate = 48000;
    const auto frames = static_cast<std::size_t>(clipSeconds * rate);
    std::vector<float> sound;
    for (std::size_t line = 0; sound.size() < frames; ++line) {
        const auto spoken = speechsets::speak(folder.path, speechsets::tuningSet[line % speechsets::tuningSet.size()],
                                              speechsets::voices[line % speechsets::voices.size()], rate);
        if (spoken.empty()) {
            std::fprintf(stderr, "espeak-ng could not speak the dialogue\n");
            return 1;
        }
        sound.insert(sound.end(), spoken.begin(), spoken.end());
        sound.resize(sound.size() + rate / 2, 0.0F);
    }
    sound.resize(frames);
    std::vector<float> stereo(frames * 2);
    for (std::size_t i = 0; i < frames; ++i) stereo[2 * i] = stereo[2 * i + 1] = sound[i];

    std::printf("writing a %.0f s 1080p H.264 clip with spoken sound...\n", clipSeconds);
    const auto face = portrait->scaled(1080, 1080);
    const auto clip = folder.path / "interview.mov";
    const auto v = bench::interviewPicture(face, clipSeconds);
    const media::AudioTrackRecipe track{media::AudioCodec::pcm16, rate, 2, std::move(stereo)};
    media::writeMovie(clip, media::MovieRecipe{v, {track}, {}});
    const auto slated = folder.path / "slated.mov";
    {
        namespace gen = testing::generated;
        const auto board = gen::draw({.paper = {"black", 0.06, 0.06, 0.07}, .ink = {"white", 0.96, 0.96, 0.96},
                                      .font = "DejaVu Sans Bold", .arrangement = gen::Arrangement::ruledCells, .degrees = 3,
                                      .width = 0.7, .scene = "31", .take = "4", .roll = "A012"},
                                     1920, 1080);
        auto withBoard = v;
        withBoard.draw = [&](std::int64_t index, media::Image& frame) {
            if (index < 3 * 24) frame = board;
            else v.draw(index, frame);
        };
        media::writeMovie(slated, media::MovieRecipe{withBoard, {track}, {}});
    }

    std::size_t words = 0;
    bool faces = false;
    std::string slate = "none";
    const auto analyseClip = [&](const std::filesystem::path& file) {
        VideoClip copy;
        copy.sourceURL = Url::fileURL(file.string());
        const VideoClip out = IngestPipeline::analyzeSingleVideo({.file = file,
                                                                  .copy = copy,
                                                                  .thumbnailsDirectory = folder.path / "Thumbnails",
                                                                  .enableOnDeviceSpeech = true,
                                                                  .transcriptLocale = "en-US"});
        words = out.audio.words.size();
        faces = out.faceTracks && !out.faceTracks->empty();
        if (out.slate) slate = out.slate->scene + "/" + out.slate->take + "/" + out.slate->roll;
        return true;
    };
    const auto analyse = [&] { return analyseClip(clip); };
    const auto analyseSlated = [&] { return analyseClip(slated); };
    const auto decode = [&] { return bench::run({"ffmpeg", "-v", "error", "-i", clip.string(), "-f", "null", "-"}); };

    const auto loadStart = std::chrono::steady_clock::now();
    vision::loadFaceModels();
    analyse();
    std::printf("models loaded by one pass in %.2f s (not counted)\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - loadStart).count());

    std::printf("%u cores, load average%s\n", std::thread::hardware_concurrency(), bench::loadAverage().c_str());
    bench::EvictionLog evictions;
    // Processor time as well as wall time: on a loaded machine the wall time says more about the
    // other processes than about either side.
    const auto cpuSeconds = [](int who) {
        rusage usage{};
        ::getrusage(who, &usage);
        return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
               static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    };
    std::vector<double> ourCPU, theirCPU;
    const auto cold = [&](const auto& run, int who, std::vector<double>& cpu) {
        evictions.add(bench::evict({clip, slated}));
        const double cpuStart = cpuSeconds(who);
        const auto start = std::chrono::steady_clock::now();
        if (!run()) {
            std::fprintf(stderr, "a side failed\n");
            std::exit(1);
        }
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        cpu.push_back(cpuSeconds(who) - cpuStart);
        return wall;
    };
    const auto analyseCold = [&] { return cold(analyse, RUSAGE_SELF, ourCPU); };
    const auto decodeCold = [&] { return cold(decode, RUSAGE_CHILDREN, theirCPU); };
    std::vector<double> slatedCPU, slatedWall;
    std::vector<double> ours, theirs, ratios;
    // The order turns each round, so that a change in the machine's load meets both.
    for (int round = 0; round < rounds; ++round) {
        double a = 0, d = 0;
        if (round % 2 == 0) {
            a = analyseCold();
            d = decodeCold();
        } else {
            d = decodeCold();
            a = analyseCold();
        }
        ours.push_back(a);
        theirs.push_back(d);
        ratios.push_back(a / d);
        slatedWall.push_back(cold(analyseSlated, RUSAGE_SELF, slatedCPU));
    }
    std::printf("full analysis with speech of a %.0f s 1080p clip: %zu words heard, faces %s\n", clipSeconds, words,
                faces ? "found" : "not found");
    std::printf("  ffmpeg -i clip -f null -: median %.3f s, lowest %.3f s\n", median(theirs),
                *std::min_element(theirs.begin(), theirs.end()));
    std::printf("  full analysis:            median %.3f s, lowest %.3f s\n", median(ours),
                *std::min_element(ours.begin(), ours.end()));
    std::printf("  ratio of each round: median %.2f, lowest %.2f (goal <= 3)\n", median(ratios),
                *std::min_element(ratios.begin(), ratios.end()));
    std::printf("  processor time (user + system), median: ffmpeg %.2f s, analysis %.2f s\n", median(theirCPU),
                median(ourCPU));
    std::printf("  the same clip with a slate board for its first 3 s (read %s): median %.3f s, lowest %.3f s, "
                "processor time %.2f s\n",
                slate.c_str(), median(slatedWall), *std::min_element(slatedWall.begin(), slatedWall.end()), median(slatedCPU));
    std::printf("  load average at the end%s\n", bench::loadAverage().c_str());
    evictions.print("the clip");
    return 0;
}
