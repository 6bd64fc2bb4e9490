// Writes and reads a large shoot snapshot (2,000 clips, 60 samples and 40 transcript words each) and
// prints the throughput of each direction in megabytes per second.
#include <chrono>
#include <cstdio>
#include <string>

#include "model/ShootSession.h"
#include "platform/core/RecordJson.h"

using namespace orvane;

namespace {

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

}  // namespace

int main() {
    const ShootSession shoot = largeShoot();
    constexpr int rounds = 5;
    std::string text;
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i) text = Json::encode(shoot);
    const double encodeTime = seconds(std::chrono::steady_clock::now() - start) / rounds;

    ShootSession back;
    start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i) back = Json::decode<ShootSession>(text);
    const double decodeTime = seconds(std::chrono::steady_clock::now() - start) / rounds;

    const double megabytes = static_cast<double>(text.size()) / 1e6;
    std::printf("snapshot: %.1f MB, 2000 clips x 60 samples x 40 words\n", megabytes);
    std::printf("encode: %.1f MB/s (%.3f s)\n", megabytes / encodeTime, encodeTime);
    std::printf("decode: %.1f MB/s (%.3f s)\n", megabytes / decodeTime, decodeTime);
    return back == shoot ? 0 : 1;
}
