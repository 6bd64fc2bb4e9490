// The offload screen's preparations: the card queue, the destinations, the check before copying,
// saved presets and the catalog archive.

#include "app/ActionSupport.h"
#include "app/OrvaneViewModel.h"
#include "catalog/ShootCatalog.h"
#include "offload/HeldFolder.h"
#include "offload/MountedVolume.h"
#include "offload/OffloadErrors.h"
#include "platform/core/CharacterClasses.h"

#include <algorithm>

namespace orvane::app {


// With no prompter installed the answer is no, so actions guarded by a confirmation, such as
// replacing a preset or restoring the catalog, are skipped rather than run unasked.
bool OrvaneViewModel::confirm(const std::string& title, const std::string& message, const std::string& action) {
    return environment_.prompter && environment_.prompter->confirm(title, message, action);
}

// Returns only the first folder the prompter hands back. It returns nullopt when there is no
// prompter or nothing was chosen.
std::optional<std::filesystem::path> OrvaneViewModel::pickFolder(const std::string& prompt, bool canCreateFolders) {
    if (!environment_.prompter) return std::nullopt;
    const auto chosen = environment_.prompter->chooseFolders({.prompt = prompt, .canCreateFolders = canCreateFolders});
    if (chosen.empty()) return std::nullopt;
    return chosen.front();
}

void OrvaneViewModel::addCardFolder(const std::filesystem::path& folder) {
    // Duplicates are caught by exact path equality, so the same card reached through a differently
    // spelled path is queued twice.
    if (std::find(queuedCardURLs_.begin(), queuedCardURLs_.end(), folder) != queuedCardURLs_.end()) return;
    // A copy is edited and passed whole to setQueuedCardURLs, so the setter always receives the
    // complete new queue.
    auto queue = queuedCardURLs_;
    queue.push_back(folder);
    setQueuedCardURLs(std::move(queue));
}

void OrvaneViewModel::removeCardFolder(const std::filesystem::path& folder) {
    // An absent folder returns early, so the setter is not called for a change that would do
    // nothing.
    if (std::find(queuedCardURLs_.begin(), queuedCardURLs_.end(), folder) == queuedCardURLs_.end()) return;
    auto queue = queuedCardURLs_;
    std::erase(queue, folder);
    setQueuedCardURLs(std::move(queue));
}

void OrvaneViewModel::chooseCardPanel() {
    if (!environment_.prompter) return;
    // Each chosen folder goes through addCardFolder, which drops any already queued.
    for (const auto& folder : environment_.prompter->chooseFolders(
             {.prompt = "Add Camera Card(s)",
              .message = "Select CFexpress cards, SD cards, or camera roll folders to offload and analyze.",
              .allowMany = true}))
        addCardFolder(folder);
}

void OrvaneViewModel::chooseDestinationPanel(bool isBackup) {
    // Both roles allow creating a new folder in the panel.
    const auto folder = pickFolder(isBackup ? "Select Backup Mirror SSD" : "Select Primary SSD", true);
    if (!folder) return;
    // A folder chosen again is judged afresh at the next start.
    if (unusableDestinations_.contains(*folder)) {
        auto marks = unusableDestinations_;
        marks.erase(*folder);
        setUnusableDestinations(std::move(marks));
    }
    if (isBackup)
        setBackupDestinationURL(*folder);
    else
        setPrimaryDestinationURL(*folder);
}

std::string OrvaneViewModel::offloadName() const {
    // A name of only whitespace counts as empty: "  " gives Untitled_Shoot, while " Day 1 " is
    // returned with its spaces kept.
    return Unicode::trimmedWhitespace(shootName_).empty() ? "Untitled_Shoot" : shootName_;
}

void OrvaneViewModel::checkBeforeCopying() {
    // Nothing happens without a primary or cards, or while a pipeline or another background
    // operation runs, so at most one such operation is started from here.
    if (!primaryDestinationURL_ || queuedCardURLs_.empty() || isRunningPipeline_ || backgroundOperation_) return;
    OffloadPreflight::ReportParams params;
    params.cards = queuedCardURLs_;
    params.primary = *primaryDestinationURL_;
    params.backup = backupDestinationURL_;
    params.shoot = offloadName();
    // Drives is copied and the lookups capture roots by value, so the background closure reads no
    // view-model state.
    const auto drives = environment_.engines.drives;
    params.lookups.volumeOf = [roots = drives.roots](const std::filesystem::path& p) { return MountedVolume::of(p, roots); };
    params.lookups.physicalDisk = [roots = drives.roots](const std::filesystem::path& p) {
        return MountedVolume::physicalDiskIdentifier(p, roots);
    };
    params.lookups.isWritable = drives.isWritable;
    setBackgroundOperation(std::string("Checking before copying"));
    auto jobs = environment_.engines.jobs;
    // The first closure runs off the UI thread, and attempt turns a thrown error into an Outcome.
    // The second gets the model back, shows the report or the error, and in both branches clears
    // the busy label.
    runInBackground<Outcome<std::string>>(
        [jobs, params] { return attempt([&] { return jobs->preflightReport(params); }); },
        [](OrvaneViewModel& model, Outcome<std::string> outcome) {
            if (outcome.value) {
                model.setWorkflowReport(WorkflowReport("Check Before Copying", *outcome.value));
            } else {
                // A destination whose drive the check found dead is no longer drawn ready.
                model.markDriveLeftBehind(outcome.errnum, outcome.path);
                model.setErrorMessage(*outcome.error);
            }
            model.setBackgroundOperation(std::nullopt);
        });
}

void OrvaneViewModel::savePreset(const std::string& typed) {
    const std::string name = Unicode::trimmedWhitespace(typed);
    if (name.empty()) return;
    const bool exists = std::any_of(presets_.begin(), presets_.end(), [&](const ShootPreset& p) { return p.name == name; });
    // A duplicate name is replaced only after the user confirms. Declining leaves the presets
    // unchanged.
    if (exists && !confirm("Replace “" + name + "”?", "The current settings will replace this preset.", "Replace")) return;

    ShootPreset preset;
    try {
        const auto& drives = environment_.engines.drives;
        // A destination whose drive's mount is left behind is named with the drive's sentence and
        // the step that brings it back, as Copy Now names it, whatever the kernel's cache still
        // answers of the folder: the system's words alone would name no drive.
        const auto driveOf = [&](const std::filesystem::path& folder, const std::string& role) {
            // A nonzero result means the folder's mount is left behind, and then
            // ShootPreset::Drive is not tried at all.
            int dead = OffloadEngine::HeldFolder::leftBehindAt(folder);
            if (!dead) {
                try {
                    return ShootPreset::Drive(folder, drives);
                } catch (const Error& error) {
                    // Only errors whose errnum says the mount was left behind are rewritten. Any
                    // other error propagates unchanged to the outer catch.
                    if (!error.errnum() || !OffloadErrors::saysMountLeftBehind(*error.errnum())) throw;
                    dead = *error.errnum();
                }
            }
            // Reached only with a nonzero dead, whether it came from leftBehindAt or from the
            // caught error.
            throw OffloadErrors::unreadableDestination(role, dead, folder);
        };
        if (primaryDestinationURL_) preset.primary = driveOf(*primaryDestinationURL_, "primary");
        if (backupDestinationURL_) preset.backup = driveOf(*backupDestinationURL_, "backup");
    } catch (const std::exception& error) {
        // Any drive failure ends the save before the list is built. markDriveLeftBehind gets the
        // error first, so a dead drive is marked.
        markDriveLeftBehind(error);
        setErrorMessage(std::string(error.what()));
        return;
    }
    preset.name = name;
    preset.manifests = writeASCMHL_;
    preset.readBack = verifyReadBack_;
    preset.analyze = analyzeDuringCopy_;
    preset.speech = enableOnDeviceSpeech_;
    preset.locale = transcriptLocale_;
    preset.keepAwake = keepAwake_;
    preset.target = nleTarget_;
    preset.options = nleOptions_;

    // Drops any preset with the same name, appends the new one, then sorts by name. For example,
    // [B, A] saved as A gives [B, A'] sorted to [A', B].
    std::vector<ShootPreset> list;
    for (const auto& p : presets_)
        if (p.name != name) list.push_back(p);
    list.push_back(preset);
    std::stable_sort(list.begin(), list.end(), [](const ShootPreset& a, const ShootPreset& b) { return a.name < b.name; });

    // A stored list that does not decode is kept aside by the save rather than lost.
    std::optional<std::string> keptAside;
    try {
        // The save runs before setPresets, so a failed save leaves the shown list and the applied
        // preset as they were.
        keptAside = ShootPreset::save(environment_.settings, list);
    } catch (const std::exception& error) {
        setErrorMessage(std::string(error.what()));
        return;
    }
    setPresets(std::move(list));
    setAppliedPreset(preset);
    setStatusBanner("Saved preset “" + name + "”.");
    // The kept-aside notice is shown as an error even though the save itself succeeded.
    if (keptAside) setErrorMessage(*keptAside);
}

void OrvaneViewModel::applyPreset(const ShootPreset& preset) {
    std::optional<std::filesystem::path> primary, backup;
    try {
        const auto& drives = environment_.engines.drives;
        // Both drives are resolved before any setting changes, so a failure on the backup leaves
        // the primary and every option untouched.
        if (preset.primary) primary = preset.primary->connected(drives);
        if (preset.backup) backup = preset.backup->connected(drives);
    } catch (const std::exception& error) {
        markDriveLeftBehind(error);
        // A drive whose mount is left behind is named with its own step.
        const auto* known = dynamic_cast<const Error*>(&error);
        // When the error already names a left-behind mount, the generic "Reconnect its drives."
        // hint is left out and the error's own step is shown.
        const bool leftBehind = known && OffloadErrors::namesAMountLeftBehind(*known);
        setErrorMessage("Could not load “" + preset.name + "”. " + (leftBehind ? "" : "Reconnect its drives. ") +
                        error.what());
        return;
    }
    // A preset without a backup leaves backup as nullopt, which clears any backup chosen before.
    setPrimaryDestinationURL(primary);
    setBackupDestinationURL(backup);
    setWriteASCMHL(preset.manifests);
    setVerifyReadBack(preset.readBack);
    setAnalyzeDuringCopy(preset.analyze);
    setEnableOnDeviceSpeech(preset.speech);
    setTranscriptLocale(preset.locale);
    setKeepAwake(preset.keepAwake);
    setNleTarget(preset.target);
    setNleOptions(preset.options);
    setAppliedPreset(preset);
    setStatusBanner("Applied “" + preset.name + "”. Review the destination drives.");
}

void OrvaneViewModel::manageArchive(bool restore) {
    // Refused while a pipeline or another background operation runs, the same guard
    // checkBeforeCopying uses.
    if (isRunningPipeline_ || backgroundOperation_) return;
    const auto folder = pickFolder(restore ? "Select Orvane Backup" : "Save Catalog Backup Here");
    if (!folder) return;
    if (restore) {
        if (!confirm("Restore this catalog backup?",
                     "Shoots with matching IDs will be replaced by their backed-up versions. Other shoots will be kept. "
                     "Restored rolls will need verification.",
                     "Restore"))
            return;
        // Reached only after confirmation, so a cancelled restore leaves review running.
        stopReview();
        setBackgroundOperation(std::string("Restoring catalog"));
    } else {
        setBackgroundOperation(std::string("Backing up catalog"));
    }

    // The catalog is captured by raw pointer and written from the background thread, so
    // environment_.catalog must outlive the job.
    ShootCatalog* catalog = &environment_.catalog;
    const auto thumbnails = environment_.thumbnailsFolder();
    auto archive = environment_.engines.archive;
    std::function<std::string()> work;
    if (restore)
        work = [archive, folder = *folder, catalog, thumbnails] {
            const std::int64_t restored = archive->restoreCatalog(folder, *catalog, thumbnails);
            return "Restored " + std::to_string(restored) + " shoots from " + folder.string() + ".";
        };
    else
        work = [archive, folder = *folder, catalog] {
            const auto result = archive->backupCatalog(*catalog, folder);
            std::string text = "Saved catalog to " + result.url.string() + ".";
            // missing counts preview images the backup left out. For example, 3 adds the line "3
            // unavailable preview images were omitted."
            if (result.missing > 0) text += "\n" + std::to_string(result.missing) + " unavailable preview images were omitted.";
            return text;
        };
    runInBackground<Outcome<std::string>>(
        [work] { return attempt(work); },
        [restore](OrvaneViewModel& model, Outcome<std::string> outcome) {
            // On failure, only the error is shown and the busy label cleared; the session and
            // catalog view are not refreshed.
            if (!outcome.value) {
                model.setErrorMessage(*outcome.error);
                model.setBackgroundOperation(std::nullopt);
                return;
            }
            if (restore) {
                // Undo actions registered for this model are cleared after a restore. If the undo
                // manager no longer exists, the step is skipped.
                if (const auto undo = model.editUndoManager().lock()) undo->removeAllActions(&model);
                // The open session is reloaded by its id. If the catalog has that shoot, it
                // replaces the session and live cards are cleared; otherwise the session stays as
                // it was.
                if (auto restored = model.catalog().loadShoot(model.session().id)) {
                    model.setSession(std::move(*restored));
                    model.setLiveCards({});
                }
                // The catalog list is refreshed whether or not the open session was found again.
                model.refreshCatalog();
            }
            model.setWorkflowReport(WorkflowReport(restore ? "Catalog Restored" : "Catalog Backup", *outcome.value));
            model.setBackgroundOperation(std::nullopt);
        });
}

}  // namespace orvane::app
