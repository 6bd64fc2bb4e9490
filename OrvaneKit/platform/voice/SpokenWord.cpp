/*
 * Speech comes from running espeak-ng as a child process and decoding the WAVE stream it writes to
 * standard output. speak sets up the child's file actions, spawns it with its output on a pipe,
 * reads the pipe to its end, reaps the child and hands the bytes to decodeWave, which walks the
 * RIFF chunks to the 16-bit mono samples. Pipe and SpawnActions release their descriptors and
 * action list on every early return from speak.
 */
#include "platform/voice/SpokenWord.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

extern char** environ;

namespace orvane::Voice {

namespace {

// Little-endian reads, as RIFF stores its integers; the caller must keep at + 3 (or at + 1 for
// u16) inside the string.
std::uint32_t u32(const std::string& b, std::size_t at) {
    return std::uint32_t(std::uint8_t(b[at])) | std::uint32_t(std::uint8_t(b[at + 1])) << 8 |
           std::uint32_t(std::uint8_t(b[at + 2])) << 16 | std::uint32_t(std::uint8_t(b[at + 3])) << 24;
}
std::uint16_t u16(const std::string& b, std::size_t at) {
    return static_cast<std::uint16_t>(std::uint8_t(b[at]) | std::uint8_t(b[at + 1]) << 8);
}

// Both ends start at -1, so the destructor closes only ends still open, and closeEnd marks an end
// as closed so it is never closed twice.
struct Pipe {
    int fds[2] = {-1, -1};
    ~Pipe() {
        for (int fd : fds)
            if (fd >= 0) ::close(fd);
    }
    void closeEnd(int i) {
        if (fds[i] >= 0) ::close(fds[i]);
        fds[i] = -1;
    }
};

struct SpawnActions {
    posix_spawn_file_actions_t actions;
    SpawnActions() { posix_spawn_file_actions_init(&actions); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
};

}  // namespace

std::optional<Sound> decodeWave(const std::string& bytes) {
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) return std::nullopt;
    Sound sound;
    bool pcm16Mono = false;
    // Each chunk is an 8-byte header (a four-letter id and a 32-bit size) followed by its body;
    // the loop stops when no full header remains.
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        const std::uint32_t size = u32(bytes, at + 4);
        const std::size_t body = at + 8;
        // A size larger than what is left is cut to the remaining bytes, so a placeholder size
        // makes the data chunk run to the end of the stream.
        const std::size_t end = body + std::min<std::size_t>(size, bytes.size() - body);
        if (bytes.compare(at, 4, "fmt ") == 0 && end - body >= 16) {
            // Format code 1 is integer PCM, the channel count sits at offset 2, the sample rate at
            // 4 and the bits per sample at 14.
            pcm16Mono = u16(bytes, body) == 1 && u16(bytes, body + 2) == 1 && u16(bytes, body + 14) == 16;
            sound.sampleRate = static_cast<int>(u32(bytes, body + 4));
        } else if (bytes.compare(at, 4, "data") == 0) {
            // A data chunk seen before a usable fmt chunk refuses the whole stream.
            if (!pcm16Mono || sound.sampleRate <= 0) return std::nullopt;
            sound.samples.reserve((end - body) / 2);
            for (std::size_t i = body; i + 1 < end; i += 2)
                sound.samples.push_back(static_cast<float>(static_cast<std::int16_t>(u16(bytes, i))) / 32768.0f);
            return sound;
        }
        if (size > bytes.size() - body) break;
        // A body of odd size is followed by one pad byte, which is skipped here.
        at = body + size + (size & 1);
    }
    return std::nullopt;
}

std::optional<Sound> speak(const std::string& text, Speaker speaker) {
    Pipe out;
    // O_CLOEXEC keeps both pipe ends out of the child; only the dup2 copy on its standard output
    // survives the exec.
    if (::pipe2(out.fds, O_CLOEXEC) != 0) return std::nullopt;
    SpawnActions spawn;
    posix_spawn_file_actions_addopen(&spawn.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&spawn.actions, out.fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&spawn.actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

    // A brisk rate keeps words short, so that fitting them into their slots changes little.
    std::vector<std::string> arguments = {"espeak-ng", "-v", speaker == Speaker::talent ? "en-us" : "en-us+f3",
                                          "-s",        "240", "--stdout", "--", text};
    std::vector<char*> argv;
    for (auto& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawnp(&pid, "espeak-ng", &spawn.actions, nullptr, argv.data(), environ) != 0) return std::nullopt;
    // The parent's write end must be closed, or read would never see end of file after the child
    // exits.
    out.closeEnd(1);

    std::string bytes;
    char buffer[16384];
    // Reading everything before waitpid keeps a child with more output than the pipe holds from
    // blocking forever; interrupted reads are retried and any other error ends the read.
    for (;;) {
        const ssize_t got = ::read(out.fds[0], buffer, sizeof buffer);
        if (got > 0) bytes.append(buffer, static_cast<std::size_t>(got));
        else if (got == 0 || errno != EINTR) break;
    }
    out.closeEnd(0);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return std::nullopt;
    // A child killed by a signal or exiting non-zero gives nothing, whatever it wrote.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    std::optional<Sound> sound = decodeWave(bytes);
    if (!sound || sound->samples.empty()) return std::nullopt;
    return sound;
}

}  // namespace orvane::Voice
