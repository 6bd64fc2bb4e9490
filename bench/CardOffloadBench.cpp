// A whole card to two destinations: offloadCard (one read of the card, XXH64 and SHA-256 while
// writing, flush, uncached read-back of both copies, manifests) against, on the same folders in
// the same run:
//   (a) by hand: cp -r to both destinations, sync, then xxhsum -H64 and sha256sum of both copies,
//       the copies put out of the page cache before the hashing (the time that takes not counted);
//   (b) rsync -a --checksum to each destination, sync, then the same hashing, cold the same way;
//   (c) the data movement alone, no hashing: cp -r to both, sync, then an uncached read of both
//       copies (direct reads, as the read-back does).
// "ours+" is the same run with the resumable journal the program keeps; "before" is ours+ with each
// copy's pages left in the page cache after its read-back, as the program did before it dropped them.
// After every run of the program, mincore tells how much of the copies and of the card is left
// cached.
// Two cards: big files (the sizes below) with a small sidecar beside every second one, as cameras
// write them, and 10,000 files of 4 KiB. Every side runs once per
// round, the order of the sides turning from round to round. Before each side every file of the
// card and of both destinations is evicted from the page cache and mincore checks that it left.
// Each ratio is printed as the minimum and the median over the rounds. After each side its copies
// are removed and the drive given a few seconds to settle.
//
// Usage: CardOffloadBench [MiB in all, default 4096] [work folder, default the current folder]
//                         [files, default 200] [rounds, default 3]
//                         [cards: 1 both, 0 the big one only, 2 the small one only; default 1]
//                         [sides: all (default), or offload for the program's runs alone]
// The work folder should be on the disk under test. A private folder is made inside it and
// removed at the end.
#include "offload/CardOffload.h"
#include "offload/OffloadJob.h"

#include "BenchSupport.h"
#include "platform/fs/AlignedBuffer.h"
#include "platform/fs/FileSystem.h"
#include "platform/fs/UncachedReader.h"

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
#include <thread>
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

// `count` files of uneven sizes (a quarter to seven quarters of the mean) adding up to `total`;
// with `even`, all of the mean size.
std::vector<std::string> writeCard(const fs::path& card, std::size_t count, std::uint64_t total, bool even = false) {
    std::vector<std::uint64_t> block((4u << 20) / 8);
    std::mt19937_64 random(7);
    for (auto& w : block) w = random();
    std::vector<std::string> names;
    std::uint64_t left = total;
    for (std::size_t i = 0; i < count; ++i) {
        const double weight = even ? 1.0 : 0.25 + 1.5 * static_cast<double>(i % 16) / 15.0;
        std::uint64_t size = static_cast<std::uint64_t>(weight * static_cast<double>(total) / static_cast<double>(count));
        if (i + 1 == count || size > left) size = left;
        left -= size;
        char name[64];
        std::snprintf(name, sizeof name, "CLIP/%03zu/A001C%05zu.MOV", i / 50, i);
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

// A sidecar of 4 to 32 KiB beside every second file of a card, named after it.
void addSidecars(const fs::path& card, std::vector<std::string>& names) {
    std::mt19937_64 random(11);
    std::vector<std::string> sidecars;
    for (std::size_t i = 0; i < names.size(); i += 2) {
        std::string name = names[i];
        name.replace(name.size() - 4, 4, ".XML");
        std::string text = "<clip>";
        const std::size_t size = 4096 + random() % (28 * 1024);
        while (text.size() < size) text += std::to_string(random()) + "\n";
        const int fd = ::open((card / name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) std::exit(1);
        ::close(fd);
        sidecars.push_back(std::move(name));
    }
    names.insert(names.end(), sidecars.begin(), sidecars.end());
    ::sync();
}

std::vector<std::string> under(const fs::path& root, const std::vector<std::string>& names) {
    std::vector<std::string> paths;
    for (const auto& n : names) paths.push_back((root / n).string());
    return paths;
}

// Both tools over both copies, one after the other, as a DIT runs them.
bool hashCopies(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    for (const auto& tool : {std::vector<std::string>{"xxhsum", "-H64"}, std::vector<std::string>{"sha256sum"}})
        for (const auto* files : {&a, &b})
            if (!runOver(tool, *files)) return false;
    return true;
}

// Reads every file past the cache, as the read-back does.
bool readUncached(const std::vector<std::string>& files) {
    orvane::AlignedBuffer buffer(4u << 20);
    for (const auto& file : files) {
        orvane::UncachedReader reader;
        if (reader.open(file).failure != orvane::UncachedReader::Failure::none) return false;
        for (;;) {
            const ssize_t n = reader.read(buffer.data(), buffer.capacity());
            if (n < 0) return false;
            if (n == 0) break;
        }
    }
    return true;
}

using bench::median;

// The system call table's posix_fadvise with DONTNEED ignored: the copies stay cached.
int keepPages(int fd, off_t offset, off_t length, int advice) {
    if (advice == POSIX_FADV_DONTNEED) return 0;
    return orvane::FileSystem::defaultSysCalls().fadvise(fd, offset, length, advice);
}

double mebibytes(std::uint64_t bytes) { return static_cast<double>(bytes) / (1 << 20); }

struct Card {
    std::string title;
    fs::path root;
    std::vector<std::string> names;
    std::uint64_t bytes = 0;
};

// Runs every side on one card for some rounds; false when a side failed.
bool compare(const Card& card, const fs::path& work, int rounds, bool offloadOnly) {
    // A second, and one more for every 2 GiB a side leaves behind (two copies of the card).
    const auto settle = std::chrono::seconds(1 + static_cast<std::int64_t>(2 * card.bytes >> 31));
    const fs::path a = work / "a", b = work / "b";
    struct Side {
        const char* label;
        const char* name;
        std::function<bool()> body;
        bool ours = false;
        std::vector<double> seconds{};
        std::vector<double> copiesCached{}, cardCached{};  // MiB left in the cache after each run
    };
    bool verified = true;
    const fs::path storage = work / "journal";
    bench::EvictionLog beforeSides, beforeHashing;
    // Time spent making the cache cold inside a side is taken off that side.
    std::chrono::steady_clock::duration notCounted{};
    const auto coldCopies = [&] {
        const auto start = std::chrono::steady_clock::now();
        beforeHashing.add(bench::evict({a, b}));
        notCounted += std::chrono::steady_clock::now() - start;
        return true;
    };
    // The run as the program makes it, with its resumable journal (a checksum record per file) when
    // `journaled`; the journal lives beside the copies, on the disk under test.
    const auto offload = [&](bool journaled) {
        fs::create_directories(a);
        fs::create_directories(b);
        orvane::OffloadEngine::OffloadCardParams params{.cardRoot = card.root,
                                                        .cardName = "A001",
                                                        .shootName = "Bench",
                                                        .primaryDestination = a,
                                                        .backupDestination = b,
                                                        .settings = {.writeASCMHL = true, .verifyReadBack = true}};
        if (journaled) {
            params.job = orvane::OffloadJob::create({.name = "Bench",
                                                     .cards = {card.root},
                                                     .primary = a,
                                                     .backup = b,
                                                     .storage = storage});
        }
        const auto result = orvane::OffloadEngine::offloadCard(params);
        if (params.job) params.job->finish();
        fs::remove_all(storage);
        verified = result.records.size() == card.names.size() &&
                   std::all_of(result.records.begin(), result.records.end(),
                               [](const auto& r) { return r.primaryVerified && r.backupVerified; });
        return verified;
    };
    std::vector<Side> sides = {
        {"ours  offloadCard (hash while copying, flush, uncached read-back, manifests)", "ours", [&] { return offload(false); },
         true},
        {"ours+ the same with the resumable journal, as the program runs it", "ours+", [&] { return offload(true); }, true},
        {"before ours+ with the copies left in the page cache after their read-back", "before",
         [&] {
             struct Restore {
                 ~Restore() { orvane::FileSystem::sysCalls() = orvane::FileSystem::defaultSysCalls(); }
             } restore;
             orvane::FileSystem::sysCalls().fadvise = keepPages;
             return offload(true);
         },
         true},
        {"(a)   by hand: cp -r x2, sync, then xxhsum -H64 and sha256sum of both copies, cold", "(a) by hand",
         [&] {
             return bench::run({"cp", "-r", card.root.string(), a.string()}) &&
                    bench::run({"cp", "-r", card.root.string(), b.string()}) && bench::run({"sync"}) && coldCopies() &&
                    hashCopies(under(a, card.names), under(b, card.names));
         }},
        {"(b)   rsync -a --checksum x2, sync, then the same hashing, cold", "(b) rsync",
         [&] {
             const std::string from = card.root.string() + "/";
             return bench::run({"rsync", "-a", "--checksum", from, a.string() + "/"}) &&
                    bench::run({"rsync", "-a", "--checksum", from, b.string() + "/"}) && bench::run({"sync"}) &&
                    coldCopies() && hashCopies(under(a, card.names), under(b, card.names));
         }},
        {"(c)   floor: cp -r x2, sync, uncached read of both copies (no hashing)", "(c) floor",
         [&] {
             return bench::run({"cp", "-r", card.root.string(), a.string()}) &&
                    bench::run({"cp", "-r", card.root.string(), b.string()}) && bench::run({"sync"}) &&
                    readUncached(under(a, card.names)) && readUncached(under(b, card.names));
         }},
    };
    if (offloadOnly) sides.resize(3);
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t k = 0; k < sides.size(); ++k) {
            Side& side = sides[(k + static_cast<std::size_t>(round)) % sides.size()];
            beforeSides.add(bench::evict({card.root, a, b, storage}));
            notCounted = {};
            const auto start = std::chrono::steady_clock::now();
            const bool ok = side.body();
            side.seconds.push_back(
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start - notCounted).count());
            if (side.ours) {
                side.copiesCached.push_back(mebibytes(bench::cachedUnder({a, b})));
                side.cardCached.push_back(mebibytes(bench::cachedUnder({card.root})));
            }
            fs::remove_all(a);
            fs::remove_all(b);
            // A drive mounted with online discard trims what was removed in the background: every
            // side starts once that is over, whichever side came before it.
            ::sync();
            std::this_thread::sleep_for(settle);
            if (!ok) {
                std::fprintf(stderr, "%s: a run failed (ours verified everything: %s)\n", card.title.c_str(),
                             verified ? "yes" : "no");
                return false;
            }
        }
    }
    std::printf("\n%s, %d rounds, sides in turning order\n", card.title.c_str(), rounds);
    beforeSides.print("the card and both destinations");
    if (beforeHashing.sides) beforeHashing.print("by hand: both copies, after the copying and before the hashing,");
    for (const Side& side : sides) {
        std::printf("%-78s min %8.3f s  median %8.3f s\n", side.label,
                    *std::min_element(side.seconds.begin(), side.seconds.end()), median(side.seconds));
    }
    std::uint64_t cardBytes = 0;
    for (const auto& name : card.names) cardBytes += fs::file_size(card.root / name);
    std::printf("left in the page cache after each run (mincore), MiB: min / median / max\n");
    for (const Side& side : sides) {
        if (!side.ours) continue;
        const auto [copiesLeast, copiesMost] = std::minmax_element(side.copiesCached.begin(), side.copiesCached.end());
        const auto [cardLeast, cardMost] = std::minmax_element(side.cardCached.begin(), side.cardCached.end());
        std::printf("  %-7s copies %8.1f / %8.1f / %8.1f of %.1f   card %8.1f / %8.1f / %8.1f of %.1f\n", side.name,
                    *copiesLeast, median(side.copiesCached), *copiesMost, 2 * mebibytes(cardBytes), *cardLeast,
                    median(side.cardCached), *cardMost, mebibytes(cardBytes));
    }
    const auto ratio = [&](std::size_t ours, std::size_t other) {
        std::vector<double> ratios;
        for (std::size_t round = 0; round < static_cast<std::size_t>(rounds); ++round)
            ratios.push_back(sides[ours].seconds[round] / sides[other].seconds[round]);
        std::printf("%s / %s: min %.3f  median %.3f\n", sides[ours].name, sides[other].name,
                    *std::min_element(ratios.begin(), ratios.end()), median(ratios));
    };
    ratio(1, 2);
    for (std::size_t ours = 0; ours < 2; ++ours)
        for (std::size_t k = 3; k < sides.size(); ++k) ratio(ours, k);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const std::uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 4096;
    const fs::path parent = argc > 2 ? fs::path(argv[2]) : fs::current_path();
    const std::size_t files = argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 200;
    const int rounds = argc > 4 ? std::atoi(argv[4]) : 3;
    const int which = argc > 5 ? std::atoi(argv[5]) : 1;
    const std::string sidesWanted = argc > 6 ? argv[6] : "all";
    if (mib == 0 || files == 0 || rounds < 1 || which < 0 || which > 2 || (sidesWanted != "all" && sidesWanted != "offload")) {
        std::fprintf(stderr, "usage: CardOffloadBench [MiB] [work folder] [files] [rounds] [cards 1/0/2] [all/offload]\n");
        return 2;
    }
    std::string pattern = (parent / "orvane-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path work = pattern;
    std::vector<Card> cards;
    if (which != 2) {
        cards.push_back({std::to_string(files) + " files, " + std::to_string(mib) + " MiB in all, with " +
                             std::to_string((files + 1) / 2) + " sidecars",
                         work / "big", {}, mib << 20});
        cards.back().names = writeCard(cards.back().root, files, mib << 20);
        addSidecars(cards.back().root, cards.back().names);
    }
    if (which != 0) {
        cards.push_back({"10000 files of 4 KiB", work / "small", {}, 10000ull * 4096});
        cards.back().names = writeCard(cards.back().root, 10000, 10000ull * 4096, true);
    }
    std::printf("two destinations under %s\n", parent.c_str());
    std::printf("%u cores; load average at the start:%s\n", std::thread::hardware_concurrency(), bench::loadAverage().c_str());
    bool ok = true;
    for (const Card& card : cards) ok = ok && compare(card, work, rounds, sidesWanted == "offload");
    fs::remove_all(work);
    std::printf("\nload average at the end:%s\n", bench::loadAverage().c_str());
    return ok ? 0 : 1;
}
