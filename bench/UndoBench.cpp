// Forty undo levels of cull edits on a 2,000-clip shoot carrying analysis data of real size: the
// memory the undo history adds, in shoots, and the time of one edit beside one comparison of two
// whole shoots.

#include "app/OrvaneViewModel.h"
#include "catalog/ShootCatalog.h"
#include "platform/concurrency/ManualUiDispatcher.h"
#include "platform/settings/MemorySettingsStore.h"

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace fs = std::filesystem;
using namespace orvane;

namespace {

// Forty edits at a stride of 37 reach at most clip 39 × 37 = 1443, so the modulo never wraps and
// every edit lands on a different clip.
constexpr int kClips = 2000;
constexpr int kLevels = 40;

// A minute of analysed interview: a sample a second, about 120 words, remarks, flags and strips.
VideoClip analysedClip(int index) {
    const std::string name = "A001C" + std::to_string(1000 + index) + ".mov";
    VideoClip c = VideoClip::make({.id = Uuid::random(),
                                   .fileName = name,
                                   .sourceURL = Url::fileURL("/media/A001/" + name),
                                   .primaryCopyURL = Url::fileURL("/Volumes/RAID/Shoot/A001/" + name),
                                   .cardName = "A001",
                                   .cameraLabel = "Camera A",
                                   .codec = "Apple ProRes 422 HQ",
                                   .width = 3840,
                                   .height = 2160,
                                   .fps = 23.976,
                                   .duration = 60,
                                   .startTimecode = "10:00:00:00",
                                   .fileSize = 4'000'000'000,
                                   .captureDate = Date::now(),
                                   .cleanIn = 2,
                                   .cleanOut = 58});
    c.xxHash64 = "0123456789abcdef";
    c.sha256 = std::string(64, 'a');
    // Sixty samples, one per second of the 60-second clip; every third second (0, 3, 6, …) has no
    // speech.
    for (int s = 0; s < 60; ++s)
        c.samples.push_back({.second = double(s), .sharpness = 40.0 + s % 7, .luma = 0.45, .motion = 0.1,
                             .audioRMSdB = -22, .audioPeakdB = -6, .hasSpeech = s % 3 != 0, .faceCount = 1});
    std::string transcript;
    // Words start 0.45 s apart, so the 120th starts at 53.55 s, inside the clip; the text cycles
    // word0 to word39 three times.
    for (int w = 0; w < 120; ++w) {
        const std::string word = "word" + std::to_string(w % 40);
        c.audio.words.push_back({.id = Uuid::random(), .text = word, .start = w * 0.45, .duration = 0.3, .confidence = 0.9});
        transcript += (w ? " " : "") + word;
    }
    c.audio.transcript = transcript;
    // The talent line is the transcript's first 200 characters.
    c.audio.talentLineTranscript = transcript.substr(0, 200);
    c.audio.crewComments.push_back({.id = Uuid::random(), .timestamp = 59, .text = "that was lovely, print it"});
    c.flags = {QualityFlag::shaky};
    c.visual.sceneLabels = {"indoor", "person", "interview"};
    // Ten filmstrip paths, each built from the clip's random id, so no two clips share these
    // strings.
    for (int f = 0; f < 10; ++f) c.filmstripPaths.push_back("/Thumbnails/" + c.id.text() + "-" + std::to_string(f) + ".jpg");
    c.thumbnailPath = "/Thumbnails/" + c.id.text() + ".jpg";
    // Bins cycle through six values by clip index.
    c.bin = static_cast<ShotBin>(index % 6);
    return c;
}

// Trimming first hands freed memory back, so uordblks, the bytes in allocated chunks, is closer to
// what is live; two readings are subtracted to get growth.
std::size_t heapInUse() {
    malloc_trim(0);
    return mallinfo2().uordblks;
}

double millis(std::chrono::steady_clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace

int main() {
    // mkdtemp rewrites the XXXXXX in place, which is why the pattern is a writable array and not a
    // string literal.
    char pattern[] = "/tmp/orvane-undo-bench-XXXXXX";
    if (!::mkdtemp(pattern)) return 1;
    const fs::path root = pattern;
    {
        ShootCatalog catalog(root / "Catalog.sqlite");
        MemorySettingsStore settings;
        ManualUiDispatcher ui;

        ShootSession shoot = ShootSession::untitled();
        shoot.name = "Big Day";
        for (int i = 0; i < kClips; ++i) shoot.clips.push_back(analysedClip(i));
        catalog.save(shoot);

        const std::size_t beforeCopy = heapInUse();
        auto copy = std::make_unique<ShootSession>(shoot);
        // The heap growth from one copy of the shoot is the unit in which undo growth is reported
        // later.
        const std::size_t shootBytes = heapInUse() - beforeCopy;

        bool same = true;
        auto compareStart = std::chrono::steady_clock::now();
        for (int r = 0; r < 5; ++r) same = same && *copy == shoot;
        // Averaged over five comparisons; this must run before the shoot is moved into the model.
        const double compare = millis(std::chrono::steady_clock::now() - compareStart) / 5;
        copy.reset();
        const auto copyStart = std::chrono::steady_clock::now();
        for (int r = 0; r < 5; ++r) copy = std::make_unique<ShootSession>(shoot);
        // From the second pass on, each assignment also frees the previous copy, so that cost is
        // part of the figure.
        const double copying = millis(std::chrono::steady_clock::now() - copyStart) / 5;
        copy.reset();

        app::OrvaneViewModel model(app::Environment{catalog, settings, ui, root / "Support"});
        auto undo = std::make_shared<app::UndoManager>();
        undo->setGroupsByEvent(false);
        model.setEditUndoManager(undo);
        // After the move only model.session() is used, not the local shoot.
        model.setSession(std::move(shoot));
        catalog.listShoots();  // waits for the catalog to be idle

        // The baseline is taken after the session is set and the catalog is idle, so growth counts
        // only what the forty edits add.
        const std::size_t before = heapInUse();
        double editing = 0;
        for (int e = 0; e < kLevels; ++e) {
            const Uuid id = model.session().clips[static_cast<std::size_t>(e * 37 % kClips)].id;
            const auto start = std::chrono::steady_clock::now();
            // Edits cycle through three kinds by e % 3: over 40 levels that is 14 decisions, 13
            // ratings and 13 trims.
            switch (e % 3) {
                case 0: model.setDecision(CullDecision::keep, id); break;
                case 1: model.setRating(4, id); break;
                case 2: model.updateCleanTrim(id, 3, 50); break;
            }
            // Only the edit call is timed; the wait on the catalog below falls outside it.
            editing += millis(std::chrono::steady_clock::now() - start);
            catalog.listShoots();  // let the queued save finish outside the timing
        }
        const std::size_t growth = heapInUse() - before;
        const double perEdit = editing / kLevels;

        std::printf("shoot: %d clips, %.1f MB in memory (equal copy: %s)\n", kClips, shootBytes / 1e6, same ? "yes" : "no");
        std::printf("undo levels kept: %zu\n", undo->undoCount());
        std::printf("memory growth after %d edits: %.2f MB = %.3f shoots (goal <= 2)\n", kLevels, growth / 1e6,
                    double(growth) / double(shootBytes));
        std::printf("one whole-shoot comparison: %.2f ms (one whole copy, as a queued save takes: %.2f ms)\n", compare,
                    copying);
        // Per-edit time is stated in units of one whole-shoot comparison measured above.
        std::printf("one edit (change, undo step, queued save): %.2f ms = %.2f comparisons (goal <= 3)\n", perEdit,
                    perEdit / compare);
    }
    // The block has closed, so the catalog and model are destroyed before their folder is removed.
    fs::remove_all(root);
    return 0;
}
