#pragma once

// Spoken fixtures made on the spot with espeak-ng (American voice), and a reader for the
// 16-bit mono WAV files it writes.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace orvane::testing {

// Speaks `text` into a WAV file (22,050 Hz, 16-bit, mono) at a calm pace; throws when espeak-ng fails.
inline void speakToWav(const std::string& text, const std::filesystem::path& wav, int wordsPerMinute = 140) {
    std::vector<std::string> args = {"espeak-ng", "-v", "en-us", "-s", std::to_string(wordsPerMinute),
                                     "-w", wav.string(), text};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = ::posix_spawnp(&pid, "espeak-ng", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) throw std::runtime_error("cannot run espeak-ng");
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) throw std::runtime_error("lost espeak-ng");
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("espeak-ng failed for: " + text);
}

struct MonoSound {
    int sampleRate = 0;
    std::vector<float> samples;
};

// Reads a PCM 16-bit mono WAV file, walking its chunks.
inline MonoSound readWav(const std::filesystem::path& wav) {
    std::ifstream in(wav, std::ios::binary);
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto u32 = [&](std::size_t at) {
        return std::uint32_t(bytes[at]) | std::uint32_t(bytes[at + 1]) << 8 | std::uint32_t(bytes[at + 2]) << 16 |
               std::uint32_t(bytes[at + 3]) << 24;
    };
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
        throw std::runtime_error("not a WAV file: " + wav.string());
    MonoSound out;
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        const std::uint32_t size = u32(at + 4);
        const std::size_t body = at + 8;
        // espeak-ng writing to a file leaves the data size at its streaming placeholder.
        const std::size_t end = std::min<std::size_t>(bytes.size(), body + size);
        if (std::memcmp(bytes.data() + at, "fmt ", 4) == 0 && end - body >= 16) {
            out.sampleRate = static_cast<int>(u32(body + 4));
        } else if (std::memcmp(bytes.data() + at, "data", 4) == 0) {
            for (std::size_t i = body; i + 1 < end; i += 2)
                out.samples.push_back(static_cast<float>(static_cast<std::int16_t>(bytes[i] | bytes[i + 1] << 8)) /
                                      32768.0f);
            break;
        }
        at = body + size + (size & 1);
    }
    return out;
}

// Linear interpolation to another rate; enough for fixtures.
inline std::vector<float> resampled(const MonoSound& sound, int rate) {
    std::vector<float> out;
    if (sound.samples.empty() || sound.sampleRate <= 0) return out;
    const double step = static_cast<double>(sound.sampleRate) / rate;
    for (double t = 0; t <= static_cast<double>(sound.samples.size() - 1); t += step) {
        const auto i = static_cast<std::size_t>(t);
        const double f = t - static_cast<double>(i);
        const float next = i + 1 < sound.samples.size() ? sound.samples[i + 1] : sound.samples[i];
        out.push_back(static_cast<float>(sound.samples[i] * (1 - f) + next * f));
    }
    return out;
}

}  // namespace orvane::testing
