/*
 * Exercises the offload setup side of the view model through the shared OffloadController fixture:
 * queueing camera cards, choosing destinations, saving and applying shoot presets, the check
 * before copying, and catalog backup and restore. Each test scripts the fixture's prompter with
 * the folder answers and confirmations it should give, consumed in order, and then compares the
 * prompts it recorded in prompter.asked as "kind: title" strings. Work started in the background
 * is read back only after serveUntil or serveUntilIdle has let it finish. Settings, catalog and
 * the read-only set live in the fixture and outlive a dropped model, so a rebuilt model sees the
 * same stored state.
 */
#include "app/OffloadController.h"
#include "app/CountingReview.h"
#include "app/UndoManager.h"
#include "catalog/CatalogFixtures.h"
#include "platform/core/Error.h"
#include "platform/core/Json.h"

#include <gtest/gtest.h>

namespace orvane::app {
namespace {

using orvane::testing::catalogClip;
using orvane::testing::CountingReview;
using orvane::testing::catalogShoot;
using orvane::testing::HeldCall;
using orvane::testing::OffloadController;
namespace fs = std::filesystem;

using OffloadSetup = OffloadController;

// The queue compares whole paths, keeps first-added order and treats a repeat as a no-op, whether
// it comes from addCardFolder or from the panel.
TEST_F(OffloadSetup, TheCardQueueHoldsEachFolderOnceInTheOrderAdded) {
    const fs::path a = temp / "A", b = temp / "B", c = temp / "C";
    model().addCardFolder(a);
    model().addCardFolder(b);
    // A is already queued, so the list stays [A, B].
    model().addCardFolder(a);
    EXPECT_EQ(model().queuedCardURLs(), (std::vector<fs::path>{a, b}));

    // The first panel returns three folders, one of which (A) is already queued; the empty second
    // answer is how a cancelled panel is scripted.
    prompter.folders = {{temp / "C", temp / "A", temp / "D"}, {}};
    model().chooseCardPanel();
    // C and D are appended after A and B, and the repeated A is skipped, giving A, B, C, D.
    EXPECT_EQ(model().queuedCardURLs(), (std::vector<fs::path>{a, b, c, temp / "D"}));
    // A cancelled panel leaves the queue as it was.
    model().chooseCardPanel();  // cancelled
    EXPECT_EQ(model().queuedCardURLs().size(), 4u);

    std::vector<Field> told;
    // The observer records each Field the model announces, so an empty list below shows that no
    // change was reported.
    model().observe([&](Field f) { told.push_back(f); });
    // E was never queued, so removing it changes nothing and notifies no one.
    model().removeCardFolder(temp / "E");
    EXPECT_TRUE(told.empty());
    model().removeCardFolder(b);
    EXPECT_EQ(model().queuedCardURLs(), (std::vector<fs::path>{a, c, temp / "D"}));
    // Both panels are recorded, including the cancelled one, under the same title.
    EXPECT_EQ(prompter.asked, (std::vector<std::string>{"folders: Add Camera Card(s)", "folders: Add Camera Card(s)"}));
    // Several cards at once, with the line that says what to pick; a card is never created here.
    const app::FolderChoice& cards = prompter.folderChoices.front();
    // The first panel's choice carries the instruction text, allows many folders and forbids
    // creating one.
    EXPECT_EQ(cards.message, "Select CFexpress cards, SD cards, or camera roll folders to offload and analyze.");
    EXPECT_TRUE(cards.allowMany);
    EXPECT_FALSE(cards.canCreateFolders);
}

// false targets the primary slot and true the backup slot, and a cancelled chooser leaves its slot
// untouched.
TEST_F(OffloadSetup, DestinationChoosersReplaceOnlyTheirOwnSlot) {
    // Three answers in order: the primary, the backup, then an empty answer that stands for
    // cancel.
    prompter.folders = {{primary}, {backup}, {}};
    model().chooseDestinationPanel(false);
    model().chooseDestinationPanel(true);
    model().chooseDestinationPanel(true);  // cancelled: the backup stays
    EXPECT_EQ(model().primaryDestinationURL(), primary);
    EXPECT_EQ(model().backupDestinationURL(), backup);
    // Each call is recorded with its slot's own title, including the cancelled one.
    EXPECT_EQ(prompter.asked, (std::vector<std::string>{"folders: Select Primary SSD", "folders: Select Backup Mirror SSD",
                                                        "folders: Select Backup Mirror SSD"}));
    // One folder, which may be made on the spot; no message.
    for (const app::FolderChoice& choice : prompter.folderChoices) {
        // Destination choosers differ from the card chooser: a single folder, creation allowed, no
        // message text.
        EXPECT_FALSE(choice.allowMany);
        EXPECT_TRUE(choice.canCreateFolders);
        EXPECT_TRUE(choice.message.empty());
    }
}

// Presets are kept sorted by code point, matched by trimmed name with exact letter case, and
// applying one sets every remembered setting at once.
TEST_F(OffloadSetup, PresetsAreSortedReplacedOnlyByTheirExactNameAndAppliedWhole) {
    model().setPrimaryDestinationURL(primary);
    model().setBackupDestinationURL(backup);
    // Saved in the order b, A, a; the sort places uppercase before lowercase, so the list reads A,
    // a, b.
    for (const char* name : {"b", "A", "a"}) model().savePreset(name);
    std::vector<std::string> names;
    for (const auto& p : model().presets()) names.push_back(p.name);
    EXPECT_EQ(names, (std::vector<std::string>{"A", "a", "b"}));
    // The banner names the last preset saved.
    EXPECT_EQ(model().statusBanner(), "Saved preset “a”.");
    // All three names are new, so nothing is asked.
    EXPECT_TRUE(prompter.asked.empty());
    // Saving writes the list through to settings, and loading it back yields the same presets.
    EXPECT_EQ(ShootPreset::load(settings), model().presets());

    // A trailing space still names "b": the replacement is asked for; declined, nothing changes.
    model().setWriteASCMHL(false);
    // "b " is trimmed to the existing "b", so a replacement prompt appears; with no confirmation
    // scripted it is declined.
    model().savePreset("b ");
    EXPECT_EQ(prompter.asked.back(), "confirm: Replace “b”? | The current settings will replace this preset. | Replace");
    // Index 2 is still the old "b" (A, a, b), which kept manifests on.
    EXPECT_TRUE(model().presets()[2].manifests);
    prompter.confirmations = {true};
    model().savePreset("b ");
    EXPECT_EQ(model().presets().size(), 3u);
    // Once confirmed, "b" is replaced in place: the count stays 3 and it now carries manifests
    // off.
    EXPECT_FALSE(model().presets()[2].manifests);
    // Saving also marks the preset as applied, under its trimmed name.
    EXPECT_EQ(model().appliedPreset()->name, "b");
    // "B" is a new preset, and it sorts between "A" and "a".
    model().savePreset("B");  // another letter case is another preset, in code-point order
    names.clear();
    for (const auto& p : model().presets()) names.push_back(p.name);
    EXPECT_EQ(names, (std::vector<std::string>{"A", "B", "a", "b"}));
    // A name of only spaces trims to nothing and saves no preset, so the count stays 4.
    model().savePreset("  ");
    EXPECT_EQ(model().presets().size(), 4u);

    // Without destinations a preset remembers none, and applying it clears both.
    const auto withDrives = model().presets()[3];
    // Both destinations are cleared before saving, so the next preset records neither drive.
    model().setPrimaryDestinationURL(std::nullopt);
    model().setBackupDestinationURL(std::nullopt);
    model().setKeepAwake(false);
    model().setNleTarget(NLETarget::premierePro);
    model().savePreset("No drives");
    // This copy is applied again below to show that applying a driveless preset clears drives.
    const auto noDrives = *model().appliedPreset();
    EXPECT_FALSE(noDrives.primary || noDrives.backup);

    // withDrives is "b" (index 3 of A, B, a, b); applying it overrides every setting changed
    // since: drives back, manifests off, keep awake on, Resolve as target.
    model().applyPreset(withDrives);
    // Applying a preset with drives asks the user to review them in the banner.
    EXPECT_EQ(model().statusBanner(), "Applied “b”. Review the destination drives.");
    EXPECT_EQ(model().primaryDestinationURL(), primary);
    EXPECT_EQ(model().backupDestinationURL(), backup);
    EXPECT_FALSE(model().writeASCMHL());
    EXPECT_TRUE(model().keepAwake());
    // Applying writes each setting through to the store, not only to the model.
    EXPECT_EQ(settings.boolValue("KeepAwake"), true);
    EXPECT_EQ(model().nleTarget(), NLETarget::davinciResolve);

    // A preset without drives clears both slots rather than leaving the current ones.
    model().applyPreset(noDrives);
    EXPECT_EQ(model().primaryDestinationURL(), std::nullopt);
    EXPECT_EQ(model().backupDestinationURL(), std::nullopt);
    EXPECT_EQ(model().appliedPreset(), noDrives);
}

// Applying a preset whose drive is not usable fails as a whole and leaves every current setting
// untouched.
TEST_F(OffloadSetup, APresetWithAnUnpluggedBackupChangesNothing) {
    model().setPrimaryDestinationURL(primary);
    model().setBackupDestinationURL(backup);
    model().savePreset("Both");
    const ShootPreset both = *model().appliedPreset();
    // Move the primary and change a setting so that a partial apply would be visible.
    model().setPrimaryDestinationURL(temp.path());
    model().setWriteASCMHL(false);
    // The backup becomes not writable, which is what this test treats as unplugged.
    readOnly.insert(backup);
    // The model is rebuilt so the drives are looked at again; the two changes above are then made
    // again on the new model.
    dropModel();  // the drives are looked at anew
    model().setPrimaryDestinationURL(temp.path());
    model().setWriteASCMHL(false);
    model().applyPreset(both);
    // The error names the preset and the path of the drive that could not be used.
    EXPECT_EQ(model().errorMessage(), "Could not load “Both”. Reconnect its drives. Reconnect or reselect the destination at " +
                                          backup.string() + ".");
    EXPECT_EQ(model().primaryDestinationURL(), temp.path());
    EXPECT_FALSE(model().writeASCMHL());
    // A failed apply leaves no preset marked as applied.
    EXPECT_FALSE(model().appliedPreset());
}

TEST_F(OffloadSetup, AStoredListThatDoesNotDecodeIsKeptAsideAndSaid) {
    // An array whose only entry has just a name, which does not decode as a list of presets.
    const auto damaged = Json::parse(R"([{"name":"Old"}])", "ShootPresets");
    settings.setJson(ShootPreset::settingsKey, damaged);
    // Saving still succeeds; the undecodable list is moved aside to a separate key, the error
    // names that key, and the stored list then holds only "New".
    model().savePreset("New");
    EXPECT_EQ(model().statusBanner(), "Saved preset “New”.");
    ASSERT_TRUE(model().errorMessage());
    EXPECT_NE(model().errorMessage()->find("ShootPresets.unreadable"), std::string::npos) << *model().errorMessage();
    EXPECT_EQ(settings.jsonValue(ShootPreset::unreadableSettingsKey), damaged);
    EXPECT_EQ(ShootPreset::load(settings).size(), 1u);
}

// The check runs only with a card and a primary chosen and nothing else running, once at a time,
// and its failure becomes the error message.
TEST_F(OffloadSetup, TheCheckBeforeCopyingRunsOnlyWhenReadyAndIdle) {
    std::vector<OffloadPreflight::ReportParams> asked;
    HeldCall gate;
    bool fails = false;
    // The stub records its parameters, signals that it has been entered, then blocks on the gate
    // so a second call can be made while it is busy.
    engines.preflightReport = [&](const OffloadPreflight::ReportParams& params) {
        asked.push_back(params);
        gate.entered = true;
        gate.waitOpen();
        if (fails) throw Error("Orvane.Offload", 8, "Could not read camera card at /gone.");
        return std::string("Folder names and free space are estimates until copying begins.");
    };
    // Nothing chosen yet, so this and the next two calls must start nothing.
    model().checkBeforeCopying();  // nothing chosen
    model().setPrimaryDestinationURL(primary);
    model().checkBeforeCopying();  // no card
    model().addCardFolder(card);
    // With a copy running, the check is refused even though inputs are complete.
    model().setIsRunningPipeline(true);
    model().checkBeforeCopying();
    model().setIsRunningPipeline(false);
    // None of the three refused calls started background work.
    EXPECT_EQ(model().backgroundOperation(), std::nullopt);

    // A name of only spaces is replaced for the check (see "Untitled_Shoot" below), while a name
    // with text is passed untrimmed (see "Day 1 ").
    model().setShootName("   ");
    model().checkBeforeCopying();
    EXPECT_EQ(model().backgroundOperation(), "Checking before copying");
    // Wait until the worker is inside the stub, so the next call finds the check busy.
    serveUntil([&] { return gate.entered.load(); });
    // Ignored while the first check runs, which is why only one request is recorded.
    model().checkBeforeCopying();  // one at a time
    gate.open();
    serveUntilIdle();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].shoot, "Untitled_Shoot");
    EXPECT_EQ(asked[0].cards, std::vector<fs::path>{card});
    EXPECT_EQ(asked[0].primary, primary);
    EXPECT_EQ(asked[0].backup, std::nullopt);
    // The lookups handed to the check resolve the primary to the fixture's drive named
    // SHOOT_SSD_A.
    EXPECT_EQ(asked[0].lookups.volumeOf(primary)->name, "SHOOT_SSD_A");  // the drives the controller was given
    ASSERT_TRUE(model().workflowReport());
    EXPECT_EQ(model().workflowReport()->title, "Check Before Copying");

    // From here the stub throws, to show how a failed check is reported.
    fails = true;
    model().setShootName("Day 1 ");
    model().checkBeforeCopying();
    serveUntilIdle();
    EXPECT_EQ(asked[1].shoot, "Day 1 ");
    // The thrown error's message becomes the error text and the background label is cleared.
    EXPECT_EQ(model().errorMessage(), "Could not read camera card at /gone.");
    EXPECT_EQ(model().backgroundOperation(), std::nullopt);
}

// A backup writes a dated folder inside the chosen one, reports one sentence, and adds a count
// line when previews are missing.
TEST_F(OffloadSetup, ABackupReportsItsFolderAndAnyMissingImages) {
    const fs::path into = temp / "Backups";
    fs::create_directories(into);
    ShootSession shoot = catalogShoot("Day 1", {catalogClip("C1.mov")});
    catalog.save(shoot);
    prompter.folders = {{into}};
    // false asks for a backup; true, in the tests below, asks for a restore.
    model().manageArchive(false);
    EXPECT_EQ(model().backgroundOperation(), "Backing up catalog");
    serveUntilIdle();
    ASSERT_TRUE(model().workflowReport()) << model().errorMessage().value_or("");
    EXPECT_EQ(model().workflowReport()->title, "Catalog Backup");
    const std::string& text = model().workflowReport()->text;
    EXPECT_TRUE(text.starts_with("Saved catalog to " + into.string() + "/Orvane Backup ")) << text;
    EXPECT_TRUE(text.ends_with(".")) << text;
    // With every preview present, the report is a single line.
    EXPECT_EQ(text.find('\n'), std::string::npos);

    // Two preview paths that do not exist: one thumbnail and one filmstrip image.
    shoot.clips[0].thumbnailPath = (temp / "gone-1.jpg").string();
    shoot.clips[0].filmstripPaths = {(temp / "gone-2.jpg").string()};
    catalog.save(shoot);
    prompter.folders = {{into}};
    model().manageArchive(false);
    serveUntilIdle();
    const std::string& second = model().workflowReport()->text;
    ASSERT_NE(second.find('\n'), std::string::npos) << second;
    // The second line counts both missing images: one thumbnail plus one filmstrip frame gives 2.
    EXPECT_EQ(second.substr(second.find('\n') + 1), "2 unavailable preview images were omitted.");
}

// A confirmed restore stops any review, replaces the open shoot with its backed-up version and
// clears live cards and edit undo.
TEST_F(OffloadSetup, ARestoreReplacesTheOpenShootAndForgetsTheEditsUndo) {
    const fs::path into = temp / "Backups";
    fs::create_directories(into);
    ShootSession shoot = catalogShoot("Day 1", {catalogClip("C1.mov")});
    catalog.save(shoot);
    // A real backup is made directly, so the restore has a valid folder to read.
    const auto backupFolder = CatalogArchive::backup(catalog, into).url;

    auto undo = std::make_shared<UndoManager>();
    // A no-op undo is registered so canUndo starts true and its clearing can be seen.
    undo->registerUndo(&model(), [] {});
    model().setEditUndoManager(undo);
    ShootSession edited = shoot;
    edited.name = "Day 1 edited";
    model().setSession(edited);
    model().setLiveCards({CardVerification{}});
    auto review = std::make_shared<CountingReview>();

    // Declined: the review keeps running.
    model().setReviewServer(review);
    prompter.folders = {{backupFolder}};
    // No confirmation is scripted, so the restore prompt is declined and the review keeps running.
    model().manageArchive(true);
    EXPECT_EQ(review->stops, 0);
    EXPECT_EQ(prompter.asked.back(),
              "confirm: Restore this catalog backup? | Shoots with matching IDs will be replaced by their backed-up "
              "versions. Other shoots will be kept. Restored rolls will need verification. | Restore");

    prompter.folders = {{backupFolder}};
    prompter.confirmations = {true};
    // Confirmed: the review is stopped at once, before the restore runs in the background.
    model().manageArchive(true);
    EXPECT_EQ(review->stops, 1);
    EXPECT_EQ(model().backgroundOperation(), "Restoring catalog");
    serveUntilIdle();
    ASSERT_TRUE(model().workflowReport()) << model().errorMessage().value_or("");
    EXPECT_EQ(model().workflowReport()->title, "Catalog Restored");
    // The report counts the shoots restored, here 1.
    EXPECT_EQ(model().workflowReport()->text, "Restored 1 shoots from " + backupFolder.string() + ".");
    // The edited name is gone; the open shoot is the backed-up "Day 1".
    EXPECT_EQ(model().session().name, "Day 1");
    EXPECT_FALSE(model().session().safeToFormatVerified);  // restored rolls claim no verified copy
    EXPECT_TRUE(model().liveCards().empty());
    EXPECT_FALSE(undo->canUndo());
}

// A restore from a folder that holds no backup fails after confirmation, so the review is already
// stopped but the shoot, live cards and undo stay.
TEST_F(OffloadSetup, AFailedRestoreKeepsTheShootAndTheUndoButNotTheReview) {
    // An empty folder is not a backup, so the restore fails.
    const fs::path notABackup = temp / "Empty";
    fs::create_directories(notABackup);
    auto undo = std::make_shared<UndoManager>();
    undo->registerUndo(&model(), [] {});
    model().setEditUndoManager(undo);
    const ShootSession before = model().session();
    model().setLiveCards({CardVerification{}});
    auto review = std::make_shared<CountingReview>();
    model().setReviewServer(review);
    prompter.folders = {{notABackup}};
    prompter.confirmations = {true};
    model().manageArchive(true);
    serveUntilIdle();
    EXPECT_TRUE(model().errorMessage());
    EXPECT_FALSE(model().workflowReport());
    EXPECT_EQ(model().session(), before);
    EXPECT_EQ(model().liveCards().size(), 1u);
    EXPECT_TRUE(undo->canUndo());
    // The review was stopped on confirmation, before the restore failed, and it is not restarted.
    EXPECT_EQ(review->stops, 1);
    EXPECT_EQ(model().reviewServer(), nullptr);

    // Busy or no folder chosen: nothing at all.
    model().setIsRunningPipeline(true);
    // Cleared so the assertion below sees only what the next two calls ask.
    prompter.asked.clear();
    // While a copy runs, manageArchive asks nothing at all.
    model().manageArchive(false);
    model().setIsRunningPipeline(false);
    // The folder panel is asked but the scripted answers are used up, so no folder is chosen and
    // no work starts.
    model().manageArchive(false);
    EXPECT_EQ(prompter.asked, std::vector<std::string>{"folders: Save Catalog Backup Here"});
    EXPECT_EQ(model().backgroundOperation(), std::nullopt);
}

}  // namespace
}  // namespace orvane::app
