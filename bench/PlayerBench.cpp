// The preview player's exact seeks and playback:
// - seek latency over 200 random frames of a 60 s 1080p25 H.264 movie with a 2 s GOP, from the
//   seek call to the frame on screen, beside the media layer decoding the same frames from their
//   keyframes (what any exact seek has to do);
// - playing without and with a look, drawn as the preview draws them, through OpenGL into a
//   960 × 540 framebuffer (EGL without a window: Mesa; the look is a shader there) and through the
//   software surface at 320 × 180 (the look is mpv's lut3d filter): the time between frames at
//   25 fps, and the frame time, the time between frames drawn as fast as they are made.
// Goals: seek p50 ≤ 1.5 × the decoder's; with a look, p95 frame time < 40 ms.
// The movie is evicted from the page cache before each pass, and the eviction is checked with mincore.
#include "BenchSupport.h"

#include "platform/concurrency/ManualUiDispatcher.h"
#include "platform/media/MovieWriter.h"
#include "platform/media/VideoFrameReader.h"
#include "platform/player/MpvPlayer.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace orvane;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int rate = 25;
constexpr int frames = 60 * rate;

bench::EvictionLog evictions;

void requireCold(const fs::path& path) { evictions.add(bench::evict({path})); }

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(p * static_cast<double>(values.size())))];
}

double milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// User and system time of the whole process, the player's threads included.
double processorSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// An OpenGL context without a window, current on this thread, with a framebuffer to draw into.
class OffscreenGL {
public:
    static constexpr int width = 960, height = 540;

    OffscreenGL() {
        display_ = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (display_ == EGL_NO_DISPLAY || !eglInitialize(display_, nullptr, nullptr) || !eglBindAPI(EGL_OPENGL_API)) return;
        const EGLint want[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_NONE};
        EGLConfig config{};
        EGLint found = 0;
        if (!eglChooseConfig(display_, want, &config, 1, &found) || found < 1) return;
        const EGLint version[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 3, EGL_NONE};
        context_ = eglCreateContext(display_, config, EGL_NO_CONTEXT, version);
        if (context_ == EGL_NO_CONTEXT || !eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_)) return;
        using GenFn = void (*)(int, unsigned*);
        using BindFn = void (*)(unsigned, unsigned);
        const auto genFramebuffers = reinterpret_cast<GenFn>(eglGetProcAddress("glGenFramebuffers"));
        const auto bindFramebuffer = reinterpret_cast<BindFn>(eglGetProcAddress("glBindFramebuffer"));
        const auto genTextures = reinterpret_cast<GenFn>(eglGetProcAddress("glGenTextures"));
        const auto bindTexture = reinterpret_cast<BindFn>(eglGetProcAddress("glBindTexture"));
        const auto texImage = reinterpret_cast<void (*)(unsigned, int, int, int, int, int, unsigned, unsigned, const void*)>(
            eglGetProcAddress("glTexImage2D"));
        const auto attach = reinterpret_cast<void (*)(unsigned, unsigned, unsigned, unsigned, int)>(
            eglGetProcAddress("glFramebufferTexture2D"));
        finish_ = reinterpret_cast<void (*)()>(eglGetProcAddress("glFinish"));
        if (!genFramebuffers || !bindFramebuffer || !genTextures || !bindTexture || !texImage || !attach || !finish_) return;
        constexpr unsigned texture2D = 0x0DE1, rgba8 = 0x8058, rgba = 0x1908, unsignedByte = 0x1401, framebuffer = 0x8D40,
                           color0 = 0x8CE0;
        unsigned texture = 0, fbo = 0;
        genTextures(1, &texture);
        bindTexture(texture2D, texture);
        texImage(texture2D, 0, static_cast<int>(rgba8), width, height, 0, rgba, unsignedByte, nullptr);
        genFramebuffers(1, &fbo);
        bindFramebuffer(framebuffer, fbo);
        attach(framebuffer, color0, texture2D, texture, 0);
        framebuffer_ = static_cast<int>(fbo);
        renderer_ = reinterpret_cast<const char* (*)(unsigned)>(eglGetProcAddress("glGetString"))(0x1F01);
    }
    ~OffscreenGL() {
        if (context_ != EGL_NO_CONTEXT) {
            eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
            eglDestroyContext(display_, context_);
        }
        if (display_ != EGL_NO_DISPLAY) eglTerminate(display_);
    }
    OffscreenGL(const OffscreenGL&) = delete;
    OffscreenGL& operator=(const OffscreenGL&) = delete;

    bool ready() const { return framebuffer_ != 0; }
    int framebuffer() const { return framebuffer_; }
    const char* renderer() const { return renderer_ ? renderer_ : "unknown"; }
    // Waits for the drawing to be done, so that a frame's time includes it.
    void finish() const { finish_(); }
    static void* resolve(void*, const char* name) { return reinterpret_cast<void*>(eglGetProcAddress(name)); }

private:
    EGLDisplay display_ = EGL_NO_DISPLAY;
    EGLContext context_ = EGL_NO_CONTEXT;
    int framebuffer_ = 0;
    void (*finish_)() = nullptr;
    const char* renderer_ = nullptr;
};

struct Rig {
    std::shared_ptr<ManualUiDispatcher> ui = std::make_shared<ManualUiDispatcher>();
    player::MpvPlayer player;
    std::unique_ptr<player::MpvPlayer::SoftwareSurface> surface;
    std::unique_ptr<player::VideoSurface> glSurface;
    std::vector<Clock::time_point> drawn;

    // Through `gl` when given, else through the software surface.
    explicit Rig(const OffscreenGL* gl = nullptr, bool untimed = false)
        : player(ui, player::MpvPlayer::Options{"libmpv", "null", std::nullopt, untimed}) {
        if (gl) {
            glSurface = player.openGLSurface(&OffscreenGL::resolve, nullptr, [this, gl] {
                glSurface->render(gl->framebuffer(), OffscreenGL::width, OffscreenGL::height);
                gl->finish();
                drawn.push_back(Clock::now());
            });
            return;
        }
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

    const OffscreenGL gl;
    if (gl.ready()) std::printf("OpenGL without a window: %s\n", gl.renderer());
    else std::printf("OpenGL without a window: NOT AVAILABLE, only the software surface is measured\n");
    for (const bool throughGL : {true, false}) {
        if (throughGL && !gl.ready()) continue;
        for (const bool look : {false, true}) {
            std::printf("player: 10 s %s, %s\n", look ? "through the look" : "untreated",
                        throughGL ? "drawn through OpenGL at 960 x 540" : "drawn by the software surface at 320 x 180");
            // Paced, a frame is shown every 40 ms when the player keeps up; untimed, each is shown as
            // soon as it is made, so the time between frames is what making one costs.
            for (const bool untimed : {false, true}) {
                requireCold(movie);
                Rig rig(throughGL ? &gl : nullptr, untimed);
                const double processorBefore = processorSeconds();
                rig.player.load(player::Item{movie, look ? std::optional(cube) : std::nullopt, 5, 15.0, false});
                rig.pump([&] { return rig.player.isPaused(); }, 60);
                const double processor = processorSeconds() - processorBefore;
                // The first second starts the decoder and the drawing; what follows is steady playing.
                // (Counted in frames drawn: the position reaches this thread late while drawing is slow.)
                std::vector<double> gaps;
                for (std::size_t i = 26; i < rig.drawn.size(); ++i) gaps.push_back(milliseconds(rig.drawn[i] - rig.drawn[i - 1]));
                if (untimed)
                    std::printf("  as fast as made: %zu frames, frame time p50 %.1f ms, p95 %.1f ms%s\n", rig.drawn.size(),
                                percentile(gaps, 0.5), percentile(gaps, 0.95), look ? "  (goal p95 < 40 ms)" : "");
                else
                    std::printf("  at 25 fps: %zu frames, time between frames p50 %.1f ms, p95 %.1f ms; processor time %.2f s\n",
                                rig.drawn.size(), percentile(gaps, 0.5), percentile(gaps, 0.95), processor);
            }
        }
    }
    std::printf("%u cores, load average%s\n", std::thread::hardware_concurrency(), bench::loadAverage().c_str());
    evictions.print("the movie");
    return 0;
}
