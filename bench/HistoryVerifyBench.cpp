// Verifying a roll's ASC MHL history against what a user would do instead: xxhsum -H64 over the
// files the manifest lists, each side from a cold cache. verifyHistory reads every file past the
// page cache, parses the manifests and checks every path; the goal is at most 1.5 times xxhsum.
// The same files hashed in this process through the uncached reader show what the read alone costs.
// Usage: HistoryVerifyBench [files, default 20000] [bytes per file, default 3945] [runs, default 3]
// 200000 files of 3945 bytes is a roll of about 790 MB with a manifest of about 50 MB.
#include "BenchSupport.h"
#include "offload/ASCMHLWriter.h"
#include "offload/HistoryDigests.h"
#include "platform/crypto/XXHash64.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace fs = std::filesystem;
using namespace orvane;

namespace {

double secondsOf(const auto& run) {
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// xxhsum over every listed file, a few thousand names to a call so the argument list stays small.
bool xxhsumAll(const std::vector<fs::path>& files) {
    constexpr std::size_t batch = 2000;
    for (std::size_t first = 0; first < files.size(); first += batch) {
        std::vector<std::string> args{"xxhsum", "-H64"};
        for (std::size_t i = first; i < std::min(files.size(), first + batch); ++i) args.push_back(files[i].string());
        if (!bench::run(args)) return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t files = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 20000;
    const std::size_t size = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 3945;
    const int runs = argc > 3 ? std::atoi(argv[3]) : 3;
    if (files == 0 || runs <= 0) {
        std::fprintf(stderr, "usage: HistoryVerifyBench [files] [bytes per file] [runs]\n");
        return 2;
    }

    bench::ScratchFolder scratch;
    const fs::path roll = scratch.path / "A001";
    std::vector<ASCMHLWriter::Entry> entries;
    std::vector<fs::path> listed;
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < files; ++i) {
        for (std::size_t k = 0; k < size; ++k) bytes[k] = static_cast<char>((i * 131 + k * 7) & 0xff);
        char name[160];
        std::snprintf(name, sizeof name, "CLIPS/Reel_%03zu/A001C%06zu_250601_R2EC_Interview_Wide_Camera_A.mov", i / 500, i);
        const fs::path file = roll / name;
        if (i % 500 == 0) fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(size));
        listed.push_back(file);
        entries.push_back({.relativePath = name,
                           .fileSize = static_cast<std::int64_t>(size),
                           .lastModified = Date::now(),
                           .xxh64 = XXHash64::hash({reinterpret_cast<const std::uint8_t*>(bytes.data()), size}),
                           .hashedAt = Date::now()});
    }
    const auto written = ASCMHLWriter::writeHistory({.root = roll, .entries = entries, .toolVersion = "1.0.0", .process = "transfer"});
    const double manifestMB = static_cast<double>(fs::file_size(written[0])) / 1e6;
    std::printf("roll: %zu files of %zu bytes (%.0f MB); manifest %.1f MB; load average%s\n", files, size,
                static_cast<double>(files * size) / 1e6, manifestMB, bench::loadAverage().c_str());

    const bool haveXxhsum = bench::run({"xxhsum", "-H64", written[0].string()});
    if (!haveXxhsum) std::printf("xxhsum is not installed: its side is left out\n");
    bench::EvictionLog xxhsumLog, hashLog, verifyLog;
    std::vector<double> xxhsumTimes, hashTimes, verifyTimes;
    for (int run = 0; run < runs; ++run) {
        if (haveXxhsum) {
            xxhsumLog.add(bench::evict({roll}));
            bool ok = true;
            xxhsumTimes.push_back(secondsOf([&] { ok = xxhsumAll(listed); }));
            if (!ok) {
                std::fprintf(stderr, "xxhsum failed\n");
                return 1;
            }
        }
        hashLog.add(bench::evict({roll}));
        hashTimes.push_back(secondsOf([&] {
            for (const fs::path& file : listed) (void)HistoryDigests::ofFileBypassingCache(file, {HashFormat::xxh64});
        }));
        verifyLog.add(bench::evict({roll}));
        ASCMHLWriter::VerificationReport report;
        verifyTimes.push_back(secondsOf([&] { report = ASCMHLWriter::verifyHistory(roll); }));
        if (report.verifiedCount != static_cast<int>(files) || !report.chainIntact) {
            std::fprintf(stderr, "verification did not pass: %d of %zu verified\n", report.verifiedCount, files);
            return 1;
        }
    }
    const double hash = bench::median(hashTimes), verify = bench::median(verifyTimes);
    if (haveXxhsum)
        std::printf("xxhsum -H64 over the listed files, cold:            %7.2f s (median of %d)\n",
                    bench::median(xxhsumTimes), runs);
    std::printf("hashing the listed files here (XXH64, uncached):   %7.2f s (median of %d)\n", hash, runs);
    std::printf("verifyHistory of the roll (uncached):              %7.2f s (median of %d)\n", verify, runs);
    if (haveXxhsum)
        std::printf("ratio verify / xxhsum: %.2f (goal: at most 1.50)\n", verify / bench::median(xxhsumTimes));
    std::printf("ratio verify / hashing here: %.2f\n", verify / hash);
    if (haveXxhsum) xxhsumLog.print("the roll before xxhsum");
    hashLog.print("the roll before hashing");
    verifyLog.print("the roll and its history before verifying");
    return 0;
}
