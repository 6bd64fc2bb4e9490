// Relinking a moved shoot: MediaRelinker::matches over a generated folder against the by-hand way,
// `find` by size followed by `sha256sum` of the files it found, on the same folder in the same run,
// every file of the folder evicted from the page cache before each side (checked with mincore).
//
// The folder: 5,000 small files (pictures, sound, sidecars and short movies of other sizes) in 50
// sub-folders, and 20 movies of the same size: 10 are the shoot's clips moved and renamed, 10 have
// other content. The relinker must read exactly the 20 size-matched movies and match the 10 clips.
//
// Usage: RelinkBench [MiB per movie, default 100] [work folder, default the current folder] [rounds, default 3]
// The work folder should be on the disk under test; a private folder is made in it and removed at
// the end.
#include "ingest/MediaRelinker.h"

#include "BenchSupport.h"
#include "offload/FileHashes.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Spread over the 50 folders Day0 to Day49 by i % 50, so each folder holds 100 of them.
constexpr int smallFiles = 5000;
// Every movie has the same size, movieBytes; those with an even index are the shoot's clips and
// those with an odd index are decoys, 10 of each.
constexpr int movies = 20;

// Refills a 4 MiB block with words from the seeded generator on each pass and writes the whole
// block, or only the remainder at the end. The same seed always gives the same bytes, so files
// with different seeds differ in content. For example, 1536 bytes take one pass that writes 1536
// bytes of the block.
void writeRandom(const fs::path& path, std::uint64_t bytes, std::uint64_t seed) {
    std::mt19937_64 random(seed);
    std::vector<std::uint64_t> block((4u << 20) / 8);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (std::uint64_t left = bytes; left > 0;) {
        for (auto& word : block) word = random();
        const auto n = static_cast<std::streamsize>(std::min<std::uint64_t>(left, block.size() * 8));
        out.write(reinterpret_cast<const char*>(block.data()), n);
        left -= static_cast<std::uint64_t>(n);
    }
    // Checked once after the loop, so any failed write along the way ends the program here.
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(1);
    }
}

// Runs a program by argument list and returns what it printed; nothing when it failed.
std::optional<std::string> output(const std::vector<std::string>& args) {
    // The child's standard output goes into the write end, and this process reads the read end.
    int fds[2];
    if (::pipe(fds) != 0) return std::nullopt;
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the child only: the write end becomes standard output and the read end is closed, so the
    // child holds no reader of its own pipe.
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    pid_t pid = 0;
    // Searches PATH for argv[0] and passes on this process's environment.
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    std::string text;
    char buffer[65536];
    // End of file comes only once every write end is closed, which is why the parent closes its
    // own write end just above. A read interrupted by a signal is retried, and any other error
    // ends the loop with the text read so far.
    for (ssize_t n; spawned == 0 && (n = ::read(fds[0], buffer, sizeof buffer)) != 0;) {
        if (n > 0) text.append(buffer, static_cast<std::size_t>(n));
        else if (errno != EINTR) break;
    }
    ::close(fds[0]);
    // Checked only after the read end is closed, so a failed spawn leaks no descriptor.
    if (spawned != 0) return std::nullopt;
    int status = 0;
    // Retried when a signal interrupts it, so the child is always reaped.
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return std::nullopt;
    // A child killed by a signal or exiting nonzero counts as a failure, whatever it printed.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return text;
}

double seconds(std::chrono::steady_clock::time_point from) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

}  // namespace

int main(int argc, char** argv) {
    // The argument counts MiB, shifted into bytes: the default 100 gives 104857600. A non-numeric
    // argument gives 0.
    const std::uint64_t movieBytes = (argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 100) << 20;
    const fs::path base = argc > 2 ? fs::path(argv[2]) : fs::current_path();
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;

    // mkdtemp replaces the six X characters in the string's own buffer, so pattern then names the
    // folder it made.
    std::string pattern = (base / "orvane-relink-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        std::fprintf(stderr, "cannot make a folder in %s\n", base.c_str());
        return 1;
    }
    const fs::path root = pattern;
    const fs::path folder = root / "RAID";

    std::printf("Writing %d small files and %d movies of %llu MiB...\n", smallFiles, movies,
                static_cast<unsigned long long>(movieBytes >> 20));
    // Small files take these endings in turn and sizes from 1024 to 4096 bytes in steps of 512.
    // Those sizes are below any movie of 1 MiB or more, so matching by size passes over them.
    const char* kinds[] = {".JPG", ".WAV", ".XML", ".MOV", ".txt"};
    for (int i = 0; i < smallFiles; ++i) {
        const fs::path dir = folder / ("Day" + std::to_string(i % 50)) / "misc";
        fs::create_directories(dir);
        // Seeds run from 1000 to 5999, and the movies use 1 to 20, so no small file repeats a
        // movie's content.
        writeRandom(dir / ("F" + std::to_string(i) + kinds[i % 5]), 1024 + static_cast<std::uint64_t>(i % 7) * 512,
                    1000 + static_cast<std::uint64_t>(i));
    }
    std::vector<orvane::VideoClip> clips;
    for (int i = 0; i < movies; ++i) {
        const bool match = i % 2 == 0;
        // With 20 movies only Day0 to Day19 get a clips folder.
        const fs::path dir = folder / ("Day" + std::to_string(i % 50)) / "clips";
        fs::create_directories(dir);
        const fs::path movie = dir / ((match ? "renamed_" : "other_") + std::to_string(i) + ".MOV");
        writeRandom(movie, movieBytes, static_cast<std::uint64_t>(i) + 1);
        // Decoys get no clip record: they share the clips' size, but their content matches none.
        if (!match) continue;
        // The hashes are taken now, on the files as written, so the clip record holds what the
        // relinker has to find.
        const auto hashes = orvane::hashFileBypassingCache(movie, 4 << 20);
        orvane::VideoClip clip;
        clip.id = orvane::Uuid::random();
        // The recorded name differs from the name on disk, so a match cannot come from the file
        // name.
        clip.fileName = "A001C" + std::to_string(i) + ".MOV";
        clip.relativeCardPath = "CLIP/" + clip.fileName;
        clip.fileSize = static_cast<std::int64_t>(movieBytes);
        clip.xxHash64 = hashes.xxh64;
        clip.sha256 = hashes.sha256;
        clips.push_back(clip);
    }

    bench::EvictionLog evictions;

    std::vector<double> ours, theirs;
    std::uint64_t ourBytes = 0, theirBytes = 0;
    std::size_t matched = 0;
    for (int round = 0; round < rounds; ++round) {
        for (int side = 0; side < 2; ++side) {
            // The order turns each round: in round 0 the relinker goes first, and in round 1 find
            // and sha256sum do.
            const bool relinkerFirst = round % 2 == 0;
            const bool relinker = (side == 0) == relinkerFirst;
            // The whole folder is evicted before each side, so both start with none of its files
            // cached.
            evictions.add(bench::evict({folder}));
            const auto start = std::chrono::steady_clock::now();
            if (relinker) {
                std::uint64_t bytes = 0;
                // The hashing callback adds up the bytes read. ourBytes keeps the last round's
                // count.
                const auto found = orvane::MediaRelinker::matches(clips, folder, [&](const fs::path& file) {
                    const auto hashes = orvane::MediaRelinker::hashCandidate(file);
                    bytes += static_cast<std::uint64_t>(hashes.byteCount);
                    return hashes;
                });
                ours.push_back(seconds(start));
                ourBytes = bytes;
                matched = found.size();
            } else {
                // The suffix c makes -size an exact byte count, and -print0 ends each path with a
                // NUL.
                const auto list = output({"find", folder.string(), "-type", "f", "-size",
                                          std::to_string(movieBytes) + "c", "-print0"});
                if (!list) {
                    std::fprintf(stderr, "find failed\n");
                    return 1;
                }
                std::vector<std::string> args = {"sha256sum"};
                std::uint64_t bytes = 0;
                // Each path runs up to its NUL, and the next starts just past it. The sizes are
                // added up to compare against the relinker's bytes.
                for (std::size_t at = 0; at < list->size();) {
                    const std::size_t end = list->find('\0', at);
                    args.push_back(list->substr(at, end - at));
                    bytes += fs::file_size(args.back());
                    at = end + 1;
                }
                // A single sha256sum process hashes every found file, and its output is dropped.
                if (!output(args)) {
                    std::fprintf(stderr, "sha256sum failed\n");
                    return 1;
                }
                theirs.push_back(seconds(start));
                theirBytes = bytes;
            }
        }
    }
    std::sort(ours.begin(), ours.end());
    std::sort(theirs.begin(), theirs.end());
    // Takes the middle of the sorted times, or the upper of the two middles when the count is
    // even. With 3 rounds that is index 1.
    const double ourMedian = ours[ours.size() / 2];
    const double theirMedian = theirs[theirs.size() / 2];
    std::printf("relinker:          median %.2f s (best %.2f s), %llu bytes read, %zu of %zu clips matched\n", ourMedian,
                ours.front(), static_cast<unsigned long long>(ourBytes), matched, clips.size());
    std::printf("find + sha256sum:  median %.2f s (best %.2f s), %llu bytes read\n", theirMedian, theirs.front(),
                static_cast<unsigned long long>(theirBytes));
    std::printf("ratio relinker / by hand: %.2f (median), %.2f (best)%s\n", ourMedian / theirMedian,
                ours.front() / theirs.front(),
                evictions.confirmedSides == evictions.sides ? "" : "  [cold start not confirmed]");
    evictions.print("every file of the folder");
    // With the default size, 20 × 104857600 = 2097152000 bytes. Equality means the relinker read
    // the movies and nothing else.
    std::printf("size-matched bytes: %llu; the relinker read %s\n", static_cast<unsigned long long>(movies * movieBytes),
                ourBytes == movies * movieBytes ? "only those" : "OTHER BYTES TOO");

    // The error code keeps a failed removal from throwing, so the program still returns 0.
    std::error_code ignored;
    fs::remove_all(root, ignored);
    return 0;
}
