// A whole card to two destinations: offloadCard (one read of the card, XXH64 and SHA-256 while
// writing, flush, uncached read-back of both copies, manifests) against, on the same folders in
// the same run:
//   (a) by hand: cp -r to both destinations, then xxhsum and sha256sum of the card and both copies;
//   (b) rsync -a --checksum to each destination, then the same hashing;
//   (c) the data movement alone, no hashing: cp -r to both, sync, then an uncached read of both
//       copies (dd iflag=direct).
//
// Usage: CardOffloadBench [MiB in all, default 4096] [work folder, default the current folder]
//                         [files, default 200]
// The work folder should be on the disk under test. A private folder is made inside it and
// removed at the end. Run as root to drop the page cache before every run.
#include "offload/CardOffload.h"

#include "BenchSupport.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Arguments per spawned program, well below the kernel's limit on argument bytes.
constexpr std::size_t argumentsPerCall = 256;

// One program over many files, in batches.
bool runOver(const std::vector<std::string>& program, const std::vector<std::string>& files) {
    for (std::size_t at = 0; at < files.size(); at += argumentsPerCall) {
        std::vector<std::string> args = program;
        const auto end = std::min(files.size(), at + argumentsPerCall);
        args.insert(args.end(), files.begin() + static_cast<std::ptrdiff_t>(at), files.begin() + static_cast<std::ptrdiff_t>(end));
        if (!bench::run(args)) return false;
    }
    return true;
}

// `count` files of uneven sizes (a quarter to seven quarters of the mean) adding up to `total`.
std::vector<std::string> writeCard(const fs::path& card, std::size_t count, std::uint64_t total) {
    std::vector<std::uint64_t> block((4u << 20) / 8);
    std::mt19937_64 random(7);
    for (auto& w : block) w = random();
    std::vector<std::string> names;
    std::uint64_t left = total;
    for (std::size_t i = 0; i < count; ++i) {
        const double weight = 0.25 + 1.5 * static_cast<double>(i % 16) / 15.0;
        std::uint64_t size = static_cast<std::uint64_t>(weight * static_cast<double>(total) / static_cast<double>(count));
        if (i + 1 == count || size > left) size = left;
        left -= size;
        char name[64];
        std::snprintf(name, sizeof name, "CLIP/%03zu/A001C%03zu.MOV", i / 50, i);
        names.emplace_back(name);
        fs::create_directories((card / name).parent_path());
        const int fd = ::open((card / name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) std::exit(1);
        for (std::uint64_t written = 0; written < size;) {
            block[0] = random();  // every chunk of every file differs
            const std::size_t bytes = static_cast<std::size_t>(std::min<std::uint64_t>(4u << 20, size - written));
            if (::write(fd, block.data(), bytes) != static_cast<ssize_t>(bytes)) std::exit(1);
            written += bytes;
        }
        ::close(fd);
    }
    ::sync();
    return names;
}

std::vector<std::string> under(const fs::path& root, const std::vector<std::string>& names) {
    std::vector<std::string> paths;
    for (const auto& n : names) paths.push_back((root / n).string());
    return paths;
}

bool hashAll(const std::vector<std::vector<std::string>>& sets) {
    for (const char* tool : {"xxhsum", "sha256sum"})
        for (const auto& files : sets)
            if (!runOver({tool}, files)) return false;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const std::uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 4096;
    const fs::path parent = argc > 2 ? fs::path(argv[2]) : fs::current_path();
    const std::size_t files = argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 200;
    if (mib == 0 || files == 0) {
        std::fprintf(stderr, "usage: CardOffloadBench [MiB] [work folder] [files]\n");
        return 2;
    }
    std::string pattern = (parent / "orvane-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path work = pattern;
    const fs::path card = work / "card";
    const auto names = writeCard(card, files, mib << 20);
    const auto cardFiles = under(card, names);
    const fs::path a = work / "a", b = work / "b";

    bool dropped = true;
    const auto timed = [&](const std::function<bool()>& body, double& seconds) {
        dropped = bench::dropCaches() && dropped;
        const auto start = std::chrono::steady_clock::now();
        const bool ok = body();
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        fs::remove_all(a);
        fs::remove_all(b);
        return ok;
    };

    double ours = 0, byHand = 0, rsync = 0, movement = 0;
    bool safe = false;
    bool ok = timed(
        [&] {
            fs::create_directories(a);
            fs::create_directories(b);
            const auto result = orvane::OffloadEngine::offloadCard({.cardRoot = card,
                                                                    .cardName = "A001",
                                                                    .shootName = "Bench",
                                                                    .primaryDestination = a,
                                                                    .backupDestination = b,
                                                                    .writeASCMHL = true,
                                                                    .verifyReadBack = true});
            safe = result.records.size() == names.size() &&
                   std::all_of(result.records.begin(), result.records.end(),
                               [](const auto& r) { return r.primaryVerified && r.backupVerified; });
            return safe;
        },
        ours);
    ok = ok && timed(
                   [&] {
                       return bench::run({"cp", "-r", card.string(), a.string()}) &&
                              bench::run({"cp", "-r", card.string(), b.string()}) &&
                              hashAll({cardFiles, under(a, names), under(b, names)});
                   },
                   byHand);
    ok = ok && timed(
                   [&] {
                       const std::string from = card.string() + "/";
                       return bench::run({"rsync", "-a", "--checksum", from, a.string() + "/"}) &&
                              bench::run({"rsync", "-a", "--checksum", from, b.string() + "/"}) &&
                              hashAll({cardFiles, under(a, names), under(b, names)});
                   },
                   rsync);
    ok = ok && timed(
                   [&] {
                       if (!bench::run({"cp", "-r", card.string(), a.string()}) || !bench::run({"cp", "-r", card.string(), b.string()}) ||
                           !bench::run({"sync"}))
                           return false;
                       for (const auto& copy : {a, b})
                           for (const auto& file : under(copy, names))
                               if (!bench::run({"dd", "if=" + file, "of=/dev/null", "bs=4M", "iflag=direct"})) return false;
                       return true;
                   },
                   movement);

    fs::remove_all(work);
    if (!ok) {
        std::fprintf(stderr, "a run failed (ours verified everything: %s)\n", safe ? "yes" : "no");
        return 1;
    }
    std::printf("card: %zu files, %llu MiB in all, two destinations under %s\n", files,
                static_cast<unsigned long long>(mib), parent.c_str());
    std::printf("page cache dropped before every run: %s\n", dropped ? "yes" : "no (needs root)");
    std::printf("ours  offloadCard (hash while copying, flush, uncached read-back, manifests): %8.3f s\n", ours);
    std::printf("(a)   cp -r x2, then xxhsum and sha256sum of card and both copies:            %8.3f s\n", byHand);
    std::printf("(b)   rsync -a --checksum x2, then the same hashing:                           %8.3f s\n", rsync);
    std::printf("(c)   cp -r x2, sync, dd iflag=direct of both copies (no hashing):             %8.3f s\n", movement);
    std::printf("ours / (a) = %.3f (goal <= 0.5)\n", ours / byHand);
    std::printf("ours / (b) = %.3f\n", ours / rsync);
    std::printf("ours / (c) = %.3f (goal <= 1.2)\n", ours / movement);
    return 0;
}
