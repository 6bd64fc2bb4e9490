// Verifying a roll's ASC MHL history against hashing the files it lists, both from a cold cache:
// a roll of many small files whose manifest is about 50 MB, verified by verifyHistory, against
// reading and hashing every listed file (XXH64, past the page cache, one after the other), which is
// what verification cannot do without.
// Usage: HistoryVerifyBench [files, default 200000: a manifest of about 50 MB] [bytes per file, default 2048] [runs, default 3]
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

}  // namespace

int main(int argc, char** argv) {
    const std::size_t files = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 200000;
    const std::size_t size = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 2048;
    const int runs = argc > 3 ? std::atoi(argv[3]) : 3;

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
    std::printf("roll: %zu files of %zu bytes; manifest %.1f MB; load average%s\n", files, size, manifestMB,
                bench::loadAverage().c_str());

    bench::EvictionLog hashLog, verifyLog;
    std::vector<double> hashTimes, verifyTimes;
    for (int run = 0; run < runs; ++run) {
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
    std::printf("hashing the listed files (XXH64, past the cache): %.2f s (median of %d)\n", hash, runs);
    std::printf("verifyHistory of the roll:                        %.2f s (median of %d)\n", verify, runs);
    std::printf("ratio verify / hash: %.2f (goal: at most 2.00)\n", verify / hash);
    hashLog.print("the roll before hashing");
    verifyLog.print("the roll and its history before verifying");
    return 0;
}
