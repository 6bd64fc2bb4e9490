// The controller's share of an offload: one card to two destinations through the controller's
// start (journal, confirmation, keep-awake, relays onto a UI thread served by a run loop) against
// the ingest pipeline called directly with the same journal settings, in the same run.
// Printed: the time of each side per round, the ratio launch / pipeline (minimum and median over
// the rounds, and of the fastest runs; goal at most 1.02), how many functions the UI thread ran
// per second of the run, and the time the controller itself spent on the UI thread (the start up
// to the pipeline, then every relay and the ending), which bounds its share whatever the disks do.
// The card's files are not movies, so the figures are those of the copy, hashing and read-back.
//
// Usage: OffloadLaunchBench [MiB in all, default 4096] [work folder, default the current folder]
//                           [files, default 100] [rounds, default 3]
// Every file of the card is evicted from the page cache before every side, checked with mincore.

#include "app/OrvaneViewModel.h"
#include "catalog/ShootCatalog.h"
#include "ingest/IngestPipeline.h"
#include "platform/concurrency/ManualUiDispatcher.h"
#include "platform/settings/MemorySettingsStore.h"

#include "BenchSupport.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace orvane;

namespace {

// A UI thread that counts what it is asked to run and how long running it takes.
class CountingDispatcher final : public UiDispatcher {
public:
    void post(std::function<void()> work) override {
        ++posts;
        inner.post([this, work = std::move(work)] {
            const auto start = std::chrono::steady_clock::now();
            work();
            busy += std::chrono::steady_clock::now() - start;
        });
    }
    ManualUiDispatcher inner;
    std::atomic<std::int64_t> posts{0};
    std::chrono::steady_clock::duration busy{};  // UI thread only
};

// The user says yes to every question.
class Agreeing final : public app::Prompter {
public:
    bool confirm(const std::string&, const std::string&, const std::string&) override { return true; }
    std::vector<fs::path> chooseFolders(const app::FolderChoice&) override { return {}; }
    std::optional<fs::path> chooseFile(const std::string&, const std::vector<std::string>&) override { return {}; }
    std::optional<fs::path> chooseSaveLocation(const std::string&, const std::string&) override { return {}; }
};

void writeCard(const fs::path& card, std::size_t count, std::uint64_t total) {
    std::vector<std::uint64_t> block((4u << 20) / 8);
    std::mt19937_64 random(11);
    for (auto& w : block) w = random();
    std::uint64_t left = total;
    for (std::size_t i = 0; i < count; ++i) {
        std::uint64_t size = total / count;
        if (i + 1 == count) size = left;
        left -= size;
        const fs::path file = card / "DATA" / ("A001_" + std::to_string(1000 + i) + ".bin");
        fs::create_directories(file.parent_path());
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) std::exit(1);
        for (std::uint64_t written = 0; written < size;) {
            block[0] = random();
            const std::size_t bytes = static_cast<std::size_t>(std::min<std::uint64_t>(4u << 20, size - written));
            if (::write(fd, block.data(), bytes) != static_cast<ssize_t>(bytes)) std::exit(1);
            written += bytes;
        }
        ::close(fd);
    }
    ::sync();
}

using bench::median;

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void freshDestinations(const fs::path& work) {
    for (const char* d : {"primary", "backup"}) {
        fs::remove_all(work / d);
        fs::create_directories(work / d);
    }
}

// The pipeline alone, journaled as the controller would journal it.
bool pipelineAlone(const fs::path& work, const fs::path& card, ShootCatalog& catalog, double& seconds) {
    const auto start = std::chrono::steady_clock::now();
    try {
        const OffloadJob job = OffloadJob::create({.name = "Bench",
                                                   .cards = {card},
                                                   .primary = work / "primary",
                                                   .backup = work / "backup",
                                                   .storage = work / "support" / "Interrupted Offloads"});
        IngestPipeline::OffloadRequest params;
        IngestPipeline::Relays relays;
        params.cardRoots = {card};
        params.shootName = "Bench";
        params.primaryDestination = work / "primary";
        params.backupDestination = work / "backup";
        params.job = job;
        params.catalog = &catalog;
        params.thumbnailsDirectory = work / "support" / "Thumbnails";
        relays.onCardVerified = [](const CardVerification&) {};
        relays.onTelemetry = [](const IngestPipeline::Telemetry&) {};
        relays.onClipReady = [](const VideoClip&) {};
        relays.isCancelled = [] { return false; };
        (void)IngestPipeline::runOffloadAndAnalyze(params, relays);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "pipeline: %s\n", error.what());
        return false;
    }
    seconds = secondsSince(start);
    return true;
}

// The same through the controller's start, the main thread serving the UI thread.
bool throughLaunch(const fs::path& work, const fs::path& card, ShootCatalog& catalog, double& seconds,
                   std::int64_t& posts, double& uiSeconds) {
    MemorySettingsStore settings;
    CountingDispatcher ui;
    Agreeing prompter;
    app::Environment environment{catalog, settings, ui, work / "support"};
    environment.prompter = &prompter;
    app::OrvaneViewModel model(environment);
    model.setKeepAwake(false);
    model.addCardFolder(card);
    model.setPrimaryDestinationURL(work / "primary");
    model.setBackupDestinationURL(work / "backup");
    model.setShootName("Bench");
    model.setEnableOnDeviceSpeech(false);
    ui.posts = 0;
    const auto start = std::chrono::steady_clock::now();
    model.startOffloadAndAnalyze();
    const auto started = std::chrono::steady_clock::now() - start;
    while (model.isRunningPipeline()) ui.inner.runPendingWithin(std::chrono::milliseconds(100));
    seconds = secondsSince(start);
    ui.inner.runPending();
    posts = ui.posts;
    uiSeconds = std::chrono::duration<double>(started + ui.busy).count();
    if (model.errorMessage()) {
        std::fprintf(stderr, "launch: %s\n", model.errorMessage()->c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const std::uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 4096;
    const fs::path base = argc > 2 ? fs::path(argv[2]) : fs::current_path();
    const std::size_t files = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 100;
    const int rounds = argc > 4 ? std::atoi(argv[4]) : 3;

    std::string pattern = (base / "offload-launch-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return 1;
    const fs::path work = pattern;
    const fs::path card = work / "card";
    std::printf("card: %zu files, %llu MiB; %d rounds\n", files, static_cast<unsigned long long>(mib), rounds);
    writeCard(card, files, mib << 20);
    ShootCatalog catalog(work / "Catalog.sqlite");

    std::vector<double> ratios, alones, launches;
    bool ok = true;
    bench::EvictionLog evictions;
    for (int round = 0; round < rounds && ok; ++round) {
        double alone = 0, launched = 0, uiSeconds = 0;
        std::int64_t posts = 0;
        for (int side = 0; side < 2 && ok; ++side) {
            freshDestinations(work);
            evictions.add(bench::evict({card, work / "primary", work / "backup"}));
            const bool launchSide = (side + round) % 2 == 1;  // the order turns each round
            ok = launchSide ? throughLaunch(work, card, catalog, launched, posts, uiSeconds)
                            : pipelineAlone(work, card, catalog, alone);
        }
        if (!ok) break;
        ratios.push_back(launched / alone);
        alones.push_back(alone);
        launches.push_back(launched);
        std::printf("round %d: pipeline %.2f s, launch %.2f s, ratio %.3f, UI-thread posts %lld (%.1f per second), "
                    "UI thread busy %.1f ms (%.3f %% of the run)\n",
                    round + 1, alone, launched, launched / alone, static_cast<long long>(posts),
                    static_cast<double>(posts) / launched, uiSeconds * 1000, 100 * uiSeconds / launched);
    }
    fs::remove_all(work);
    if (!ok) return 1;
    evictions.print("the card");
    std::printf("ratio launch / pipeline: min %.3f, median %.3f (goal <= 1.02)\n",
                *std::min_element(ratios.begin(), ratios.end()), median(ratios));
    std::printf("fastest launch / fastest pipeline: %.3f\n",
                *std::min_element(launches.begin(), launches.end()) / *std::min_element(alones.begin(), alones.end()));
    return 0;
}
