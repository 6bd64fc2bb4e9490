// Building the controller over a full catalog and many interrupted offloads, beside the two
// catalog queries it runs: the construction should cost little more than those queries.

#include "app/OrvaneViewModel.h"
#include "catalog/ShootCatalog.h"
#include "offload/OffloadJob.h"
#include "platform/concurrency/ManualUiDispatcher.h"
#include "platform/settings/MemorySettingsStore.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;
using namespace orvane;

namespace {

// Each call makes a fresh random id and stamps the capture date with Date::now(), so no two clips
// are alike; the bin cycles through seven values by index, so clip 9 lands in bin 2 and each bin
// of a shoot holds 11 or 12 of its 80 clips.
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

// Uses steady_clock, so a change of the system clock during a run cannot shorten or lengthen a
// figure.
double millis(const std::function<void()>& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Takes the vector by value so sorting leaves the caller's order alone; it needs at least one
// time. With 15 runs the median is the element at index 7, the eighth smallest.
std::pair<double, double> minMedian(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return {times.front(), times[times.size() / 2]};
}

}  // namespace

int main() {
    // mkdtemp fills in the XXXXXX in place, so the pattern must be a writable array; if it fails
    // the bench stops before writing anything.
    char pattern[] = "/tmp/orvane-controller-bench-XXXXXX";
    if (!::mkdtemp(pattern)) return 1;
    const fs::path root = pattern;
    ShootCatalog catalog(root / "Catalog.sqlite");
    // 300 shoots of 80 clips gives 24,000 clips, saved one shoot at a time.
    for (int s = 0; s < 300; ++s) {
        ShootSession shoot = ShootSession::untitled();
        shoot.name = "Shoot " + std::to_string(s);
        for (int c = 0; c < 80; ++c) shoot.clips.push_back(clip(s, c));
        catalog.save(shoot);
    }
    const fs::path support = root / "Support";
    fs::create_directories(root / "card");
    fs::create_directories(root / "dest");
    // The 50 journals go into the folder that the survey below reads, so the survey times exactly
    // these journals.
    for (int j = 0; j < 50; ++j) {
        OffloadJob::create({.name = "Job " + std::to_string(j),
                            .cards = {root / "card"},
                            .primary = root / "dest",
                            .storage = support / "Interrupted Offloads"});
    }

    MemorySettingsStore settings;
    ManualUiDispatcher ui;
    // Keeps the count from the latest build; it is printed so a run that found no journals can be
    // told from one that found all 50.
    std::size_t jobs = 0;
    // The machine is shared: the two are timed in turns, fifteen times each, and both the minimum
    // and the median are compared. The journal survey, the rest of the construction, is timed too.
    std::vector<double> builds;
    std::vector<double> queries;
    std::vector<double> surveys;
    const fs::path journals = support / "Interrupted Offloads";
    // Build, queries and survey are timed one after another in each turn, so a burst of load on
    // the shared machine touches all three.
    for (int run = 0; run < 15; ++run) {
        builds.push_back(millis([&] {
            // The model is built and destroyed inside the timed lambda, so its teardown is counted
            // along with the construction.
            app::OrvaneViewModel model(app::Environment{catalog, settings, ui, support});
            jobs = model.interruptedJobs().size();
        }));
        queries.push_back(millis([&] {
            catalog.listShoots();
            catalog.searchClips({.limit = app::OrvaneViewModel::catalogHitLimit});
        }));
        surveys.push_back(millis([&] { OffloadJob::pending(journals); }));
    }
    const auto [buildMin, buildMedian] = minMedian(builds);
    const auto [queryMin, queryMedian] = minMedian(queries);
    const auto [surveyMin, surveyMedian] = minMedian(surveys);
    std::printf("controller over 300 shoots x 80 clips, %zu interrupted journals: min %.1f ms, median %.1f ms\n", jobs, buildMin,
                buildMedian);
    std::printf("the two catalog queries alone: min %.1f ms, median %.1f ms\n", queryMin, queryMedian);
    std::printf("the interrupted-journal survey alone (part of the construction): min %.1f ms, median %.1f ms\n", surveyMin, surveyMedian);
    // Example: a build minimum of 12.0 ms over a query minimum of 10.0 ms gives 1.20, just within
    // the goal.
    std::printf("ratio: %.2f by minimum, %.2f by median (goal <= 1.2)\n", buildMin / queryMin, buildMedian / queryMedian);
    fs::remove_all(root);
    return 0;
}
