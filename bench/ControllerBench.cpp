// Building the controller over a full catalog and many interrupted offloads, beside the two
// catalog queries it runs: the construction should cost little more than those queries.

#include "app/OrvaneViewModel.h"
#include "catalog/ShootCatalog.h"
#include "offload/OffloadJob.h"
#include "platform/concurrency/ManualUiDispatcher.h"
#include "platform/settings/MemorySettingsStore.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;
using namespace orvane;

namespace {

VideoClip clip(int shoot, int index) {
    const std::string name = "S" + std::to_string(shoot) + "_C" + std::to_string(index) + ".mov";
    VideoClip c = VideoClip::make({.id = Uuid::random(),
                                   .fileName = name,
                                   .sourceURL = Url::fileURL("/media/A001/" + name),
                                   .cardName = "A001",
                                   .cameraLabel = "Camera A",
                                   .codec = "Apple ProRes 422",
                                   .width = 3840,
                                   .height = 2160,
                                   .fps = 25,
                                   .duration = 10,
                                   .startTimecode = "10:00:00:00",
                                   .fileSize = 1000,
                                   .captureDate = Date::now()});
    c.bin = static_cast<ShotBin>(index % 7);
    return c;
}

template <typename F>
double millis(F&& f, int runs) {
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        f();
        best = std::min(best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

}  // namespace

int main() {
    char pattern[] = "/tmp/orvane-controller-bench-XXXXXX";
    if (!::mkdtemp(pattern)) return 1;
    const fs::path root = pattern;
    ShootCatalog catalog(root / "Catalog.sqlite");
    for (int s = 0; s < 300; ++s) {
        ShootSession shoot = ShootSession::untitled();
        shoot.name = "Shoot " + std::to_string(s);
        for (int c = 0; c < 80; ++c) shoot.clips.push_back(clip(s, c));
        catalog.save(shoot);
    }
    const fs::path support = root / "Support";
    fs::create_directories(root / "card");
    fs::create_directories(root / "dest");
    for (int j = 0; j < 50; ++j) {
        OffloadJob::create({.name = "Job " + std::to_string(j),
                            .cards = {Url::fileURL((root / "card").string())},
                            .primary = Url::fileURL((root / "dest").string()),
                            .storage = Url::fileURL((support / "Interrupted Offloads").string())});
    }

    MemorySettingsStore settings;
    ManualUiDispatcher ui;
    std::size_t jobs = 0;
    const double build = millis(
        [&] {
            app::OrvaneViewModel model(app::Environment{catalog, settings, ui, support});
            jobs = model.interruptedJobs().size();
        },
        5);
    const double queries = millis(
        [&] {
            catalog.listShoots();
            catalog.searchClips({.limit = app::OrvaneViewModel::catalogHitLimit});
        },
        5);
    std::printf("controller over 300 shoots x 80 clips, %zu interrupted journals: %.1f ms\n", jobs, build);
    std::printf("the two catalog queries alone: %.1f ms\n", queries);
    std::printf("ratio: %.2f (goal <= 1.2)\n", build / queries);
    fs::remove_all(root);
    return 0;
}
