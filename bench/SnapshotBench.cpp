// Writes and reads a large shoot snapshot (2,000 clips, 60 samples and 40 transcript words each) and
// prints the throughput of each direction in megabytes per second (best and median of the rounds),
// and the peak heap each direction needs beyond what it is given, as a multiple of the document's size.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include <malloc.h>
#include <time.h>

#include "model/ShootSession.h"
#include "platform/core/RecordJson.h"

using namespace orvane;

// The replacement operators below pair malloc with free on purpose.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

// Every allocation of the program is counted, so that the peak of one direction can be read.
namespace heap {
// current holds the live bytes as malloc_usable_size reports them; peak holds the highest value
// current has reached since main last reset it.
std::atomic<std::size_t> current{0};
std::atomic<std::size_t> peak{0};
void added(std::size_t n) {
    // Raises peak only when the new total exceeds it. For example, with peak at 100 and current at
    // 90, adding 20 makes now 110 and peak 110. A failed exchange reloads seen, so the loop also
    // stops once another thread has stored a larger peak.
    const std::size_t now = current.fetch_add(n) + n;
    std::size_t seen = peak.load();
    while (now > seen && !peak.compare_exchange_weak(seen, now)) {
    }
}
}  // namespace heap

void* operator new(std::size_t n) {
    // A zero-byte request is made as one byte, so a distinct non-null pointer comes back.
    void* p = std::malloc(n == 0 ? 1 : n);
    if (p == nullptr) throw std::bad_alloc();
    // The usable size can exceed n; delete subtracts that same figure, so current stays balanced.
    heap::added(::malloc_usable_size(p));
    return p;
}
void operator delete(void* p) noexcept {
    if (p == nullptr) return;
    heap::current.fetch_sub(::malloc_usable_size(p));
    std::free(p);
}
// The sized form ignores the given size and falls back to the usable size, like the plain form.
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace {

// Fields that vary with c, such as name, duration, file size and capture date, keep the 2,000
// clips distinct.
ShootSession largeShoot() {
    ShootSession shoot = ShootSession::untitled();
    for (int c = 0; c < 2000; ++c) {
        const std::string name = "A001C" + std::to_string(1000 + c) + ".mov";
        VideoClip clip = VideoClip::make({.id = Uuid::random(),
                                          .fileName = name,
                                          .sourceURL = Url::fileURL("/media/A001/CLIP/" + name),
                                          .primaryCopyURL = Url::fileURL("/dest/Shoot/A001/CLIP/" + name),
                                          .cardName = "A001",
                                          .cameraLabel = "Sony FX6",
                                          .codec = "XAVC S-I",
                                          .width = 3840,
                                          .height = 2160,
                                          .fps = 23.976,
                                          .duration = 30 + c * 0.01,
                                          .startTimecode = "01:00:00:00",
                                          .fileSize = 1'234'567'890 + c,
                                          .captureDate = Date{788918400.0 + c},
                                          .xxHash64 = "0123456789abcdef",
                                          .primaryVerified = true,
                                          .cleanIn = 0.5,
                                          .cleanOut = 29.5,
                                          .assignedTrack = 1,
                                          .filmstripPaths = {"/thumbs/a.jpg", "/thumbs/b.jpg"}});
        // Samples run every half second, from 0 to 29.5 s.
        for (int s = 0; s < 60; ++s)
            clip.samples.push_back(TimelineSample{.second = s * 0.5, .sharpness = 40.0 + s / 7.0, .luma = 0.45,
                                                  .highlightClip = 0.01, .shadowClip = 0.02, .motion = 0.1,
                                                  .warmth = 0.03, .audioRMSdB = -23.5, .audioPeakdB = -6.25,
                                                  .hasSpeech = true, .faceCount = 1, .eyeLineScore = 0.8,
                                                  .facialEnergy = 0.4, .eyesOpenRatio = 0.9});
        for (int w = 0; w < 40; ++w)
            clip.audio.words.push_back(TranscriptWord{.id = Uuid::random(), .text = "word" + std::to_string(w),
                                                      .start = w * 0.4, .duration = 0.35, .confidence = 0.93});
        shoot.clips.push_back(std::move(clip));
    }
    return shoot;
}

double seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The machine may be shared: the thread's own processor time shows the codec's cost apart from
// the wait for a core.
double cpuSeconds() {
    // Zero-initialised, so a failed call reads as zero.
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

}  // namespace

int main() {
    const ShootSession shoot = largeShoot();
    constexpr int rounds = 5;
    std::string text;
    std::vector<double> encodeTimes, decodeTimes, encodeCpu, decodeCpu;
    std::size_t encodePeak = 0, decodePeak = 0;
    for (int i = 0; i < rounds; ++i) {
        // Emptying the previous document before reading base keeps it out of this round's figure;
        // the peak minus base is then the heap this encode needed, its result string included.
        text = std::string();
        const std::size_t base = heap::current.load();
        heap::peak.store(base);
        const auto start = std::chrono::steady_clock::now();
        const double cpu = cpuSeconds();
        text = Json::encode(shoot);
        encodeCpu.push_back(cpuSeconds() - cpu);
        encodeTimes.push_back(seconds(std::chrono::steady_clock::now() - start));
        // The largest extra heap over all rounds is kept.
        encodePeak = std::max(encodePeak, heap::peak.load() - base);
    }
    ShootSession back;
    for (int i = 0; i < rounds; ++i) {
        // The previous decode is released first; the input text is already live at base, so it is
        // not counted.
        back = ShootSession();
        const std::size_t base = heap::current.load();
        heap::peak.store(base);
        const auto start = std::chrono::steady_clock::now();
        const double cpu = cpuSeconds();
        back = Json::decode<ShootSession>(text);
        decodeCpu.push_back(cpuSeconds() - cpu);
        decodeTimes.push_back(seconds(std::chrono::steady_clock::now() - start));
        decodePeak = std::max(decodePeak, heap::peak.load() - base);
    }

    // Megabytes here are 10^6 bytes.
    const double megabytes = static_cast<double>(text.size()) / 1e6;
    const auto report = [&](const char* name, std::vector<double> times, std::vector<double> cpu,
                            std::size_t peak) {
        // After sorting, front() is the best round and index size/2 is the median, which is index
        // 2 for five rounds.
        std::sort(times.begin(), times.end());
        std::sort(cpu.begin(), cpu.end());
        std::printf("%s: best %.1f MB/s, median %.1f MB/s (%.3f s); on the processor best %.1f MB/s, median "
                    "%.1f MB/s; peak heap %.2f x the document\n",
                    name, megabytes / times.front(), megabytes / times[times.size() / 2], times[times.size() / 2],
                    megabytes / cpu.front(), megabytes / cpu[cpu.size() / 2],
                    static_cast<double>(peak) / static_cast<double>(text.size()));
    };
    std::printf("snapshot: %.1f MB, 2000 clips x 60 samples x 40 words, %d rounds\n", megabytes, rounds);
    report("encode", encodeTimes, encodeCpu, encodePeak);
    report("decode", decodeTimes, decodeCpu, decodePeak);
    // The exit status checks the round trip: 0 only if the decoded shoot equals the original.
    return back == shoot ? 0 : 1;
}
