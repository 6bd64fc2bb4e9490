// Times the catalog on a real file: saving and loading a 2,000-clip shoot (beside decoding its
// snapshot alone), then listing and searching a catalog of 100,000 clips over 50 shoots, and the
// first search after opening, after a save of our own and after another program saved a shoot.
// Every figure is the median of 20 runs (the first searches: of 7). Usage: CatalogBench [folder]
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "CatalogFixture.h"
#include "catalog/CatalogChecks.h"
#include "catalog/ShootCatalog.h"
#include "model/ShootSession.h"
#include "platform/core/RecordJson.h"

using namespace orvane;
namespace fs = std::filesystem;

namespace {

constexpr int runs = 20;
constexpr int shoots = 50;
// 50 shoots of 2,000 clips make the 100,000-clip catalog. Only shoot 0 is heavy; the rest carry
// transcripts but no samples or timed words.
constexpr int clipsPerShoot = 2000;

// Made-up words, so that each one is found in a few hundred clips of the full catalog.
std::vector<std::string> vocabulary() {
    // 18 onsets × 7 vowels × 7 codas × 2 endings. With 12 picks per clip over 100,000 clips, that
    // is 1.2 million picks, or about 680 per word.
    const char* onsets[] = {"b", "d", "f", "g", "k", "l", "m", "n", "p", "r", "s", "t", "v", "z", "br", "st", "tr", "pl"};
    const char* vowels[] = {"a", "e", "i", "o", "u", "ai", "ou"};
    const char* codas[] = {"", "n", "r", "s", "t", "l", "m"};
    std::vector<std::string> words;
    for (const char* o1 : onsets)
        for (const char* v1 : vowels)
            for (const char* c : codas)
                for (const char* v2 : {"a", "o"}) words.push_back(std::string(o1) + v1 + c + v2);
    return words;  // 1,764 words
}

// Builds one clip on top of the fixture's clip: card names cycle A000 to A008, and every 11th
// index (0, 11, 22…) gets take rank 1. Twelve transcript words are drawn from the shared
// generator, so the words depend on how many draws came before. A heavy clip also gets 60 samples
// half a second apart (0 to 29.5 s) and 40 timed words 0.4 s apart.
VideoClip clip(int shoot, int index, std::mt19937& random, const std::vector<std::string>& words, bool heavy) {
    VideoClip c = bench::catalogClip(shoot, index);
    c.cardName = "A00" + std::to_string(index % 9);
    c.assignedTrack = 1;
    if (index % 11 == 0) c.takeRank = 1;
    // The bounds are inclusive, so the list must not be empty; size() - 1 would wrap around on an
    // empty list.
    std::uniform_int_distribution<std::size_t> pick(0, words.size() - 1);
    // The leading space is added only from the second word on, so the transcript never starts with
    // a space.
    for (int w = 0; w < 12; ++w) c.audio.transcript += (w ? " " : "") + words[pick(random)];
    if (heavy) {
        for (int s = 0; s < 60; ++s)
            c.samples.push_back(TimelineSample{.second = s * 0.5, .sharpness = 40.0 + s / 7.0, .luma = 0.45,
                                               .highlightClip = 0.01, .shadowClip = 0.02, .motion = 0.1,
                                               .warmth = 0.03, .audioRMSdB = -23.5, .audioPeakdB = -6.25,
                                               .hasSpeech = true, .faceCount = 1, .eyeLineScore = 0.8,
                                               .facialEnergy = 0.4, .eyesOpenRatio = 0.9});
        for (int w = 0; w < 40; ++w)
            c.audio.words.push_back(TranscriptWord{.id = Uuid::random(), .text = words[pick(random)],
                                                   .start = w * 0.4, .duration = 0.35, .confidence = 0.93});
    }
    return c;
}

ShootSession shoot(int number, std::mt19937& random, const std::vector<std::string>& words, bool heavy) {
    // The lambda holds the generator by reference, so each shoot built moves it on; the order of
    // the shoot() calls below decides every later text.
    return bench::catalogShoot(number, clipsPerShoot, [&](int c) { return clip(number, c, random, words, heavy); });
}

using bench::median;

// Median wall time of `count` calls, in milliseconds.
double medianMs(const std::function<void()>& work, int count = runs) {
    // A monotonic clock, so a change of wall time cannot skew a run. With count 1 the result is
    // just that one time, which lets callers interleave single runs and take their own median.
    std::vector<double> times;
    for (int i = 0; i < count; ++i) {
        const auto start = std::chrono::steady_clock::now();
        work();
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    return median(times);
}

}  // namespace

int main(int argc, char** argv) {
    int status = 0;
    try {
        const bench::ScratchFolder scratch(argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path(), "orvane-catalog-bench");
        const fs::path& folder = scratch.path;
        // A fixed seed, so every run of the bench builds the same words and picks.
        std::mt19937 random(7);
        const auto words = vocabulary();
        ShootCatalog catalog(folder / "Catalog.sqlite");

        const ShootSession big = shoot(0, random, words, true);
        // The snapshot is encoded once, outside any timing, and serves as the decoding baseline
        // for the load.
        const std::string snapshot = Json::encode(big);
        std::printf("%u cores, load average%s\n", std::thread::hardware_concurrency(), bench::loadAverage().c_str());
        std::printf("2,000-clip shoot: snapshot %.1f MB (60 samples and 40 words per clip)\n", snapshot.size() / 1e6);
        const double save = medianMs([&] { catalog.save(big); });
        // Checked once, outside the timing: comparing two shoots is not part of loading one.
        const bool loadedEqual = catalog.loadShoot(big.id) == big;
        // Loading and decoding alone take turns, so that a change in the machine's load meets both.
        std::vector<double> loads, decodes;
        for (int i = 0; i < runs; ++i) {
            // Each turn does one load and then one decode. loads[i] and decodes[i] therefore share
            // a moment of machine load, and their ratio is taken pair by pair below.
            loads.push_back(medianMs([&] { (void)catalog.loadShoot(big.id); }, 1));
            decodes.push_back(medianMs([&] { (void)Json::decode<ShootSession>(snapshot); }, 1));
        }
        const double load = median(loads), decode = median(decodes);
        std::printf("save:   %8.1f ms\n", save);
        std::vector<double> ratios;
        // For example, a 30 ms load beside a 20 ms decode gives 1.5, within the goal of 2. The
        // lowest ratio shows the best case when load noise is uneven.
        for (int i = 0; i < runs; ++i) ratios.push_back(loads[i] / decodes[i]);
        std::printf("load:   %8.1f ms  (decoding the snapshot alone %.1f ms; ratio of each turn: median %.2f, lowest %.2f;"
                    " goal <= 2)\n",
                    load, decode, median(ratios), *std::min_element(ratios.begin(), ratios.end()));

        const auto fillStart = std::chrono::steady_clock::now();
        // The loop starts at 1 because shoot 0 is already saved. The fill is timed once, as a
        // whole, not as a median.
        for (int n = 1; n < shoots; ++n) catalog.save(shoot(n, random, words, false));
        std::printf("filled: %d shoots, %d clips in %.1f s\n", shoots, shoots * clipsPerShoot,
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - fillStart).count());

        // A save of one shoot into the full catalog, and what keeping the full-text print up to date costs
        // of it: following the blocks the save wrote (what every save does), or reading every block again.
        {
            // Shoot 51 is a number the fill (1 to 49) and the edited shoot (50) do not use. It is
            // saved once first, so the seven timed saves each write a shoot that is already
            // present in the full catalog.
            ShootSession resaved = shoot(shoots + 1, random, words, false);
            catalog.save(resaved);
            const double saveFull = medianMs([&] { catalog.save(resaved); }, 7);
            sqlite3* raw = nullptr;
            sqlite3_open_v2((folder / "Catalog.sqlite").c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
            // A second connection to the same file. With the busy timeout it waits up to 10 s for
            // a lock instead of failing at once.
            sqlite3_busy_timeout(raw, 10'000);
            sqlite3_exec(raw, catalogChecks::noteWrittenBlocksScript, nullptr, nullptr, nullptr);
            catalogChecks::FullTextPrint print;
            const double everyBlock = medianMs([&] { (void)catalogChecks::fullTextPrint(raw, print); }, 7);
            // The index rows of that shoot written again, as its save writes them; then only the blocks written are read.
            const std::string columns = "clip_id, shoot_name, file_name, camera_label, codec, bin, flags_text, transcript, "
                                        "crew_comments, xxh64, production_tags";
            // Copies that shoot's full-text rows into a temporary table, deletes them, and inserts
            // them again. This writes the same index rows a save of that shoot writes.
            const std::string rewrite = "CREATE TEMP TABLE IF NOT EXISTS again AS SELECT " + columns +
                                        " FROM clips_fts WHERE clip_id IN (SELECT id FROM clips WHERE shoot_id = '" +
                                        resaved.id.text() + "'); DELETE FROM clips_fts WHERE clip_id IN (SELECT clip_id FROM again);"
                                        " INSERT INTO clips_fts(" + columns + ") SELECT " + columns + " FROM again;";
            std::vector<double> follows;
            std::size_t written = 0;
            for (int i = 0; i < 7; ++i) {
                // Taking the write lock at once and rolling back after each turn leaves the file
                // unchanged, so all seven turns start from the same catalog. Only the
                // writtenBlocks call is timed, not the rewrite.
                sqlite3_exec(raw, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
                sqlite3_exec(raw, rewrite.c_str(), nullptr, nullptr, nullptr);
                catalogChecks::WrittenBlocks blocks;
                follows.push_back(medianMs([&] { (void)catalogChecks::writtenBlocks(raw, blocks); }, 1));
                written = blocks.blocks.size();
                sqlite3_exec(raw, "ROLLBACK", nullptr, nullptr, nullptr);
            }
            sqlite3_close(raw);
            std::printf("save of one 2,000-clip shoot into the full catalog: %8.1f ms\n", saveFull);
            std::printf("  full-text print, the blocks a save wrote (%zu):  %6.2f ms  (%.3f of the save; limit 0.1)\n",
                        written, median(follows), median(follows) / saveFull);
            std::printf("  full-text print, every block (%zu):           %6.2f ms  (%.3f of the save)\n", print.digests.size(),
                        everyBlock, everyBlock / saveFull);
        }

        std::size_t count = 0;
        // count keeps the size from the last of the 20 runs.
        const double list = medianMs([&] { count = catalog.listShoots().size(); });
        std::printf("list:   %8.2f ms  (%zu shoots)\n", list, count);

        // The first three are drawn from the made-up vocabulary. The prefix is the first three
        // letters of word 200.
        const std::vector<std::pair<std::string, ShootCatalog::ClipSearch>> searches = {
            {"one word", {.query = words[100]}},
            {"two words", {.query = words[100] + " " + words[900]}},
            {"word prefix", {.query = words[200].substr(0, 3)}},
            {"camera and bin word", {.query = "alexa close"}},
            {"word, bin filter, best takes", {.query = words[300], .binFilter = ShotBin::wide, .bestTakesOnly = true}},
            {"no words (newest 500)", {.query = ""}},
        };
        for (const auto& [label, search] : searches) {
            std::vector<double> times;
            // Each search is timed singly 20 times. The lowest time is printed beside the median
            // as the least disturbed figure.
            for (int i = 0; i < runs; ++i) times.push_back(medianMs([&] { count = catalog.searchClips(search).size(); }, 1));
            std::printf("search: %8.2f ms (lowest %6.2f)  %-30s %4zu hits\n", median(times),
                        *std::min_element(times.begin(), times.end()), label.c_str(), count);
        }
        std::printf("goals: every search <= 5 ms; a broad one (camera and bin word, newest 500) <= 20 ms\n");

        // The first search after the file changed: the catalog checks again what changed before it
        // answers. Another program is a second connection saving one shoot of 2,000 clips.
        const ShootCatalog::ClipSearch first{.query = words[100]};
        constexpr int firstRuns = 7;
        std::vector<double> afterOpen, afterOwn, afterOther, repeat;
        // Shoot 50 is not yet in the catalog; the first save in the loop adds it. Renaming it each
        // turn makes every save change its row.
        ShootSession edited = shoot(shoots, random, words, false);
        for (int i = 0; i < firstRuns; ++i) {
            {
                // Scoped, so the reopened catalog is closed before the next save.
                ShootCatalog reopened(folder / "Catalog.sqlite");
                afterOpen.push_back(medianMs([&] { (void)reopened.searchClips(first); }, 1));
            }
            edited.name = "Edited " + std::to_string(i);
            catalog.save(edited);
            afterOwn.push_back(medianMs([&] { (void)catalog.searchClips(first); }, 1));
            {
                // Scoped, so the other catalog has saved and closed before `catalog` searches;
                // that search then meets a file changed by another connection.
                ShootCatalog other(folder / "Catalog.sqlite");
                edited.name = "Edited elsewhere " + std::to_string(i);
                other.save(edited);
            }
            afterOther.push_back(medianMs([&] { (void)catalog.searchClips(first); }, 1));
            // Right after, with nothing changed, as the baseline for the three first searches.
            repeat.push_back(medianMs([&] { (void)catalog.searchClips(first); }, 1));
        }
        std::printf("first search after opening:                 %8.1f ms\n", median(afterOpen));
        std::printf("first search after our own save:            %8.1f ms\n", median(afterOwn));
        std::printf("first search after another program's save:   %8.1f ms  (%.2f x after opening; goal <= 2)\n",
                    median(afterOther), median(afterOther) / median(afterOpen));
        std::printf("the same search again:                       %8.1f ms\n", median(repeat));
        std::printf("load average at the end%s\n", bench::loadAverage().c_str());
        // A shoot that loaded unequal is reported only at the end, so all timings still print; the
        // exit status becomes 1.
        if (!loadedEqual) {
            std::fprintf(stderr, "a loaded shoot differed from the saved one\n");
            status = 1;
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench failed: %s\n", error.what());
        status = 1;
    }
    return status;
}
