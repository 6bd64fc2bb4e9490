// The end of a finished offload on a large, deep roll: OffloadJob::lackingRolls, then finish, as
// the ingest run calls them. Each judges both rolls (every copy of the card's inventory a regular
// file of its size, every folder on the way a real folder, every folder of the card there, the ASC
// MHL history sound); the finish then clears the rolls' markers and staging folders and removes
// the journal. Compared, on the same rolls in the same run, with what a user would do instead:
//     find PRIMARY-ROLL BACKUP-ROLL -type f -printf '%s\n'
// which stats every file of both rolls once. Each side runs cold (every file of the card, both
// rolls and the journal evicted from the page cache, checked with mincore) and warm (straight
// after, nothing evicted). The folders' entries and inodes are not files: they stay in the
// kernel's caches, which no per-file advice reaches, so cold means the files' pages.
//
// The fixture is built once, through the calls a run makes: a card of small files of varied sizes
// in folders six levels deep (a tenth as many folders as files), OffloadJob::create, the card
// scanned, the roll folders claimed and recorded, every file copied into both rolls with its time,
// the checksum records of each group of 64 small files, and each roll's ASC MHL history written.
// Before each run of the program's side the journal, the markers and the empty staging folders a
// finish removes are put back as the run left them.
//
// Usage: RunEndBench [files, default 200000] [work folder, default the current folder]
//                    [rounds, default 3]
// The work folder should be on the disk under test. A private folder is made inside it and
// removed at the end.
#include "BenchSupport.h"
#include "offload/ASCMHLWriter.h"
#include "offload/CardInventory.h"
#include "offload/CardOffload.h"
#include "offload/OffloadJob.h"
#include "platform/crypto/Sha.h"
#include "platform/crypto/XXHash64.h"
#include "platform/fs/FileContents.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace orvane;

namespace {

// Files per folder of the card; the folders scale with the files.
constexpr std::size_t filesPerFolder = 10;
// The levels of folders below the card's top folder.
constexpr int levelsBelowTop = 5;
// A run puts the checksums of each group of small files on record in one file (CardLanding).
constexpr std::size_t checksumGroup = 64;

double secondsOf(const auto& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The folder of leaf `leaf`: CLIPS, then five levels whose fan-out covers every leaf, so that each
// file lies six folders deep.
std::string leafFolder(std::size_t leaf, std::size_t fanOut) {
    std::size_t digits[levelsBelowTop];
    for (int level = levelsBelowTop - 1; level >= 0; --level, leaf /= fanOut) digits[level] = leaf % fanOut;
    char name[96];
    std::snprintf(name, sizeof name, "CLIPS/DAY%02zu/UNIT%02zu/CAM%02zu/REEL%02zu/SCENE%03zu", digits[0], digits[1],
                  digits[2], digits[3], digits[4]);
    return name;
}

void writeFile(const fs::path& path, const std::string& bytes, const struct timespec* times = nullptr) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
        std::perror(path.c_str());
        std::exit(1);
    }
    // The copy keeps the card file's time, as the run's copy does.
    if (times) (void)::futimens(fd, times);
    ::close(fd);
}

// A card of `files` files of 1 to 61 bytes, ten to a folder six levels deep; returns how many
// folders hold its files.
std::size_t writeCard(const fs::path& card, std::size_t files) {
    const std::size_t leaves = (files + filesPerFolder - 1) / filesPerFolder;
    std::size_t fanOut = 2;
    while (static_cast<double>(leaves) > std::pow(static_cast<double>(fanOut), levelsBelowTop)) ++fanOut;
    std::string bytes;
    for (std::size_t i = 0; i < files; ++i) {
        const fs::path folder = card / leafFolder(i / filesPerFolder, fanOut);
        if (i % filesPerFolder == 0) fs::create_directories(folder);
        bytes.assign(1 + (i * 37) % 61, static_cast<char>('a' + i % 26));
        bytes.front() = static_cast<char>('0' + i % 10);
        char name[48];
        std::snprintf(name, sizeof name, "A001C%06zu_250601.%s", i, i % 4 == 3 ? "XML" : "MOV");
        writeFile(folder / name, bytes);
    }
    return leaves;
}

struct Fixture {
    fs::path card, primary, backup, storage;
    fs::path primaryRoll{}, backupRoll{};
    std::string cardName{};  // the marker's text: the card's journal folder
    std::size_t folders = 0;
    std::uint64_t bytes = 0;
};

// The finished job over the card, with its rolls as a run leaves them before its end.
OffloadJob buildJob(Fixture& fixture) {
    fs::create_directories(fixture.primary);
    fs::create_directories(fixture.backup);
    const OffloadJob job = OffloadJob::create({.name = "RunEndBench",
                                               .cards = {fixture.card},
                                               .primary = fixture.primary,
                                               .backup = fixture.backup,
                                               .settings = {.writeASCMHL = true, .verifyReadBack = true},
                                               .storage = fixture.storage});
    OffloadEngine::CardScan scan = OffloadEngine::scanCardWithFolders(fixture.card);
    fixture.folders = scan.folders.size();

    // Claimed and recorded as the run's choice of a fresh roll does.
    OffloadEngine::ClaimedRoll claimed = OffloadEngine::reserveRoll(
        {.card = OffloadEngine::sanitizeFolderName("A001"),
         .shoot = OffloadEngine::sanitizeFolderName("RunEndBench"),
         .source = fixture.card,
         .primary = fixture.primary,
         .backup = fixture.backup,
         .reclaim =
             [&](const OffloadEngine::RollFolders& named, const OffloadEngine::RollFolders& reached) {
                 return job.reclaimRoll(fixture.card, named.primary, named.backup, reached.primary, reached.backup);
             },
         .beforeClaim = [&](const OffloadEngine::RollFolders& folders) {
             job.recordClaim(fixture.card, folders.primary, folders.backup);
         },
         .primaryStartedAs = job.recordedPrimary(),
         .backupStartedAs = job.recordedBackup()});
    fixture.primaryRoll = claimed.folders.primary;
    fixture.backupRoll = *claimed.folders.backup;
    job.recordRoll({.source = fixture.card,
                    .primary = fixture.primaryRoll,
                    .backup = fixture.backupRoll,
                    .entries = scan.entries,
                    .folders = scan.folders,
                    .primaryRoll = &claimed.primary,
                    .backupRoll = &claimed.backup});
    fixture.cardName = job.cardDirectory(fixture.card).filename().string();

    // Every folder of the card in both rolls, then every file, its checksums on record by group.
    for (const fs::path& roll : {fixture.primaryRoll, fixture.backupRoll})
        for (const std::string& folder : scan.folders) fs::create_directories(roll / folder);
    std::vector<ASCMHLWriter::Entry> entries;
    entries.reserve(scan.entries.size());
    std::vector<std::string> sums, paths;
    for (std::size_t at = 0; at < scan.entries.size(); ++at) {
        const OffloadEngine::CardEntry& entry = scan.entries[at];
        const std::string bytes = FileSystem::readContents(entry.sourceURL);
        struct stat info {};
        if (::stat(entry.sourceURL.c_str(), &info) != 0) std::exit(1);
        const struct timespec times[2] = {info.st_atim, info.st_mtim};
        for (const fs::path& roll : {fixture.primaryRoll, fixture.backupRoll})
            writeFile(roll / entry.relativePath, bytes, times);
        const std::span<const std::uint8_t> span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        Sha256 sha;
        sha.update(span);
        sums.push_back(sha.finishHex());
        paths.push_back(entry.relativePath);
        entries.push_back({.relativePath = entry.relativePath,
                           .fileSize = entry.size,
                           .lastModified = entry.modifiedDate,
                           .xxh64 = XXHash64::hash(span),
                           .sha256 = sums.back(),
                           .hashedAt = Date::now()});
        fixture.bytes += static_cast<std::uint64_t>(entry.size);
        if (sums.size() == checksumGroup || at + 1 == scan.entries.size()) {
            job.recordChecksums(fixture.card, static_cast<std::int64_t>(at + 1 - sums.size()), sums, paths);
            sums.clear();
            paths.clear();
        }
    }
    // The roll's history, through the roll held since its claim, as the run writes it.
    for (const OffloadEngine::HeldFolder* held : {&claimed.primary, &claimed.backup})
        (void)ASCMHLWriter::writeHistory({.root = held->reach(),
                                          .rollName = held->path().filename().string(),
                                          .entries = entries,
                                          .toolVersion = "1.0.0",
                                          .process = "transfer"});
    return job;
}

// Puts back what a finish removes: the journal folder as the run left it, and each roll's marker
// and empty staging folder.
void restore(const OffloadJob& job, const Fixture& fixture, const fs::path& keptJournal) {
    fs::remove_all(job.jobDirectory());
    fs::copy(keptJournal, job.jobDirectory(), fs::copy_options::recursive);
    for (const fs::path& roll : {fixture.primaryRoll, fixture.backupRoll}) {
        if (!fs::exists(roll / job.markerName())) FileSystem::writeNewFile(roll / job.markerName(), fixture.cardName);
        fs::create_directory(roll / job.stageName());
    }
}

// Whether the end went as it must on whole rolls: nothing lacking, markers, staging folders and
// journal gone. Says what went wrong otherwise.
bool endedRight(const OffloadJob& job, const Fixture& fixture, const std::vector<OffloadJob::LackingRoll>& before,
                const std::vector<OffloadJob::LackingRoll>& after) {
    for (const auto* lacking : {&before, &after})
        for (const auto& roll : *lacking) std::fprintf(stderr, "FAILED: %s\n", roll.sentence.c_str());
    bool right = before.empty() && after.empty();
    for (const fs::path& left : {job.jobDirectory(), fixture.primaryRoll / job.markerName(),
                                 fixture.primaryRoll / job.stageName(), fixture.backupRoll / job.markerName(),
                                 fixture.backupRoll / job.stageName()}) {
        if (!fs::exists(fs::symlink_status(left))) continue;
        std::fprintf(stderr, "FAILED: the finish left %s\n", left.c_str());
        right = false;
    }
    return right;
}

struct Times {
    std::vector<double> lacking, finish, total;
    void add(double l, double f) {
        lacking.push_back(l);
        finish.push_back(f);
        total.push_back(l + f);
    }
};

}  // namespace

int main(int argc, char** argv) {
    const std::size_t files = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 200000;
    // Absolute, as a run's folders always are.
    fs::path parent = fs::absolute(argc > 2 ? fs::path(argv[2]) : fs::current_path()).lexically_normal();
    if (parent.filename().empty() && parent.has_relative_path()) parent = parent.parent_path();
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 3;
    if (files == 0 || rounds < 1) {
        std::fprintf(stderr, "usage: RunEndBench [files] [work folder] [rounds]\n");
        return 2;
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // figures in order with failures on standard error
    bench::ScratchFolder scratch(parent, "orvane-runend");
    Fixture fixture{.card = scratch.path / "card",
                    .primary = scratch.path / "primary",
                    .backup = scratch.path / "backup",
                    .storage = scratch.path / "journal"};
    std::printf("work folder %s; %u cores; load average at the start:%s\n", parent.c_str(),
                std::thread::hardware_concurrency(), bench::loadAverage().c_str());

    OffloadJob job;
    std::size_t leaves = 0;
    const double built = secondsOf([&] {
        leaves = writeCard(fixture.card, files);
        job = buildJob(fixture);
        ::sync();
    });
    const fs::path keptJournal = scratch.path / "journal-kept";
    fs::copy(job.jobDirectory(), keptJournal, fs::copy_options::recursive);
    std::size_t journalFiles = 0;
    for (const auto& item : fs::recursive_directory_iterator(keptJournal)) journalFiles += item.is_regular_file();
    std::uint64_t historyBytes = 0;
    for (const auto& item : fs::directory_iterator(fixture.primaryRoll / ASCMHLWriter::historyFolderName))
        historyBytes += item.file_size();
    std::printf("fixture: %zu files (%.1f MB) in %zu folders, %zu of them six levels deep; two rolls; journal of %zu "
                "files; history %.1f MB a roll; built in %.1f s\n",
                files, static_cast<double>(fixture.bytes) / 1e6, fixture.folders, leaves, journalFiles,
                static_cast<double>(historyBytes) / 1e6, built);

    const std::vector<std::string> find = {"find", fixture.primaryRoll.string(), fixture.backupRoll.string(),
                                           "-type", "f", "-printf", "%s\n"};
    bench::EvictionLog oursLog, findLog;
    Times cold, warm;
    std::vector<double> findCold, findWarm;
    const auto evictAll = [&] {
        return bench::evict({fixture.card, fixture.primary, fixture.backup, fixture.storage});
    };
    const auto end = [&](Times& times, bool evicting) {
        restore(job, fixture, keptJournal);
        if (evicting) oursLog.add(evictAll());
        std::vector<OffloadJob::LackingRoll> before, after;
        const double l = secondsOf([&] { before = job.lackingRolls(); });
        const double f = secondsOf([&] { after = job.finish(); });
        times.add(l, f);
        return endedRight(job, fixture, before, after);
    };
    const auto walk = [&](std::vector<double>& times, bool evicting) {
        if (evicting) findLog.add(evictAll());
        bool ok = false;
        times.push_back(secondsOf([&] { ok = bench::run(find); }));
        if (!ok) std::fprintf(stderr, "FAILED: find over both rolls\n");
        return ok;
    };
    for (int round = 0; round < rounds; ++round) {
        // The sides take turns at going first.
        const bool oursFirst = round % 2 == 0;
        bool ok = true;
        for (int side = 0; side < 2 && ok; ++side) {
            if ((side == 0) == oursFirst)
                ok = end(cold, true) && end(warm, false);
            else
                ok = walk(findCold, true) && walk(findWarm, false);
        }
        if (!ok) return 1;
        std::printf("round %d: lackingRolls+finish cold %.3f s (%.3f + %.3f), warm %.3f s; find cold %.3f s, warm "
                    "%.3f s\n",
                    round + 1, cold.total.back(), cold.lacking.back(), cold.finish.back(), warm.total.back(),
                    findCold.back(), findWarm.back());
    }

    using bench::median;
    std::printf("\nmedian of %d rounds\n", rounds);
    std::printf("lackingRolls, cold:                          %8.3f s\n", median(cold.lacking));
    std::printf("finish, cold:                                %8.3f s\n", median(cold.finish));
    std::printf("lackingRolls + finish, cold:                 %8.3f s  (min %.3f)\n", median(cold.total),
                *std::min_element(cold.total.begin(), cold.total.end()));
    std::printf("lackingRolls + finish, warm:                 %8.3f s  (lackingRolls %.3f, finish %.3f)\n",
                median(warm.total), median(warm.lacking), median(warm.finish));
    std::printf("find over both rolls (stats every file), cold: %6.3f s\n", median(findCold));
    std::printf("find over both rolls (stats every file), warm: %6.3f s\n", median(findWarm));
    std::vector<double> coldRatios, warmRatios;
    for (int round = 0; round < rounds; ++round) {
        coldRatios.push_back(cold.total[static_cast<std::size_t>(round)] / findCold[static_cast<std::size_t>(round)]);
        warmRatios.push_back(warm.total[static_cast<std::size_t>(round)] / findWarm[static_cast<std::size_t>(round)]);
    }
    std::printf("ratio lackingRolls+finish / find, cold: median %.2f  min %.2f\n", median(coldRatios),
                *std::min_element(coldRatios.begin(), coldRatios.end()));
    std::printf("ratio lackingRolls+finish / find, warm: median %.2f  min %.2f\n", median(warmRatios),
                *std::min_element(warmRatios.begin(), warmRatios.end()));
    oursLog.print("the card, both rolls and the journal before lackingRolls+finish,");
    findLog.print("the card, both rolls and the journal before find,");
    std::printf("not evicted: the folders' entries and inodes, which stay in the kernel's caches\n");
    std::printf("load average at the end:%s\n", bench::loadAverage().c_str());
    return 0;
}
