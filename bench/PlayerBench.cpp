// The preview player's exact seeks and playback:
// - seek latency over 200 random frames of a 60 s 1080p25 H.264 movie with a 2 s GOP, from the
//   seek call to the frame on screen, beside the media layer decoding the same frames from their
//   keyframes (what any exact seek has to do);
// - the time between frames while playing, without and with a look (lut3d, trilinear).
// Goals: seek p50 ≤ 1.5 × the decoder's; with a look, p95 frame time < 40 ms.
// The movie is evicted from the page cache before each pass, and the eviction is checked.
#include "BenchSupport.h"

#include "platform/concurrency/ManualUiDispatcher.h"
#include "platform/media/MovieWriter.h"
#include "platform/media/VideoFrameReader.h"
#include "platform/player/MpvPlayer.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <vector>

namespace fs = std::filesystem;
using namespace orvane;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int rate = 25;
constexpr int frames = 60 * rate;

// Drops the file's pages and returns how many are still resident (0 when evicted).
std::size_t evict(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return SIZE_MAX;
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    const auto size = static_cast<std::size_t>(fs::file_size(path));
    void* map = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
    std::size_t resident = 0;
    if (map != MAP_FAILED) {
        const long page = ::sysconf(_SC_PAGESIZE);
        std::vector<unsigned char> pages((size + static_cast<std::size_t>(page) - 1) / static_cast<std::size_t>(page));
        if (::mincore(map, size, pages.data()) == 0)
            for (const unsigned char p : pages) resident += p & 1;
        ::munmap(map, size);
    }
    ::close(fd);
    return resident;
}

void requireCold(const fs::path& path) {
    const std::size_t resident = evict(path);
    std::printf("  evicted %s: %zu pages still resident\n", path.filename().c_str(), resident);
}

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(p * static_cast<double>(values.size())))];
}

double milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Rig {
    std::shared_ptr<ManualUiDispatcher> ui = std::make_shared<ManualUiDispatcher>();
    player::MpvPlayer player{ui, player::MpvPlayer::Options{"libmpv", "null", std::nullopt}};
    std::unique_ptr<player::MpvPlayer::SoftwareSurface> surface;
    std::vector<Clock::time_point> drawn;

    Rig() {
        surface = player.openSoftwareSurface([this] {
            (void)surface->render(320, 180);
            drawn.push_back(Clock::now());
        });
    }
    template <typename Done>
    bool pump(Done done, double seconds = 20) {
        const auto until = Clock::now() + std::chrono::duration<double>(seconds);
        while (Clock::now() < until) {
            ui->runPendingWithin(std::chrono::milliseconds(5));
            if (done()) return true;
        }
        return false;
    }
};

}  // namespace

int main() {
    bench::ScratchFolder scratch;
    const fs::path movie = scratch.path / "seek-1080p25.mp4";
    const fs::path cube = scratch.path / "look.cube";
    {
        std::printf("writing a 60 s 1080p25 H.264 movie, 2 s GOP…\n");
        media::MovieRecipe recipe;
        media::VideoTrackRecipe video;
        video.width = 1920;
        video.height = 1080;
        video.rateNumerator = rate;
        video.frameCount = frames;
        video.keyFrameInterval = 2 * rate;
        recipe.video = video;
        media::writeMovie(movie, recipe);
        std::ofstream out(cube);
        out << "LUT_3D_SIZE 17\n";
        for (int b = 0; b < 17; ++b)
            for (int g = 0; g < 17; ++g)
                for (int r = 0; r < 17; ++r) out << r / 16.0 * 0.9 << ' ' << g / 16.0 << ' ' << b / 16.0 * 1.1 << '\n';
    }
    std::mt19937 random(7);
    std::vector<int> targets(200);
    for (int& t : targets) t = std::uniform_int_distribution<int>(0, frames - 1)(random);

    std::printf("media layer: each frame decoded from its keyframe\n");
    requireCold(movie);
    std::vector<double> decoder;
    {
        media::VideoFrameReader reader(movie);
        for (const int frame : targets) {
            const auto start = Clock::now();
            (void)reader.frameNear(static_cast<double>(frame) / rate, 0.5 / rate);
            decoder.push_back(milliseconds(Clock::now() - start));
        }
    }

    std::printf("player: exact seeks, paused\n");
    requireCold(movie);
    std::vector<double> seeks;
    {
        Rig rig;
        rig.player.load(player::Item{movie, std::nullopt, 0, std::nullopt, true});
        rig.pump([&] { return rig.player.duration() > 0 && !rig.drawn.empty(); });
        for (const int frame : targets) {
            bool done = false;
            rig.drawn.clear();
            const auto start = Clock::now();
            rig.player.seek(static_cast<double>(frame) / rate, [&](player::SeekOutcome) { done = true; });
            rig.pump([&] { return done && !rig.drawn.empty(); });
            seeks.push_back(milliseconds(rig.drawn.back() - start));
        }
    }
    const double decoderP50 = percentile(decoder, 0.5), seekP50 = percentile(seeks, 0.5);
    std::printf("  decoder from keyframe: p50 %.1f ms, p95 %.1f ms\n", decoderP50, percentile(decoder, 0.95));
    std::printf("  player exact seek:     p50 %.1f ms, p95 %.1f ms  (%.2f × the decoder; goal ≤ 1.5)\n", seekP50,
                percentile(seeks, 0.95), seekP50 / decoderP50);

    for (const bool look : {false, true}) {
        std::printf("player: 10 s playing %s\n", look ? "through the look" : "untreated");
        requireCold(movie);
        Rig rig;
        rig.player.load(player::Item{movie, look ? std::optional(cube) : std::nullopt, 5, 15.0, false});
        rig.pump([&] { return rig.player.position() > 6; });
        rig.drawn.clear();
        rig.pump([&] { return rig.player.isPaused(); }, 30);
        std::vector<double> gaps;
        for (std::size_t i = 1; i < rig.drawn.size(); ++i) gaps.push_back(milliseconds(rig.drawn[i] - rig.drawn[i - 1]));
        std::printf("  %zu frames, frame time p50 %.1f ms, p95 %.1f ms%s\n", rig.drawn.size(), percentile(gaps, 0.5),
                    percentile(gaps, 0.95), look ? "  (goal p95 < 40 ms)" : "");
    }
    return 0;
}
