/*
 * Saves an edited copy of the analysed shoot that points at a local preview image, backs up the
 * catalog, and restores that backup into a second catalog that already holds a separate shoot. The
 * restore must bring back edits, searchable clips and thumbnails copied to a new place. The
 * shoot's entry in the backup is then damaged, and a second restore must throw while leaving both
 * shoots unchanged. The edited shoot and the second catalog stay in state for the undo checks.
 */
#include "catalog/CatalogArchive.h"
#include "platform/fs/FileContents.h"
#include "selftest/WorkflowSuite.h"

namespace orvane::selftest::workflow {

void backupAndRestore(State& state, Reporter& reporter) {
    const fs::path preview = state.root / "preview.jpg";
    writePlain(preview, "preview content");

    if (state.clipIndex >= state.analysed.clips.size()) fail("Missing test clip.");
    ShootSession edited = state.analysed;
    VideoClip& kept = edited.clips[state.clipIndex];
    // The clip from the export step carries cleanIn 0.2, four stars and a keep decision, which is
    // what the restore check expects, so exports must run first.
    kept = state.kept;
    kept.thumbnailPath = preview.string();
    kept.filmstripPaths = {preview.string()};
    state.catalog->save(edited);

    const fs::path backup = CatalogArchive::backup(*state.catalog, state.root).url;
    state.secondCatalog = std::make_unique<ShootCatalog>(state.root / "AnotherMac" / "Catalog.sqlite");
    ShootCatalog& second = *state.secondCatalog;
    const ShootSession separate{.id = Uuid::random(), .name = "Separate shoot", .createdAt = Date::now()};
    second.save(separate);
    const fs::path thumbnails = state.root / "AnotherMac" / "Thumbnails";
    // The backup holds one shoot, so one is restored; with the separate shoot already there the
    // second catalog then lists two.
    const std::int64_t restoredCount = CatalogArchive::restore(backup, second, thumbnails);

    const auto restored = second.loadShoot(edited.id);
    if (!restored || state.clipIndex >= restored->clips.size() || !restored->clips[state.clipIndex].thumbnailPath)
        fail("Missing restored shoot or thumbnail.");
    const VideoClip& clip = restored->clips[state.clipIndex];
    const std::string thumbnail = *clip.thumbnailPath;
    const std::string image = FileSystem::readContents(thumbnail);
    // The restored thumbnail must be a different file with the same bytes, and the filmstrip must
    // be rewritten to point at it.
    reporter.check("Portable catalog restore includes edits, indexed clips and local thumbnails",
                   restoredCount == 1 && second.listShoots().size() == 2 && clip.decision == CullDecision::keep &&
                       clip.cleanIn == 0.2 && clip.starRating == 4 && image == "preview content" &&
                       thumbnail != preview.string() && clip.filmstripPaths == std::vector<std::string>{thumbnail} &&
                       !second.searchClips({.query = clip.fileName, .binFilter = std::nullopt,
                                            .bestTakesOnly = false, .limit = 500})
                            .empty());

    // The backup is a folder holding one JSON file per shoot, named by shoot ID; this replaces the
    // edited shoot's entry with text that cannot be read.
    writePlain(backup / (edited.id.text() + ".json"), "damaged");
    bool intact = false;
    try {
        (void)CatalogArchive::restore(backup, second, thumbnails);
    } catch (...) {
        // Set only inside the catch, so a restore that does not throw fails the check; both shoots
        // are compared with what was loaded before the damage.
        intact = second.loadShoot(edited.id) == restored && second.loadShoot(separate.id) == separate;
    }
    reporter.check("Invalid backup leaves existing catalog intact", intact);

    state.edited = std::move(edited);
}

}  // namespace orvane::selftest::workflow
