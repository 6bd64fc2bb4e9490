#pragma once

// Media for the ingest tests, made on the spot: small timecoded movies, spoken lines, Broadcast WAV
// recorder files, and a runner for external programs by argument list.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ingest/IngestPipeline.h"
#include "platform/media/MovieWriter.h"
#include "platform/media/WaveWriter.h"
#include "support/ProgramOutput.h"
#include "support/SpeechFixture.h"
#include "support/TempFolder.h"

extern char** environ;

namespace orvane::testing {

namespace fs = std::filesystem;

inline constexpr int kFixtureRate = 48000;

// A spoken line at 48 kHz mono, made once per text for the whole test program.
inline const std::vector<float>& spokenLine(const std::string& text) {
    static std::mutex mutex;
    static std::map<std::string, std::vector<float>> made;
    std::lock_guard lock(mutex);
    auto found = made.find(text);
    if (found != made.end()) return found->second;
    TempFolder folder;
    speakToWav(text, folder / "line.wav", 170);
    return made.emplace(text, resampled(readWav(folder / "line.wav"), kFixtureRate)).first->second;
}

struct MovieFixture {
    double seconds = 1;
    std::optional<std::string> timecode = "01:00:00:12";
    // Mono sound; none: no audio track.
    std::optional<std::vector<float>> sound{};
    media::AudioCodec soundCodec = media::AudioCodec::aac;
    // ISO 8601, the container's creation date.
    std::optional<std::string> created{};
    int width = 320;
    int height = 180;
};

// A 24 fps H.264 movie with a moving picture, optional timecode track and optional mono sound.
inline void writeMovie(const fs::path& path, const MovieFixture& fixture) {
    media::MovieRecipe recipe;
    media::VideoTrackRecipe video;
    video.codec = media::VideoCodec::h264;
    video.width = fixture.width;
    video.height = fixture.height;
    video.rateNumerator = 24;
    video.rateDenominator = 1;
    video.frameCount = static_cast<std::int64_t>(fixture.seconds * 24);
    video.timecode = fixture.timecode;
    recipe.video = video;
    if (fixture.sound) {
        std::vector<float> samples = *fixture.sound;
        samples.resize(static_cast<std::size_t>(fixture.seconds * kFixtureRate), 0.0f);
        recipe.audio.push_back({.codec = fixture.soundCodec, .sampleRate = kFixtureRate, .channels = 1,
                                .samples = std::move(samples)});
    }
    if (fixture.created) recipe.tags.push_back({"creation_time", *fixture.created});
    fs::create_directories(path.parent_path());
    media::writeMovie(path, recipe);
}

// Silence with `line` placed `at` seconds in, `seconds` long.
inline std::vector<float> placed(const std::vector<float>& line, double at, double seconds) {
    std::vector<float> out(static_cast<std::size_t>(seconds * kFixtureRate), 0.0f);
    const auto start = static_cast<std::size_t>(at * kFixtureRate);
    for (std::size_t i = 0; i < line.size() && start + i < out.size(); ++i) out[start + i] = line[i];
    return out;
}

// A mono 16-bit Broadcast WAV file: "fmt ", a "bext" chunk whose time reference is
// `startSeconds` × rate when given, then "data".
inline void writeBroadcastWav(const fs::path& path, const std::vector<float>& samples,
                              std::optional<double> startSeconds, int rate = kFixtureRate) {
    std::vector<std::int16_t> pcm;
    pcm.reserve(samples.size());
    for (const float s : samples) pcm.push_back(static_cast<std::int16_t>(std::max(-1.0f, std::min(1.0f, s)) * 32767));
    media::WaveFormat format{.sampleRate = static_cast<std::uint32_t>(rate)};
    if (startSeconds) format.timeReference = static_cast<std::uint64_t>(*startSeconds * rate);
    const std::string bytes = media::waveFile(format, pcm);
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A clip as an analysis would return it, without reading the file.
inline VideoClip standInClip(const IngestPipeline::AnalyzeSingleVideoParams& p) {
    VideoClip c;
    c.id = Uuid::random();
    c.fileName = p.file.filename().string();
    c.sourceURL = p.copy.sourceURL;
    c.primaryCopyURL = p.copy.primaryCopyURL;
    c.duration = 1;
    c.fps = 24;
    return c;
}

// A run's request, relays and seams, kept together so a test can set any of them.
struct IngestRunInputs {
    IngestPipeline::OffloadRequest request{};
    IngestPipeline::Relays relays{};
    IngestPipeline::RunSeams seams{};
};

inline ShootSession runIngest(const IngestRunInputs& inputs) {
    return IngestPipeline::runOffloadAndAnalyze(inputs.request, inputs.relays, inputs.seams);
}

}  // namespace orvane::testing
