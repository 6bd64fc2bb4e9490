// One file to two destinations: copyAndVerifyFile (hashing while writing, flush, uncached
// read-back of both copies) against what a careful user runs by hand: cp to both destinations,
// sync, then xxhsum -H64 and sha256sum of both copies, cold. Same data, same run.
//
// Usage: CopyVerifyBench [MiB, default 2048] [work folder, default the current folder]
// The work folder should be on the disk under test (hence the current folder, not /tmp, which
// may be memory). A private folder is made inside it and removed at the end.
// Every file is evicted from the page cache before each side and checked with mincore; by hand,
// the copies are evicted again between copying and hashing (that time not counted).
#include "offload/CopyAndVerify.h"

#include "BenchSupport.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

void writeSource(const std::filesystem::path& path, std::size_t mib) {
    std::vector<std::uint64_t> block((4u << 20) / 8);
    std::mt19937_64 random(7);
    for (auto& w : block) w = random();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) std::exit(1);
    for (std::size_t i = 0; i < mib / 4 + (mib % 4 ? 1 : 0); ++i) {
        block[0] = i;  // every chunk differs
        const std::size_t bytes = std::min<std::size_t>(4u << 20, (mib << 20) - i * (4u << 20));
        if (::write(fd, block.data(), bytes) != static_cast<ssize_t>(bytes)) std::exit(1);
    }
    ::fsync(fd);
    ::close(fd);
}

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 2048;
    const std::filesystem::path parent = argc > 2 ? std::filesystem::path(argv[2]) : std::filesystem::current_path();
    std::string pattern = (parent / "orvane-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::filesystem::path work = pattern;
    const auto source = work / "card" / "A001.MOV";
    std::filesystem::create_directories(source.parent_path());
    writeSource(source, mib);

    struct stat info {};
    ::stat(source.c_str(), &info);
    const orvane::OffloadEngine::CardEntry entry{
        .sourceURL = source,
        .relativePath = "A001.MOV",
        .size = static_cast<std::int64_t>(info.st_size),
        .modifiedDate = orvane::Date::fromUnixSeconds(static_cast<double>(info.st_mtim.tv_sec)),
        .isVideo = true,
    };

    bench::EvictionLog evictions;
    evictions.add(bench::evict({work}));
    auto start = std::chrono::steady_clock::now();
    const auto record = orvane::OffloadEngine::copyAndVerifyFile(
        {.entry = entry, .primaryRoot = work / "ours-a", .backupRoot = work / "ours-b", .verifyReadBack = true});
    const double ours = seconds(start);
    std::filesystem::remove_all(work / "ours-a");
    std::filesystem::remove_all(work / "ours-b");

    evictions.add(bench::evict({work}));
    std::filesystem::create_directories(work / "cp-a");
    std::filesystem::create_directories(work / "cp-b");
    const std::string a = (work / "cp-a/A001.MOV").string(), b = (work / "cp-b/A001.MOV").string();
    const std::string s = source.string();
    start = std::chrono::steady_clock::now();
    bool ok = bench::run({"cp", s, a}) && bench::run({"cp", s, b}) && bench::run({"sync"});
    const double copying = seconds(start);
    const auto cold = bench::evict({a, b});
    start = std::chrono::steady_clock::now();
    ok = ok && bench::run({"xxhsum", "-H64", a, b}) && bench::run({"sha256sum", a, b});
    const double theirs = copying + seconds(start);

    std::filesystem::remove_all(work);
    if (!ok) {
        std::fprintf(stderr, "the cp/xxhsum/sha256sum sequence failed\n");
        return 1;
    }
    std::printf("file: %zu MiB, two destinations under %s\n", mib, parent.c_str());
    evictions.print("every file of the work folder (the source among them)");
    std::printf("by hand, the copies before hashing: %s\n", cold.describe().c_str());
    std::printf("ours  (copyAndVerifyFile, flush + uncached read-back): %8.3f s  (xxh64 %s)\n", ours,
                record.xxh64.c_str());
    std::printf("theirs (cp x2, sync, xxhsum -H64 and sha256sum of both copies, cold):%8.3f s\n", theirs);
    std::printf("ratio ours/theirs: %.3f (goal <= 0.5)\n", ours / theirs);
    return 0;
}
